// The star catalogue "stars.bin": no header, one 92-byte little-endian record per star,
// as many stars as whole records fit in the file (trailing bytes are ignored). A star's
// index is its position in the file; the constellation file refers to stars by it.
//
//   bytes  4-7   float32  right ascension, degrees
//   bytes  8-11  float32  declination, degrees
//   bytes 12-15  float32  visual magnitude (smaller is brighter)
//   bytes 28-31  4 bytes  colour: red, green, blue, alpha
//
// The other bytes belong to the catalogue's writer and are not read.
#pragma once

#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

constexpr std::size_t kStarRecordBytes = 92;
constexpr float kSkyRadius = 300000000.0f;
// The Greenwich mean sidereal time at JD 2451545.0 (degrees): the stars are placed as
// they stood over the Earth at that moment, and the sky turns from there.
constexpr float kSkyEpochSiderealTime = 280.46061837f;

// One star of the catalogue: the fields of its record that the sky reads, copied out, so
// that the file's bytes can go once the catalogue is read.
struct TStarEntry {
  static TStarEntry FromRecord(const uint8_t* record) {
    TStarEntry star;
    std::memcpy(&star.m_RightAscension, record + 4, 4);
    std::memcpy(&star.m_Declination, record + 8, 4);
    std::memcpy(&star.m_Magnitude, record + 12, 4);
    std::memcpy(&star.m_Colour, record + 28, 4);
    return star;
  }

  float RightAscension() const { return m_RightAscension; }
  float Declination() const { return m_Declination; }
  float Magnitude() const { return m_Magnitude; }
  // The colour bytes as they stand in the file (red, green, blue, alpha), packed in memory
  // order into one 32-bit value.
  uint32_t Colour() const { return m_Colour; }

 private:
  float m_RightAscension = 0.0f;
  float m_Declination = 0.0f;
  float m_Magnitude = 0.0f;
  uint32_t m_Colour = 0;
};

// One entry per whole record of the block, in file order; `data` may go afterwards.
std::vector<TStarEntry> ReadStarCatalogue(const uint8_t* data, std::size_t size);

// Where a star of the catalogue (or a boundary point) stands on the sky sphere before the
// sky's rotation: LatLongToVector(declination, rightAscension - 280.46061837, radius).
Ogre::Vector3 SkyPosition(float rightAscension, float declination, float radius = kSkyRadius);

// The smallest of `limit` and every finite magnitude of the stars.
float BrightestMagnitude(const std::vector<TStarEntry>& stars, float limit);
