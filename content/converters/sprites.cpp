/*
 * Computes small RGBA images pixel by pixel from formulas, with no input picture and no random
 * numbers, so the same arguments give the same image. The star, the glow and the rays carry their
 * shape in alpha over plain or nearly plain colour. The wave image is an opaque normal map that
 * repeats in both directions. Values pass through one clamping conversion to bytes, so formulas
 * may overshoot 0 to 1.
 */
#include "content/converters/sprites.h"

#include "services/math/pi.h"

#include <algorithm>
#include <cmath>

namespace content {
namespace {

uint8_t Byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

}  // namespace

TImage MakeStarSprite(int size, float sharpness) {
  TImage image = MakeImage(size, size);
  const double c = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double r = std::hypot(x - c, y - c) / c;
      // The linear factor brings alpha to 0 at r = 1, where the exponential alone would leave a
      // visible square edge; the corners, at r about 1.41, stay at 0.
      const double a = std::exp(-sharpness * r * r) * std::max(0.0, 1.0 - r);
      uint8_t* p = image.At(x, y);
      p[0] = p[1] = p[2] = 255;
      p[3] = Byte(a);
    }
  }
  return image;
}

TImage MakeSunGlow(int size) {
  TImage image = MakeImage(size, size);
  const double c = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double r = std::hypot(x - c, y - c) / c;  // 1 at the edge
      // A soft rim 0.02 wide: 1 up to r = 0.24, 0.5 at 0.25, 0 from 0.26.
      const double disc = std::clamp((0.25 - r) / 0.02 + 0.5, 0.0, 1.0);
      const double corona = std::exp(-9.0 * r) * std::max(0.0, 1.0 - r);
      const double a = std::max(disc, corona * 1.6);
      uint8_t* p = image.At(x, y);
      p[0] = 255;
      p[1] = Byte(0.92 + 0.08 * disc);
      p[2] = Byte(0.75 + 0.25 * disc);
      p[3] = Byte(a);
    }
  }
  return image;
}

TImage MakeSunRays(int width, int height) {
  TImage image = MakeImage(width, height);
  const int column = width / 4;
  for (int y = 0; y < height; ++y) {
    const double along = 1.0 - static_cast<double>(y) / (height - 1);  // 0 at the foot (bottom row)
    for (int x = 0; x < width; ++x) {
      // Pixels left over when the width is no multiple of 4 go to the last ray, where `across`
      // exceeds 1 and alpha is 0.
      const int k = std::min(3, x / column);
      const double across = std::fabs((x - k * column) - (column - 1) / 2.0) / (column / 2.0);
      const double thinness = 2.0 + k;  // each column a slightly different ray
      const double a = std::pow(std::max(0.0, 1.0 - across), thinness) * std::pow(1.0 - along, 1.5);
      uint8_t* p = image.At(x, y);
      p[0] = 255;
      p[1] = 240;
      p[2] = 200;
      p[3] = Byte(a);
    }
  }
  return image;
}

TImage MakeWaveNormals(int size) {
  struct TWave {
    int Kx, Ky;
    double Amplitude, Phase;
  };
  // Whole-number Kx and Ky make each wave fit the image exactly, which keeps the tiling seamless.
  const TWave waves[] = {{1, 2, 1.0, 0.3}, {3, -1, 0.6, 1.7}, {-2, 5, 0.35, 4.1}, {7, 3, 0.2, 2.2},
                         {-9, 4, 0.12, 5.0}, {5, 11, 0.08, 0.9}, {13, -7, 0.05, 3.3}};
  using math::kTwoPi;
  constexpr double kSteepness = 0.02;
  TImage image = MakeImage(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Dividing by size, not size - 1, avoids repeating the first column and row at the far
      // edges.
      const double u = static_cast<double>(x) / size, v = static_cast<double>(y) / size;
      double dx = 0, dy = 0;
      for (const TWave& w : waves) {
        // The slope of a sine height: its derivative brings out the factor kTwoPi times Kx or Ky.
        const double c = std::cos(kTwoPi * (w.Kx * u + w.Ky * v) + w.Phase) * w.Amplitude * kTwoPi;
        dx += c * w.Kx;
        dy += c * w.Ky;
      }
      double n[3] = {-dx * kSteepness, -dy * kSteepness, 1.0};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      uint8_t* p = image.At(x, y);
      for (int i = 0; i < 3; ++i) p[i] = Byte(0.5 + 0.5 * n[i] / length);
      p[3] = 255;
    }
  }
  return image;
}

}  // namespace content
