#include "sky/stars/star_catalogue.h"

#include "engine/geometry/geometry.h"

#include <cmath>

std::vector<TStarEntry> ReadStarCatalogue(const uint8_t* data, std::size_t size) {
  std::vector<TStarEntry> stars;
  if (data == nullptr) return stars;
  const std::size_t count = size / kStarRecordBytes;
  stars.reserve(count);
  for (std::size_t i = 0; i < count; ++i) stars.push_back(TStarEntry::FromRecord(data + i * kStarRecordBytes));
  return stars;
}

Ogre::Vector3 SkyPosition(float rightAscension, float declination, float radius) {
  return LatLongToVector(declination, rightAscension - kSkyEpochSiderealTime, radius);
}

float BrightestMagnitude(const std::vector<TStarEntry>& stars, float limit) {
  float brightest = limit;
  for (const TStarEntry& star : stars) {
    const float magnitude = star.Magnitude();
    if (std::isfinite(magnitude) && magnitude < brightest) brightest = magnitude;
  }
  return brightest;
}
