// Tiny compressed texture files made in memory: DDS (DXT/ATC codes), KTX 1.1 (ETC1) and
// PVR3 (PVRTC). Every byte of level k holds the value 0x10 + k, so that a test can tell
// which levels a rewritten file keeps.
#pragma once

#include <OgreDataStream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace texture_images {

inline void Put32(std::string& s, size_t at, uint32_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  for (int b = 0; b < 4; ++b) s[at + b] = static_cast<char>(v >> (8 * b));
}
inline uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<uint8_t>(s[at + b]);
  return v;
}
inline char LevelByte(uint32_t level) { return static_cast<char>(0x10 + level); }

inline uint32_t BlockLevelSize(uint32_t w, uint32_t h, uint32_t block) {
  return std::max(1u, (h + 3) / 4) * std::max(1u, (w + 3) / 4) * block;
}

// A DDS file; `fourCC` of 4 characters ("DXT1", "ATC ", "DX10", or "" for none).
inline std::string MakeDDS(const std::string& fourCC, uint32_t width, uint32_t height, uint32_t levels) {
  std::string s(128, '\0');
  std::memcpy(&s[0], "DDS ", 4);
  Put32(s, 4, 124);
  Put32(s, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (levels ? 0x20000 : 0));
  Put32(s, 12, height);
  Put32(s, 16, width);
  Put32(s, 28, levels);
  Put32(s, 76, 32);
  if (!fourCC.empty()) {
    Put32(s, 80, 0x4);
    std::memcpy(&s[84], fourCC.data(), 4);
  } else {
    Put32(s, 80, 0x41);  // RGBA, 32 bits
    Put32(s, 88, 32);
    Put32(s, 92, 0x00FF0000);
    Put32(s, 96, 0x0000FF00);
    Put32(s, 100, 0x000000FF);
    Put32(s, 104, 0xFF000000);
  }
  Put32(s, 108, 0x1000 | (levels > 1 ? 0x400008 : 0));
  const uint32_t block = fourCC == "DXT1" || fourCC == "ATC " ? 8 : 16;
  const bool blocks = fourCC.compare(0, 3, "DXT") == 0 || fourCC.compare(0, 3, "ATC") == 0;
  if (fourCC == "DX10") s.append(20, '\0');
  for (uint32_t k = 0; k < std::max(1u, levels); ++k) {
    const uint32_t size = blocks ? BlockLevelSize(width, height, block) : width * height * 4;
    s.append(size, LevelByte(k));
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
  }
  return s;
}

// A KTX 1.1 file of ETC1 data with a key-value block of `keyValueSize` bytes (value 0x7E).
inline std::string MakeKTX(uint32_t width, uint32_t height, uint32_t levels, uint32_t keyValueSize = 0) {
  static const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  std::string s(reinterpret_cast<const char*>(id), 12);
  Put32(s, 12, 0x04030201);
  Put32(s, 16, 0);       // glType
  Put32(s, 20, 1);       // glTypeSize
  Put32(s, 24, 0);       // glFormat
  Put32(s, 28, 0x8D64);  // ETC1_RGB8
  Put32(s, 32, 0x1907);  // RGB
  Put32(s, 36, width);
  Put32(s, 40, height);
  Put32(s, 44, 0);
  Put32(s, 48, 0);
  Put32(s, 52, 1);
  Put32(s, 56, levels);
  Put32(s, 60, keyValueSize);
  s.append(keyValueSize, '\x7E');
  for (uint32_t k = 0; k < std::max(1u, levels); ++k) {
    const uint32_t size = BlockLevelSize(width, height, 8);
    Put32(s, s.size(), size);
    s.append(size, LevelByte(k));
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
  }
  return s;
}

inline uint32_t PVRTCLevelSize(uint32_t format, uint32_t w, uint32_t h) {
  return format < 2 ? (std::max(w, 16u) * std::max(h, 8u) * 2 + 7) / 8 : (std::max(w, 8u) * std::max(h, 8u) * 4 + 7) / 8;
}

// A PVR3 file of PVRTC data (`format` 0 to 3) with `metadataSize` bytes of metadata (0x5A).
// `storedLevels` levels of data follow, however many the header claims.
inline std::string MakePVR3(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                            uint32_t metadataSize = 0, uint32_t storedLevels = 0) {
  std::string s(52, '\0');
  Put32(s, 0, 0x03525650);
  Put32(s, 8, format);
  Put32(s, 24, height);
  Put32(s, 28, width);
  Put32(s, 32, 1);
  Put32(s, 36, 1);
  Put32(s, 40, 1);
  Put32(s, 44, levels);
  Put32(s, 48, metadataSize);
  s.append(metadataSize, '\x5A');
  for (uint32_t k = 0; k < (storedLevels ? storedLevels : levels); ++k) {
    s.append(PVRTCLevelSize(format, width, height), LevelByte(k));
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
  }
  return s;
}

// A stream over a copy of `bytes`, owning it.
inline Ogre::DataStreamPtr Stream(const std::string& bytes, const std::string& name = "test") {
  auto stream = std::make_shared<Ogre::MemoryDataStream>(name, bytes.size(), true);
  if (!bytes.empty()) std::memcpy(stream->getPtr(), bytes.data(), bytes.size());
  return stream;
}

inline std::string Bytes(const Ogre::DataStreamPtr& stream) {
  stream->seek(0);
  std::string s(stream->size(), '\0');
  if (!s.empty()) stream->read(&s[0], s.size());
  return s;
}

}  // namespace texture_images
