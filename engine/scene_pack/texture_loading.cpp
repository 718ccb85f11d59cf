#include "engine/scene_pack/texture_loading.h"

#include "services/log/log_line.h"
#include "services/text/printable_text.h"

#include <OgreException.h>
#include <OgrePixelFormat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kPVR3Version = 0x03525650;
constexpr size_t kPVR3HeaderSize = 52;
constexpr uint32_t kDDSMagic = 0x20534444;  // "DDS "
constexpr size_t kDDSHeaderSize = 128;
constexpr size_t kDDS10HeaderSize = 20;
constexpr size_t kKTXHeaderSize = 64;
constexpr uint8_t kKTXIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                        0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kKTXOtherByteOrder = 0x01020304;
constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Sizes of levels can exceed 64 bits for absurd headers: they saturate and then fail the
// comparison with the data's length.
uint64_t Mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > kSaturated / a) return kSaturated;
  return a * b;
}
uint64_t Add(uint64_t a, uint64_t b) { return b > kSaturated - a ? kSaturated : a + b; }

uint32_t Half(uint32_t v) { return std::max<uint32_t>(1, v >> 1); }
uint32_t Shifted(uint32_t v, uint32_t count) { return count >= 32 ? 1 : std::max<uint32_t>(1, v >> count); }

// Reads up to `size` bytes from the start of the stream; returns how many were read.
size_t ReadHead(const Ogre::DataStreamPtr& stream, uint8_t* out, size_t size) {
  stream->seek(0);
  return stream->read(out, size);
}

// A new stream that owns a buffer of `size` bytes.
Ogre::MemoryDataStreamPtr NewBuffer(const Ogre::DataStreamPtr& source, size_t size) {
  return std::make_shared<Ogre::MemoryDataStream>(source->getName(), size, true);
}

// Copies `size` bytes from the stream's current position into `out`; false when the data
// ends first.
bool ReadExactly(const Ogre::DataStreamPtr& stream, uint8_t* out, size_t size) {
  return size == 0 || stream->read(out, size) == size;
}

void LogCorrupt(const char* function, const Ogre::DataStreamPtr& stream, const char* what) {
  LogMessage(FormatString("%s: %s is truncated or corrupt: %s", function, PrintableText(stream->getName()).c_str(), what));
}

// ---- PVR3 ------------------------------------------------------------------------------------

bool PVRTCFormat(uint32_t code, Ogre::PixelFormat& format, uint32_t& bitsPerPixel) {
  switch (code) {
    case 0: format = Ogre::PF_PVRTC_RGB2; bitsPerPixel = 2; return true;
    case 1: format = Ogre::PF_PVRTC_RGBA2; bitsPerPixel = 2; return true;
    case 2: format = Ogre::PF_PVRTC_RGB4; bitsPerPixel = 4; return true;
    case 3: format = Ogre::PF_PVRTC_RGBA4; bitsPerPixel = 4; return true;
    default: return false;
  }
}

// Bytes of `levels` PVRTC levels from the given size on, each with `faces` faces. The count
// stops once it passes `cap` (the data's length): the caller only compares with it.
uint64_t PVRTCLevelsSize(uint32_t bitsPerPixel, uint32_t width, uint32_t height, uint32_t faces, uint32_t levels,
                         uint64_t cap) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < levels && total <= cap; ++i) {
    const uint64_t w = std::max<uint32_t>(width, bitsPerPixel == 2 ? 16 : 8);
    const uint64_t h = std::max<uint32_t>(height, 8);
    const uint64_t level = Add(Mul(Mul(w, h), bitsPerPixel), 7) / 8;
    total = Add(total, Mul(level, std::max<uint32_t>(1, faces)));
    width = Half(width);
    height = Half(height);
  }
  return total;
}

// The level count of a PVR3 header, limited by the image's size as the container allows.
uint32_t PVR3LevelLimit(uint32_t width, uint32_t height) {
  const int byWidth = static_cast<int>(std::log(static_cast<float>(width)) / std::log(2.0f));
  const int byHeight = static_cast<int>(std::log(static_cast<float>(height)) / std::log(2.0f));
  return static_cast<uint32_t>(std::max(0, std::min(byWidth, byHeight)));
}

// ---- DDS -------------------------------------------------------------------------------------

bool IsDXTorATC(const uint8_t* header) {
  return std::memcmp(header + 84, "DXT", 3) == 0 || std::memcmp(header + 84, "ATC", 3) == 0;
}

uint64_t DDSBlockSize(const uint8_t* header) {
  return std::memcmp(header + 84, "DXT1", 4) == 0 || std::memcmp(header + 84, "ATC ", 4) == 0 ? 8 : 16;
}

uint64_t DDSLevelSize(uint32_t width, uint32_t height, uint64_t blockSize) {
  const uint64_t blocksHigh = std::max<uint64_t>(1, (static_cast<uint64_t>(height) + 3) / 4);
  const uint64_t blocksWide = std::max<uint64_t>(1, (static_cast<uint64_t>(width) + 3) / 4);
  return Mul(Mul(blocksHigh, blocksWide), blockSize);
}

// How the levels of a DDS file are laid out: in blocks of 4 x 4 pixels or in whole pixels.
struct TDDSLayout {
  bool Blocks = true;
  uint64_t Bytes = 0;  // per block, or per pixel
  std::string Name;    // of the pixel format, for the log
};

// The layout of the codes whose level sizes the header alone tells: DXT and ATC codes, the
// block-compressed formats of the extended header, and plain RGB, luminance or alpha
// pixels of 8 to 128 bits. False for any other code (left to the decoder).
bool DDSLayoutOf(const Ogre::DataStreamPtr& stream, const uint8_t* header, bool extended, TDDSLayout& layout) {
  if (IsDXTorATC(header)) {
    layout.Blocks = true;
    layout.Bytes = DDSBlockSize(header);
    layout.Name.assign(reinterpret_cast<const char*>(header + 84), 4);
    while (!layout.Name.empty() && layout.Name.back() == ' ') layout.Name.pop_back();
    return true;
  }
  if (extended) {
    uint8_t dx10[4];
    stream->seek(kDDSHeaderSize);
    if (stream->read(dx10, sizeof dx10) != sizeof dx10) return false;
    // The block-compressed DXGI formats: the first and last code of each, its block size.
    static const struct {
      uint32_t First, Last;
      uint64_t Bytes;
      const char* Name;
    } kBlockFormats[] = {{70, 72, 8, "BC1"},  {73, 75, 16, "BC2"}, {76, 78, 16, "BC3"},  {79, 81, 8, "BC4"},
                         {82, 84, 16, "BC5"}, {94, 96, 16, "BC6H"}, {97, 99, 16, "BC7"}};
    const uint32_t dxgi = ReadU32(dx10);
    for (const auto& format : kBlockFormats) {
      if (dxgi < format.First || dxgi > format.Last) continue;
      layout.Blocks = true;
      layout.Bytes = format.Bytes;
      layout.Name = format.Name;
      return true;
    }
    return false;
  }
  constexpr uint32_t kPlainFlags = 0x2 | 0x40 | 0x20000;  // alpha only, RGB, luminance
  const uint32_t flags = ReadU32(header + 80);
  const uint32_t bits = ReadU32(header + 88);
  if ((flags & 0x4) != 0 || (flags & kPlainFlags) == 0) return false;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64 && bits != 128) return false;
  layout.Blocks = false;
  layout.Bytes = bits / 8;
  layout.Name = std::to_string(bits) + "-bit pixels";
  return true;
}

// Bytes of `levels` levels from the given size on, counted up to past `cap`; `whole` tells
// whether every level was counted (else the count is a lower bound).
uint64_t DDSLevelsSize(const TDDSLayout& layout, uint32_t width, uint32_t height, uint32_t levels, uint64_t cap,
                       bool& whole) {
  uint64_t total = 0;
  uint32_t i = 0;
  for (; i < levels && total <= cap; ++i) {
    total = Add(total, layout.Blocks ? DDSLevelSize(width, height, layout.Bytes)
                                     : Mul(Mul(width, height), layout.Bytes));
    width = Half(width);
    height = Half(height);
  }
  whole = i == levels && total != kSaturated;
  return total;
}

// ---- KTX -------------------------------------------------------------------------------------

bool IsKTX(const uint8_t* header) {
  return std::memcmp(header, kKTXIdentifier, sizeof kKTXIdentifier) == 0 &&
         ReadU32(header + 12) != kKTXOtherByteOrder;
}

// ETC1 data with the 4-byte image-size field of each level, counted up to past `cap`.
uint64_t KTXLevelsSize(uint32_t width, uint32_t height, uint32_t levels, uint64_t cap) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < levels && total <= cap; ++i) {
    total = Add(total, Add(DDSLevelSize(width, height, 8), 4));
    width = Half(width);
    height = Half(height);
  }
  return total;
}

}  // namespace

Ogre::DataStreamPtr removeTopMipMapsFromPVR3(const Ogre::DataStreamPtr& stream, uint32_t count) {
  uint8_t header[kPVR3HeaderSize];
  const size_t got = ReadHead(stream, header, sizeof header);
  if (got >= 4 && ReadU32(header) != kPVR3Version) {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "This is not a PVR3 file!", "removeTopMipMapsFromPVR3");
  }
  if (got < sizeof header) {
    LogCorrupt(__PRETTY_FUNCTION__, stream, "header");
    return nullptr;
  }
  const uint32_t height = ReadU32(header + 24);
  const uint32_t width = ReadU32(header + 28);
  const uint32_t faces = ReadU32(header + 40);
  uint32_t levels = ReadU32(header + 44);
  const uint32_t metadataSize = ReadU32(header + 48);
  if (width == 0 || height == 0 || levels == 0 || faces == 0) {
    LogCorrupt(__PRETTY_FUNCTION__, stream, "no image");
    return nullptr;
  }

  const uint32_t limit = PVR3LevelLimit(width, height);
  if (levels > limit) {
    LogMessage(FormatString("Too many mipmaps: %u, truncated to: %u", levels, limit));
    levels = limit;
  }
  if (static_cast<int64_t>(count) > static_cast<int64_t>(levels) - 1) {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Invalid numberOfTopMipMapToSkip: " + std::to_string(count),
                "removeTopMipMapsFromPVR3");
  }
  Ogre::PixelFormat format;
  uint32_t bitsPerPixel = 0;
  if (!PVRTCFormat(ReadU32(header + 8), format, bitsPerPixel)) {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                "Invalid pixelFormat of PVR3 file: " + std::to_string(ReadU32(header + 8)),
                "removeTopMipMapsFromPVR3");
  }

  const uint64_t skipped = PVRTCLevelsSize(bitsPerPixel, width, height, faces, count, stream->size());
  const uint64_t kept = PVRTCLevelsSize(bitsPerPixel, Shifted(width, count), Shifted(height, count), faces, levels - count,
                                        stream->size());
  const uint64_t available = stream->size();
  const uint64_t end = Add(Add(Add(kPVR3HeaderSize, metadataSize), skipped), kept);
  if (end > available) {
    LogCorrupt(__PRETTY_FUNCTION__, stream, "levels beyond the end of the data");
    return nullptr;
  }

  const size_t outSize = static_cast<size_t>(kPVR3HeaderSize + metadataSize + kept);
  Ogre::MemoryDataStreamPtr out = NewBuffer(stream, outSize);
  uint8_t* p = out->getPtr();
  std::memcpy(p, header, kPVR3HeaderSize);
  WriteU32(p + 24, Shifted(height, count));
  WriteU32(p + 28, Shifted(width, count));
  WriteU32(p + 44, levels - count);
  stream->seek(kPVR3HeaderSize);
  bool ok = ReadExactly(stream, p + kPVR3HeaderSize, metadataSize);
  if (ok) {
    stream->skip(static_cast<long>(skipped));
    ok = ReadExactly(stream, p + kPVR3HeaderSize + metadataSize, static_cast<size_t>(kept));
  }
  if (!ok) {
    LogCorrupt(__PRETTY_FUNCTION__, stream, "short read");
    return nullptr;
  }
  return out;
}

Ogre::DataStreamPtr removeTopMipMapsFromDDS(const Ogre::DataStreamPtr& stream, uint32_t count) {
  uint8_t header[kDDSHeaderSize] = {};
  const size_t got = ReadHead(stream, header, sizeof header);
  uint64_t skipped = 0;
  if (got == sizeof header && ReadU32(header) == kDDSMagic && IsDXTorATC(header)) {
    const uint64_t blockSize = DDSBlockSize(header);
    uint32_t height = ReadU32(header + 12);
    uint32_t width = ReadU32(header + 16);
    uint32_t levels = ReadU32(header + 28);
    for (uint32_t i = 0; i < count && levels > 1; ++i) {
      skipped = Add(skipped, DDSLevelSize(width, height, blockSize));
      width = Half(width);
      height = Half(height);
      --levels;
    }
    // The level that becomes the top one must be there too.
    const uint64_t needed = Add(Add(kDDSHeaderSize, skipped), DDSLevelSize(width, height, blockSize));
    if (needed > stream->size()) {
      LogCorrupt(__PRETTY_FUNCTION__, stream, "levels beyond the end of the data");
      return nullptr;
    }
    WriteU32(header + 12, height);
    WriteU32(header + 16, width);
    WriteU32(header + 28, levels);
  }

  const size_t total = stream->size();
  const size_t outSize = total - static_cast<size_t>(skipped);
  Ogre::MemoryDataStreamPtr out = NewBuffer(stream, outSize);
  uint8_t* p = out->getPtr();
  const size_t head = std::min(got, outSize);
  std::memcpy(p, header, head);
  stream->seek(head + static_cast<size_t>(skipped));
  if (!ReadExactly(stream, p + head, outSize - head)) {
    LogCorrupt(__PRETTY_FUNCTION__, stream, "short read");
    return nullptr;
  }
  return out;
}

Ogre::DataStreamPtr removeTopMipMapsFromKTX(const Ogre::DataStreamPtr& stream, uint32_t count) {
  uint8_t header[kKTXHeaderSize];
  if (ReadHead(stream, header, sizeof header) != sizeof header || !IsKTX(header)) return nullptr;
  const uint32_t width = ReadU32(header + 36);
  const uint32_t height = ReadU32(header + 40);
  // A level count of 0 asks for generated levels: the file holds one.
  const uint32_t levels = std::max<uint32_t>(1, ReadU32(header + 56));
  const uint32_t keyValueSize = ReadU32(header + 60);
  if (count >= levels) count = levels - 1;

  const uint64_t available = stream->size();
  if (count == 0) {
    Ogre::MemoryDataStreamPtr out = NewBuffer(stream, static_cast<size_t>(available));
    stream->seek(0);
    if (!ReadExactly(stream, out->getPtr(), static_cast<size_t>(available))) {
      LogCorrupt(__PRETTY_FUNCTION__, stream, "short read");
      return nullptr;
    }
    return out;
  }

  const uint64_t skipped = KTXLevelsSize(width, height, count, stream->size());
  const uint64_t kept = KTXLevelsSize(Shifted(width, count), Shifted(height, count), levels - count, stream->size());
  const uint64_t end = Add(Add(Add(kKTXHeaderSize, keyValueSize), skipped), kept);
  if (end > available) {
    LogCorrupt(__PRETTY_FUNCTION__, stream, "levels beyond the end of the data");
    return nullptr;
  }
  const size_t outSize = static_cast<size_t>(kKTXHeaderSize + keyValueSize + kept);
  Ogre::MemoryDataStreamPtr out = NewBuffer(stream, outSize);
  uint8_t* p = out->getPtr();
  std::memcpy(p, header, kKTXHeaderSize);
  WriteU32(p + 36, Shifted(width, count));
  WriteU32(p + 40, Shifted(height, count));
  WriteU32(p + 56, levels - count);
  stream->seek(kKTXHeaderSize);
  bool ok = ReadExactly(stream, p + kKTXHeaderSize, keyValueSize);
  if (ok) {
    stream->skip(static_cast<long>(skipped));
    ok = ReadExactly(stream, p + kKTXHeaderSize + keyValueSize, static_cast<size_t>(kept));
  }
  if (!ok) {
    LogCorrupt(__PRETTY_FUNCTION__, stream, "short read");
    return nullptr;
  }
  return out;
}

bool getKTXImageSize(const Ogre::DataStreamPtr& stream, uint32_t& width, uint32_t& height) {
  const size_t position = stream->tell();
  uint8_t header[kKTXHeaderSize];
  const size_t got = ReadHead(stream, header, sizeof header);
  stream->seek(position);
  if (got != sizeof header || !IsKTX(header)) return false;
  width = ReadU32(header + 36);
  height = ReadU32(header + 40);
  return true;
}

namespace {

bool CheckContainer(const Ogre::DataStreamPtr& stream, std::string& reason) {
  uint8_t header[kDDSHeaderSize] = {};
  const size_t got = ReadHead(stream, header, sizeof header);
  stream->seek(0);
  const uint64_t available = stream->size();

  if (got >= 4 && ReadU32(header) == kDDSMagic) {
    if (got < kDDSHeaderSize) {
      reason = FormatString("its DDS header is cut short (%zu of %zu bytes)", got, kDDSHeaderSize);
      return false;
    }
    const bool extended = std::memcmp(header + 84, "DX10", 4) == 0;
    if (extended && available < kDDSHeaderSize + kDDS10HeaderSize) {
      reason = "its DDS extended header is cut short";
      return false;
    }
    TDDSLayout layout;
    if (DDSLayoutOf(stream, header, extended, layout)) {
      // At least every level of one face.
      const uint32_t width = ReadU32(header + 16);
      const uint32_t height = ReadU32(header + 12);
      const uint32_t levels = std::max<uint32_t>(1, ReadU32(header + 28));
      const uint64_t start = extended ? kDDSHeaderSize + kDDS10HeaderSize : kDDSHeaderSize;
      bool whole = true;
      const uint64_t needed = DDSLevelsSize(layout, width, height, levels, available, whole);
      if (Add(start, needed) > available) {
        const std::string size = (whole ? "" : "at least ") + std::to_string(needed);
        const uint64_t held = available > start ? available - start : 0;
        reason = FormatString(
            "its DDS header declares %u x %u pixels in %u level%s of %s (%s bytes) but the file holds %llu bytes "
            "of image data",
            width, height, levels, levels == 1 ? "" : "s", layout.Name.c_str(), size.c_str(),
            static_cast<unsigned long long>(held));
        return false;
      }
    }
    return true;
  }

  if (got >= sizeof kKTXIdentifier && std::memcmp(header, kKTXIdentifier, sizeof kKTXIdentifier) == 0) {
    if (got < kKTXHeaderSize) {
      reason = "KTX header";
      return false;
    }
    if (ReadU32(header + 12) == kKTXOtherByteOrder) return true;  // left to the decoder
    const uint32_t arrayElements = ReadU32(header + 48);
    const uint32_t faces = ReadU32(header + 52);
    const uint32_t levels = std::max<uint32_t>(1, ReadU32(header + 56));
    uint64_t position = Add(kKTXHeaderSize, ReadU32(header + 60));
    // Each level: its 4-byte size, then the data (per face for a plain cube map), padded
    // to four bytes.
    for (uint32_t i = 0; i < levels; ++i) {
      uint8_t sizeField[4];
      if (Add(position, 4) > available) {
        reason = "KTX levels beyond the end of the data";
        return false;
      }
      stream->seek(static_cast<size_t>(position));
      if (stream->read(sizeField, 4) != 4) {
        reason = "KTX short read";
        stream->seek(0);
        return false;
      }
      const uint64_t imageSize = ReadU32(sizeField);
      const uint64_t data = faces == 6 && arrayElements == 0 ? Mul((imageSize + 3) & ~uint64_t{3}, 6) : imageSize;
      const uint64_t dataEnd = Add(Add(position, 4), data);
      if (dataEnd > available) {
        reason = "KTX levels beyond the end of the data";
        stream->seek(0);
        return false;
      }
      position = (dataEnd + 3) & ~uint64_t{3};
    }
    stream->seek(0);
    return true;
  }

  if (got >= 4 && ReadU32(header) == kPVR3Version) {
    if (got < kPVR3HeaderSize) {
      reason = "PVR3 header";
      return false;
    }
    const uint64_t dataStart = Add(kPVR3HeaderSize, ReadU32(header + 48));
    if (dataStart > available) {
      reason = "PVR3 metadata beyond the end of the data";
      return false;
    }
    Ogre::PixelFormat format;
    uint32_t bitsPerPixel = 0;
    if (PVRTCFormat(ReadU32(header + 8), format, bitsPerPixel)) {
      const uint64_t levels = PVRTCLevelsSize(bitsPerPixel, ReadU32(header + 28), ReadU32(header + 24),
                                              ReadU32(header + 40), std::max<uint32_t>(1, ReadU32(header + 44)), available);
      if (Add(dataStart, levels) > available) {
        reason = "PVR3 levels beyond the end of the data";
        return false;
      }
    }
    return true;
  }
  return true;
}

}  // namespace

bool checkTextureContainer(const Ogre::DataStreamPtr& stream, std::string& reason) {
  const bool ok = CheckContainer(stream, reason);
  stream->seek(0);
  return ok;
}
