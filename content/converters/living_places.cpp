#include "content/converters/living_places.h"

#include "services/math/pi.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace content {
namespace {
using math::kPi;
constexpr double kKmPerDegree = 111.195;
}  // namespace

std::vector<TPlacement> ScatterAround(double latitude, double longitude, double radiusKm, int count, uint32_t seed) {
  std::vector<TPlacement> points;
  if (count <= 0) return points;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double cosLatitude = std::max(0.05, std::cos(latitude * kPi / 180.0));
  points.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    const double r = radiusKm * std::sqrt(unit(random)), a = 2 * kPi * unit(random);
    TPlacement p;
    p.latitude = std::clamp(latitude + r * std::cos(a) / kKmPerDegree, -89.9, 89.9);
    p.longitude = longitude + r * std::sin(a) / (kKmPerDegree * cosLatitude);
    if (p.longitude > 180) p.longitude -= 360;
    if (p.longitude < -180) p.longitude += 360;
    p.heading = 360.0 * unit(random);
    points.push_back(p);
  }
  return points;
}

uint32_t SeedOf(const std::string& name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace content
