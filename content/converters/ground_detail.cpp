#include "content/converters/ground_detail.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace content {

namespace {

// A box blur across a wrapping row or column of `n` values spaced `stride` apart.
void BlurWrapping(std::vector<float>& values, std::size_t start, std::size_t stride, int n, int radius) {
  std::vector<float> line(n);
  for (int i = 0; i < n; ++i) line[i] = values[start + i * stride];
  double sum = 0.0;
  for (int k = -radius; k <= radius; ++k) sum += line[((k % n) + n) % n];
  const double count = 2.0 * radius + 1.0;
  for (int i = 0; i < n; ++i) {
    values[start + i * stride] = static_cast<float>(sum / count);
    sum += line[(i + radius + 1) % n] - line[((i - radius) % n + n) % n];
  }
}

}  // namespace

TImage RelativeBrightness(const TImage& picture, int size) {
  const TImage tile = ResizeImage(picture, size, size);
  std::vector<float> brightness(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = tile.At(x, y);
      brightness[static_cast<std::size_t>(y) * size + x] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2] + 1.0f;
    }
  }
  std::vector<float> blurred = brightness;
  const int radius = std::max(1, size / 32);
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < size; ++y) BlurWrapping(blurred, static_cast<std::size_t>(y) * size, 1, size, radius);
    for (int x = 0; x < size; ++x) BlurWrapping(blurred, x, size, size, radius);
  }
  TImage out = MakeImage(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * size + x;
      const long v = std::lround(128.0f * brightness[i] / std::max(blurred[i], 1.0f));
      uint8_t* p = out.At(x, y);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
      p[3] = 255;
    }
  }
  return out;
}

TImage TownMasks(const TImage& town, int size) {
  const TImage tile = ResizeImage(town, size, size);
  TImage out = MakeImage(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = tile.At(x, y);
      const int r = p[0], g = p[1], b = p[2];
      uint8_t* q = out.At(x, y);
      // Streets: blue well above red; buildings: bright red and green over blue.
      q[0] = static_cast<uint8_t>(std::clamp((b - r - 20) * 4, 0, 255));
      q[1] = static_cast<uint8_t>(std::clamp((std::min(r, g) - b - 40) * 3, 0, 255));
      q[2] = 0;
      q[3] = 255;
    }
  }
  return out;
}

std::array<TImage, 2> MakeGroundDetail(const std::array<TImage, kGroundCovers>& covers, const TImage& town, int size) {
  std::array<TImage, 2> out{MakeImage(size, size), MakeImage(size, size)};
  const TImage masks = TownMasks(town, size);
  const int channelOf[kGroundCovers][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
  for (int c = 0; c < kGroundCovers; ++c) {
    const TImage relative = RelativeBrightness(covers[c], size);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) out[channelOf[c][0]].At(x, y)[channelOf[c][1]] = relative.At(x, y)[0];
    }
  }
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      out[0].At(x, y)[3] = masks.At(x, y)[1];
      out[1].At(x, y)[3] = masks.At(x, y)[0];
    }
  }
  return out;
}

}  // namespace content
