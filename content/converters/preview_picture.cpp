#include "content/converters/preview_picture.h"

#include "services/math/pi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace content {

namespace {

using math::kPi;
// Rendered this many times larger, then reduced, so that the globe's edge is smooth.
constexpr int kSupersampling = 4;

struct TColour {
  double R = 0, G = 0, B = 0;
};

// Bilinear sample of the map at (u, v) in pixels; u wraps around, v is clamped.
TColour Sample(const TImage& map, double u, double v) {
  u -= 0.5;
  v = std::clamp(v - 0.5, 0.0, static_cast<double>(map.Height - 1));
  const double fu = std::floor(u);
  const double fv = std::floor(v);
  const double tu = u - fu;
  const double tv = v - fv;
  auto at = [&](long x, long y) {
    x = ((x % map.Width) + map.Width) % map.Width;
    y = std::clamp<long>(y, 0, map.Height - 1);
    const uint8_t* p = map.At(static_cast<int>(x), static_cast<int>(y));
    return TColour{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
  };
  const long x0 = static_cast<long>(fu);
  const long y0 = static_cast<long>(fv);
  const TColour a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
  auto mix = [](double p, double q, double t) { return p + (q - p) * t; };
  return {mix(mix(a.R, b.R, tu), mix(c.R, d.R, tu), tv), mix(mix(a.G, b.G, tu), mix(c.G, d.G, tu), tv),
          mix(mix(a.B, b.B, tu), mix(c.B, d.B, tu), tv)};
}

uint8_t Byte(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

// A fixed scatter of faint stars, the same in every build.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

}  // namespace

TImage RenderGlobePicture(const TImage& dayMap, int width, int height, double latitude, double longitude) {
  const int w = width * kSupersampling;
  const int h = height * kSupersampling;
  TImage large = MakeImage(w, h);
  const double radius = 0.43 * std::min(w, h);
  const double cx = 0.5 * w;
  const double cy = 0.5 * h;
  const double phi0 = latitude * kPi / 180.0;
  const double lambda0 = longitude * kPi / 180.0;
  // The sun stands to the upper left, a little in front of the globe.
  const double sunLength = std::sqrt(0.55 * 0.55 + 0.35 * 0.35 + 0.75 * 0.75);
  const double sx = -0.55 / sunLength, sy = 0.35 / sunLength, sz = 0.75 / sunLength;
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      const double x = (px + 0.5 - cx) / radius;
      const double y = (cy - (py + 0.5)) / radius;
      const double rho = std::sqrt(x * x + y * y);
      TColour colour;
      if (rho <= 1.0) {
        const double z = std::sqrt(std::max(0.0, 1.0 - rho * rho));
        // The inverse orthographic projection: the place under this pixel.
        const double c = std::asin(std::min(1.0, rho));
        double lat = phi0;
        double lon = lambda0;
        if (rho > 1e-12) {
          lat = std::asin(std::clamp(std::cos(c) * std::sin(phi0) + y * std::sin(c) * std::cos(phi0) / rho, -1.0, 1.0));
          lon = lambda0 + std::atan2(x * std::sin(c), rho * std::cos(c) * std::cos(phi0) - y * std::sin(c) * std::sin(phi0));
        }
        const double u = (lon / (2 * kPi) + 0.5) * dayMap.Width;
        const double v = (0.5 - lat / kPi) * dayMap.Height;
        const TColour day = Sample(dayMap, u, v);
        const double light = std::max(0.0, x * sx + y * sy + z * sz);
        const double shade = 0.06 + 0.94 * std::pow(light, 0.8);
        // Air: more of it along the line of sight towards the rim.
        const double air = std::pow(1.0 - z, 2.5) * (0.25 + 0.75 * light);
        colour = {day.R * shade + 0.25 * air, day.G * shade + 0.45 * air, day.B * shade + 0.95 * air};
      } else {
        // The glow of the air beyond the rim, then space.
        const double glow = std::max(0.0, 1.0 - (rho - 1.0) / 0.06);
        const double lit = std::max(0.0, (x * sx + y * sy) / rho) * 0.7 + 0.3;
        colour = {0.15 * glow * glow * lit, 0.3 * glow * glow * lit, 0.8 * glow * glow * lit};
        const uint32_t seed = Hash(static_cast<uint32_t>(px / kSupersampling) * 73856093U ^
                                   static_cast<uint32_t>(py / kSupersampling) * 19349663U);
        if (glow == 0.0 && seed % 150 == 0) {
          const double star = 0.3 + 0.5 * ((seed >> 8) % 256) / 255.0;
          colour = {star, star, star};
        }
      }
      uint8_t* out = large.At(px, py);
      out[0] = Byte(colour.R);
      out[1] = Byte(colour.G);
      out[2] = Byte(colour.B);
      out[3] = 255;
    }
  }
  return ResizeImage(large, width, height);
}

}  // namespace content
