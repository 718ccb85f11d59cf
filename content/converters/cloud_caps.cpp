#include "content/converters/cloud_caps.h"

#include "services/math/pi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace content {

namespace {

using math::kPi;

// Rows counted from the pole: from the top in the north, from the bottom in the south.
int MapRow(const TImage& map, bool north, int fromPole) { return north ? fromPole : map.Height - 1 - fromPole; }

double SmoothStep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace

std::vector<int> CloudImageryEdge(const TImage& map, int channel, bool north, int threshold) {
  const int w = map.Width;
  std::vector<int> edge(static_cast<std::size_t>(std::max(w, 0)), 0);
  if (map.Empty() || channel < 0 || channel > 3) return edge;
  const double rowsPerDegree = map.Height / 180.0;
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
  const int limit = std::min(sixth, line + static_cast<int>(std::lround(4.0 * rowsPerDegree)));
  std::vector<int> found(static_cast<std::size_t>(w), limit);
  for (int x = 0; x < w; ++x) {
    for (int r = 0; r < limit; ++r) {
      if (map.At(x, MapRow(map, north, r))[channel] > threshold) {
        found[static_cast<std::size_t>(x)] = r;
        break;
      }
    }
  }
  const auto wrap = [w](int x) { return ((x % w) + w) % w; };
  const int reach = std::max(1, static_cast<int>(std::lround(w * 3.0 / 360.0)));
  std::vector<int> poleward(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) {
    int best = limit;
    for (int k = -reach; k <= reach; ++k) best = std::min(best, found[static_cast<std::size_t>(wrap(x + k))]);
    poleward[static_cast<std::size_t>(x)] = best;
  }
  const int span = std::max(1, static_cast<int>(std::lround(w * 10.0 / 360.0)));
  long sum = 0;
  for (int k = -span; k <= span; ++k) sum += poleward[static_cast<std::size_t>(wrap(k))];
  for (int x = 0; x < w; ++x) {
    edge[static_cast<std::size_t>(x)] = std::min(limit, static_cast<int>(std::lround(static_cast<double>(sum) / (2 * span + 1))));
    sum += poleward[static_cast<std::size_t>(wrap(x + span + 1))] - poleward[static_cast<std::size_t>(wrap(x - span))];
  }
  return edge;
}

void FillPolarCloudCaps(TImage& map, int channel, double clearLatitude) {
  if (map.Empty() || channel < 0 || channel > 3 || map.Height < 12) return;
  const int w = map.Width, h = map.Height;
  const double rowsPerDegree = h / 180.0;
  const double columnsPerDegree = w / 360.0;
  const int lead = std::max(1, static_cast<int>(std::lround(4.0 * rowsPerDegree)));
  const int clearRow = std::clamp(static_cast<int>(std::lround((90.0 - clearLatitude) * rowsPerDegree)), 0, h / 2);
  for (const bool north : {true, false}) {
    const std::vector<int> edge = CloudImageryEdge(map, channel, north);
    const int deepest = *std::max_element(edge.begin(), edge.end());
    const int rows = std::min(h / 2, deepest + 2 * lead);
    // The imagery thins out over the last degrees before its edge: the cap's clouds are
    // drawn out from the band of twice as many degrees inside the edge, averaged down each
    // column and summed along the row for the blur.
    std::vector<double> bandSum(static_cast<std::size_t>(w) + 1, 0.0);
    for (int x = 0; x < w; ++x) {
      const int e = edge[static_cast<std::size_t>(x)];
      double total = 0.0;
      for (int p = 0; p < 2 * lead; ++p) total += map.At(x, MapRow(map, north, std::min(rows - 1, e + p)))[channel];
      bandSum[static_cast<std::size_t>(x) + 1] = bandSum[static_cast<std::size_t>(x)] + total / (2 * lead);
    }
    // The band's mean over the columns x - radius .. x + radius, wrapping round.
    const auto bandMean = [&](int x, int radius) {
      radius = std::min(radius, (w - 1) / 2);
      const int a = x - radius, b = x + radius;
      double total = 0.0;
      if (a < 0) {
        total = bandSum[static_cast<std::size_t>(b) + 1] + (bandSum[static_cast<std::size_t>(w)] - bandSum[static_cast<std::size_t>(w + a)]);
      } else if (b >= w) {
        total = (bandSum[static_cast<std::size_t>(w)] - bandSum[static_cast<std::size_t>(a)]) + bandSum[static_cast<std::size_t>(b - w) + 1];
      } else {
        total = bandSum[static_cast<std::size_t>(b) + 1] - bandSum[static_cast<std::size_t>(a)];
      }
      return total / (2 * radius + 1);
    };
    for (int x = 0; x < w; ++x) {
      const int e = edge[static_cast<std::size_t>(x)];
      const int source = std::min(rows - 1, e + lead);
      for (int r = 0; r < source; ++r) {
        uint8_t& value = map.At(x, MapRow(map, north, r))[channel];
        double v = 0.0;
        if (r >= clearRow) {
          const int beyond = source - r;  // 1 on the first row beyond the source row
          const double degrees = beyond / rowsPerDegree;
          const double latitude = 90.0 - (r + 0.5) / rowsPerDegree;
          const double circle = std::max(std::cos(latitude * kPi / 180.0), 0.02);
          const int radius = std::min(w / 4, static_cast<int>(std::lround((1.5 + 0.4 * degrees) * columnsPerDegree / circle)));
          // From the source row to the clear latitude: what shows fades from the start,
          // the faint rest over the last fifth of the way.
          const double t = static_cast<double>(beyond) / std::max(1, source - clearRow);
          const double shows = 1.0 - t;
          const double faint = 1.0 - SmoothStep(0.8, 1.0, t);
          const auto fade = [&](double d) {
            return std::min(d, static_cast<double>(kFaintestCloudDensity)) * faint +
                   std::max(d - kFaintestCloudDensity, 0.0) * shows;
          };
          // Over the last degrees short of the edge the imagery turns into the haze, which
          // goes on beyond it, and both fade out.
          const double blend = SmoothStep(0.0, 1.0, static_cast<double>(beyond) / lead);
          v = fade(value + (bandMean(x, radius) - value) * blend);
        }
        value = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
    }
  }
}

}  // namespace content
