/*
 * Turns an RGBA image into the bytes of a DDS file held in a string. Each encoder works on a chain
 * of levels, which is either built here by repeated halving or handed in by the caller. It writes
 * one header describing the top level, then appends the levels from largest to smallest with
 * nothing between them. Block-compressed levels are cut into 4 x 4 blocks and compressed straight
 * into the output string, on several threads when they are tall enough; plain levels are copied
 * pixel by pixel.
 */
#include "content/converters/dds_writer.h"

#include <stb_dxt.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <thread>

namespace content {
namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// BC3 and BC5 store two 8-byte halves for each 4 x 4 block, BC1 and BC4 a single one.
int BlockBytes(TBlockFormat format) { return format == TBlockFormat::BC3 || format == TBlockFormat::BC5 ? 16 : 8; }

// Lowest byte first whatever the machine's own byte order, as DDS expects.
void PutU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The 128 bytes before the levels: the size of the top level, how many levels follow, and
// the pixel format's flags, four-character code, bits per pixel and red, green, blue and
// alpha masks. `linearSize` tells whether `sizeOrPitch` is the top level's whole size (a
// compressed format) or the bytes of one row.
void PutHeader(std::string& out, const TImage& image, std::size_t levels, bool linearSize, uint32_t sizeOrPitch,
               const std::array<uint32_t, 7>& pixelFormat) {
  // The order and number of these writes are the format: 4 bytes of magic, then 124 of header
  // (seven values, eleven reserved, eight of pixel format, five at the end). One write more or
  // less would shift every level after it.
  PutU32(out, FourCC('D', 'D', 'S', ' '));
  PutU32(out, 124);  // header size
  // caps, height, width, pixel format, mip count; linear size or pitch
  PutU32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | (linearSize ? 0x80000 : 0x8));
  PutU32(out, static_cast<uint32_t>(image.Height));
  PutU32(out, static_cast<uint32_t>(image.Width));
  PutU32(out, sizeOrPitch);
  PutU32(out, 0);  // depth
  PutU32(out, static_cast<uint32_t>(levels));
  for (int i = 0; i < 11; ++i) PutU32(out, 0);
  PutU32(out, 32);  // pixel format size
  for (uint32_t value : pixelFormat) PutU32(out, value);
  PutU32(out, 0x1000 | 0x400000 | 0x8);  // texture, mipmap, complex
  for (int i = 0; i < 4; ++i) PutU32(out, 0);
}

// Compresses one level; rows of blocks are shared among the machine's cores.
void CompressLevel(const TImage& level, TBlockFormat format, int channel, uint8_t* out) {
  const int blocksX = (level.Width + 3) / 4, blocksY = (level.Height + 3) / 4;
  const int blockBytes = BlockBytes(format);
  // Takes every `step`-th row of blocks from `firstRow`, so calls with different first rows below
  // `step` write to separate parts of `out` and need no lock. The scratch buffers are local for
  // the same reason.
  auto work = [&](int firstRow, int step) {
    uint8_t rgba[64];
    uint8_t single[16], pair[32];
    for (int by = firstRow; by < blocksY; by += step) {
      for (int bx = 0; bx < blocksX; ++bx) {
        for (int py = 0; py < 4; ++py) {
          for (int px = 0; px < 4; ++px) {
            // Blocks that overhang the right or bottom edge repeat the last column or row: at
            // width 6 the second block reads columns 4, 5, 5, 5.
            const int x = std::min(bx * 4 + px, level.Width - 1), y = std::min(by * 4 + py, level.Height - 1);
            const uint8_t* p = level.At(x, y);
            std::memcpy(&rgba[(py * 4 + px) * 4], p, 4);
            single[py * 4 + px] = p[channel];
            pair[(py * 4 + px) * 2] = p[channel];
            // Alpha has no next channel, so it is paired with itself.
            pair[(py * 4 + px) * 2 + 1] = p[std::min(channel + 1, 3)];
          }
        }
        uint8_t* dest = out + (static_cast<std::size_t>(by) * blocksX + bx) * blockBytes;
        switch (format) {
          case TBlockFormat::BC1: stb_compress_dxt_block(dest, rgba, 0, STB_DXT_NORMAL); break;
          case TBlockFormat::BC3: stb_compress_dxt_block(dest, rgba, 1, STB_DXT_NORMAL); break;
          case TBlockFormat::BC4: stb_compress_bc4_block(dest, single); break;
          case TBlockFormat::BC5: stb_compress_bc5_block(dest, pair); break;
        }
      }
    }
  };
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one thread.
  const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 16);
  // Under 16 rows of blocks (a height of 60 or less) the level is done on the calling thread.
  if (threads == 1 || blocksY < 16) {
    work(0, 1);
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work, t, threads);
  // The threads hold references to this function's locals, so all must end before it returns.
  for (auto& thread : pool) thread.join();
}

}  // namespace

std::vector<TImage> BuildMipChain(const TImage& image) {
  std::vector<TImage> chain;
  chain.push_back(image);
  while (chain.back().Width > 1 || chain.back().Height > 1) {
    // This reference points into `chain` and may dangle once push_back reallocates, so it is used
    // only before that.
    const TImage& prev = chain.back();
    const int w = std::max(1, prev.Width / 2), h = std::max(1, prev.Height / 2);
    TImage next = MakeImage(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // A side already down to 1 reads its single column twice. An odd side loses its last one:
        // width 5 gives 2, made from columns 0 to 3.
        const int x0 = std::min(2 * x, prev.Width - 1), x1 = std::min(2 * x + 1, prev.Width - 1);
        const int y0 = std::min(2 * y, prev.Height - 1), y1 = std::min(2 * y + 1, prev.Height - 1);
        for (int c = 0; c < 4; ++c) {
          const int sum = prev.At(x0, y0)[c] + prev.At(x1, y0)[c] + prev.At(x0, y1)[c] + prev.At(x1, y1)[c];
          // Adding 2 rounds to nearest: 10, 10, 11, 11 sum to 42 and give 11. Four times 255 still
          // gives 255.
          next.At(x, y)[c] = static_cast<uint8_t>((sum + 2) / 4);
        }
      }
    }
    chain.push_back(std::move(next));
  }
  return chain;
}

std::size_t CompressedLevelSize(int width, int height, TBlockFormat format) {
  // Sides round up to whole blocks, so a 1 x 1 level still takes a full block and 5 x 5 in BC1
  // takes 2 * 2 * 8 = 32 bytes.
  return static_cast<std::size_t>((width + 3) / 4) * ((height + 3) / 4) * BlockBytes(format);
}

std::string EncodeDds(const TImage& image, TBlockFormat format, int channel) {
  return EncodeDdsLevels(BuildMipChain(image), format, channel);
}

std::string EncodeDdsLevels(const std::vector<TImage>& chain, TBlockFormat format, int channel) {
  if (chain.empty()) return std::string();
  const TImage& image = chain.front();
  std::string out;
  // Each level has about a quarter of the pixels of the one before, which sums to 4/3 of the
  // first; the extra 64 bytes allow for small levels rounded up to whole blocks.
  out.reserve(128 + CompressedLevelSize(image.Width, image.Height, format) * 4 / 3 + 64);
  const uint32_t fourCC = format == TBlockFormat::BC1   ? FourCC('D', 'X', 'T', '1')
                          : format == TBlockFormat::BC3 ? FourCC('D', 'X', 'T', '5')
                          : format == TBlockFormat::BC4 ? FourCC('A', 'T', 'I', '1')
                                                        : FourCC('A', 'T', 'I', '2');
  PutHeader(out, image, chain.size(), true,
            static_cast<uint32_t>(CompressedLevelSize(image.Width, image.Height, format)),
            {0x4, fourCC, 0, 0, 0, 0, 0});  // four-character code
  for (const TImage& level : chain) {
    const std::size_t size = CompressedLevelSize(level.Width, level.Height, format);
    const std::size_t at = out.size();
    out.resize(at + size);
    // The pointer is taken after the resize, which may move the string's storage.
    CompressLevel(level, format, std::clamp(channel, 0, 3), reinterpret_cast<uint8_t*>(&out[at]));
  }
  return out;
}

std::string EncodePlainDds(const TImage& image) {
  const std::vector<TImage> chain = BuildMipChain(image);
  std::string out;
  out.reserve(128 + static_cast<std::size_t>(image.Width) * image.Height * 3 * 4 / 3 + 64);
  // RGB, no four-character code, 24 bits: each pixel is blue, green, red bytes.
  PutHeader(out, image, chain.size(), false, static_cast<uint32_t>(image.Width) * 3,
            {0x40, 0, 24, 0x00ff0000, 0x0000ff00, 0x000000ff, 0});
  for (const TImage& level : chain) {
    // Rows follow each other without padding, matching the header's pitch of three bytes a pixel.
    for (std::size_t k = 0; k < level.Pixels.size(); k += 4) {
      out.push_back(static_cast<char>(level.Pixels[k + 2]));
      out.push_back(static_cast<char>(level.Pixels[k + 1]));
      out.push_back(static_cast<char>(level.Pixels[k]));
    }
  }
  return out;
}

}  // namespace content
