// Spline paths: the point at a distance along a closed route, as every ship asks for it
// once per frame.
#include "engine/geometry/spline.h"
#include "services/math/pi.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void BM_SplineGetPoint(benchmark::State& state) {
  CSpline route(10);
  const int count = static_cast<int>(state.range(0));
  for (int k = 0; k < count; ++k) {
    const float a = math::kTwoPiF * static_cast<float>(k) / static_cast<float>(count);
    route.AddPoint(Ogre::Vector3(18550.0f * std::cos(a), 18550.0f * std::sin(a), 0.0f), false);
  }
  route.AddPoint(route.Points[1].Position, true);
  const float length = route.GetLength();
  float distance = 0.0f;
  Ogre::Vector3 out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(route.GetPoint(distance, out));
    benchmark::DoNotOptimize(out);
    distance += 37.0f;
    if (distance > length) distance -= length;
  }
}
BENCHMARK(BM_SplineGetPoint)->Arg(16)->Arg(256);

}  // namespace
