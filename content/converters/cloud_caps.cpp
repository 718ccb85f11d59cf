#include "content/converters/cloud_caps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace content {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rows counted from the pole: from the top in the north, from the bottom in the south.
int MapRow(const TImage& map, bool north, int fromPole) { return north ? fromPole : map.Height - 1 - fromPole; }

}  // namespace

std::vector<int> CloudImageryEdge(const TImage& map, int channel, bool north, int threshold) {
  const int w = map.Width;
  std::vector<int> edge(static_cast<std::size_t>(std::max(w, 0)), 0);
  if (map.Empty() || channel < 0 || channel > 3) return edge;
  // The line where the imagery stops runs near one latitude: the first row from the pole
  // in which a quarter of the columns hold clouds. A column clear for more than four
  // degrees short of it is clear sky, not the end of the imagery. Never nearer the
  // equator than 60 degrees of latitude (a sixth of the rows from the pole).
  const int sixth = std::max(1, map.Height / 6);
  int line = sixth;
  for (int r = 0; r < sixth; ++r) {
    int covered = 0;
    for (int x = 0; x < w; ++x) covered += map.At(x, MapRow(map, north, r))[channel] > threshold ? 1 : 0;
    if (4 * covered >= w) {
      line = r;
      break;
    }
  }
  const int limit = std::min(sixth, line + static_cast<int>(std::lround(4.0 * map.Height / 180.0)));
  std::vector<int> found(static_cast<std::size_t>(w), limit);
  for (int x = 0; x < w; ++x) {
    for (int r = 0; r < limit; ++r) {
      if (map.At(x, MapRow(map, north, r))[channel] > threshold) {
        found[static_cast<std::size_t>(x)] = r;
        break;
      }
    }
  }
  const int reach = std::max(1, static_cast<int>(std::lround(w * 3.0 / 360.0)));
  const auto wrap = [w](int x) { return ((x % w) + w) % w; };
  std::vector<int> poleward(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) {
    int best = limit;
    for (int k = -reach; k <= reach; ++k) best = std::min(best, found[static_cast<std::size_t>(wrap(x + k))]);
    poleward[static_cast<std::size_t>(x)] = best;
  }
  for (int x = 0; x < w; ++x) {
    long sum = 0;
    for (int k = -reach; k <= reach; ++k) sum += poleward[static_cast<std::size_t>(wrap(x + k))];
    edge[static_cast<std::size_t>(x)] = std::min(limit, static_cast<int>(std::lround(static_cast<double>(sum) / (2 * reach + 1))));
  }
  return edge;
}

void FillPolarCloudCaps(TImage& map, int channel, double clearLatitude, double fadeDegrees) {
  if (map.Empty() || channel < 0 || channel > 3 || map.Height < 12) return;
  const int w = map.Width, h = map.Height;
  const double rowsPerDegree = h / 180.0;
  const double columnsPerDegree = w / 360.0;
  const double fadeStart = clearLatitude - std::max(fadeDegrees, 1e-3);
  const auto wrap = [w](int x) { return ((x % w) + w) % w; };
  for (const bool north : {true, false}) {
    const std::vector<int> edge = CloudImageryEdge(map, channel, north);
    const int deepest = *std::max_element(edge.begin(), edge.end());
    // Each row beyond the edge reads a mirrored row as far short of it: the rows the
    // fill may read, summed along the row for the blur.
    const int rows = std::min(h / 2, 2 * deepest + 1);
    std::vector<std::vector<int32_t>> sums(static_cast<std::size_t>(rows), std::vector<int32_t>(static_cast<std::size_t>(w) + 1, 0));
    for (int r = 0; r < rows; ++r) {
      std::vector<int32_t>& sum = sums[static_cast<std::size_t>(r)];
      for (int x = 0; x < w; ++x) sum[static_cast<std::size_t>(x) + 1] = sum[static_cast<std::size_t>(x)] + map.At(x, MapRow(map, north, r))[channel];
    }
    // The mean of row r over the columns x - radius .. x + radius, wrapping round.
    const auto mean = [&](int r, int x, int radius) {
      const std::vector<int32_t>& sum = sums[static_cast<std::size_t>(r)];
      radius = std::min(radius, (w - 1) / 2);
      const int a = x - radius, b = x + radius;  // inclusive
      long total = 0;
      if (a < 0) {
        total = sum[static_cast<std::size_t>(b) + 1] + (sum[static_cast<std::size_t>(w)] - sum[static_cast<std::size_t>(w + a)]);
      } else if (b >= w) {
        total = (sum[static_cast<std::size_t>(w)] - sum[static_cast<std::size_t>(a)]) + sum[static_cast<std::size_t>(b - w) + 1];
      } else {
        total = sum[static_cast<std::size_t>(b) + 1] - sum[static_cast<std::size_t>(a)];
      }
      return static_cast<double>(total) / (2 * radius + 1);
    };
    const int fadeRows = std::min(h / 2, static_cast<int>(std::ceil((90.0 - fadeStart) * rowsPerDegree)));
    for (int r = 0; r < std::max(fadeRows, deepest); ++r) {
      const double latitude = 90.0 - (r + 0.5) / rowsPerDegree;
      const double t = std::clamp((latitude - fadeStart) / (clearLatitude - fadeStart), 0.0, 1.0);
      const double keep = 1.0 - t * t * (3.0 - 2.0 * t);
      const double circle = std::max(std::cos(latitude * kPi / 180.0), 0.02);
      for (int x = 0; x < w; ++x) {
        uint8_t& value = map.At(x, MapRow(map, north, r))[channel];
        double v = value;
        const int e = edge[static_cast<std::size_t>(x)];
        if (r < e) {
          const int beyond = e - r;  // rows beyond the edge, 1 at the first
          const int mirror = std::min(rows - 1, e - 1 + beyond);
          const double degrees = beyond / rowsPerDegree;
          const int radius = std::min(w / 4, static_cast<int>(std::lround(0.75 * degrees * columnsPerDegree / circle)));
          v = std::max(v, mean(mirror, x, radius));
        }
        value = static_cast<uint8_t>(std::clamp(std::lround(v * keep), 0L, 255L));
      }
    }
  }
}

}  // namespace content
