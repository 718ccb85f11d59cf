// The sky around the globe on the screen: the frame period and the processor time per
// frame of the scene root drawing the core layer with the atmosphere, the clouds and the
// water into one 1280 x 720 window, beside the same scene with those three hidden (the
// globe alone), in one process and from the same still view. Needs an X display (run
// under scripts/xvfb.sh), the built content and the test tools.
#include "bench/probe_frames.h"

namespace {

void BM_SkyFrame1280x720(benchmark::State& state) {
  std::map<std::string, TProbeFrames> frames;
  if (!RunProbeFrames(state, "sky_probe", "1280 720 bench 50", "sky", frames)) return;
  state.counters["globe_frame_ms"] = benchmark::Counter(frames["globe"].PeriodMs);
  state.counters["globe_cpu_ms"] = benchmark::Counter(frames["globe"].CpuMs);
  state.counters["sky_frame_ms"] = benchmark::Counter(frames["sky"].PeriodMs);
  state.counters["sky_cpu_ms"] = benchmark::Counter(frames["sky"].CpuMs);
}
BENCHMARK(BM_SkyFrame1280x720)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The sun's visibility test: one occlusion query per test point, issued and read back every
// frame while the sun is in view. The full scene with the sun and the globe in view, with
// the test and without it (the sun then counts as wholly visible, so the rest of the
// picture is the same); the difference is the test's cost per frame.
void BM_SunFrame1280x720(benchmark::State& state) {
  std::map<std::string, TProbeFrames> frames;
  if (!RunProbeFrames(state, "sky_probe", "1280 720 sunbench 50", "sun-untested", frames)) return;
  const TProbeFrames& tested = frames["sun"];
  const TProbeFrames& untested = frames["sun-untested"];
  state.counters["sun_frame_ms"] = benchmark::Counter(tested.PeriodMs);
  state.counters["sun_cpu_ms"] = benchmark::Counter(tested.CpuMs);
  state.counters["untested_frame_ms"] = benchmark::Counter(untested.PeriodMs);
  state.counters["untested_cpu_ms"] = benchmark::Counter(untested.CpuMs);
  state.counters["test_frame_ms"] = benchmark::Counter(tested.PeriodMs - untested.PeriodMs);
  state.counters["test_cpu_ms"] = benchmark::Counter(tested.CpuMs - untested.CpuMs);
}
BENCHMARK(BM_SunFrame1280x720)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
