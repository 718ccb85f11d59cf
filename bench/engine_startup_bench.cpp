// The engine start-up: from process start to the first rendered frame on the built
// archives, and the period of a frame rendered into three windows. Needs an X display
// (run under scripts/xvfb.sh) and the test tools (built with the tests).
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TProbe {
  bool Ok = false;
  double FirstFrameMs = 0;
  double FramePeriodMs = 0;
};

// Runs the start-up probe: `windows` windows, `frames` frames.
TProbe RunProbe(int windows, int frames) {
  TProbe probe;
  const std::filesystem::path tool =
      std::filesystem::path(ORBIQUA_BIN_DIR).parent_path() / "test-tools" / "engine_startup_probe";
  if (!std::filesystem::exists(tool)) return probe;
  const std::string scratch = std::filesystem::temp_directory_path() / "orbiqua-bench-state";
  const std::string command = "XDG_STATE_HOME='" + scratch + "' '" + tool.string() + "' '" + ORBIQUA_BIN_DIR +
                              "' " + std::to_string(windows) + " " + std::to_string(frames) + " 2>/dev/null";
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return probe;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    double ms = 0;
    if (std::sscanf(line, "first_frame_ms=%lf", &ms) == 1) {
      probe.FirstFrameMs = ms;
      probe.FramePeriodMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const int status = pclose(pipe);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  probe.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && probe.FirstFrameMs > 0;
  return probe;
}

void BM_ProcessStartToFirstFrame(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const TProbe probe = RunProbe(1, 1);
    if (!probe.Ok) {
      state.SkipWithError("the start-up probe did not run (build the tests)");
      return;
    }
    total += probe.FirstFrameMs;
  }
  state.counters["first_frame_ms"] = benchmark::Counter(total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ProcessStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The frame period with three windows: a run of 201 frames minus a run of 1 frame, per frame.
void BM_FramePeriodThreeWindows(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display");
    return;
  }
  double period = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const TProbe one = RunProbe(3, 1);
    const auto t1 = std::chrono::steady_clock::now();
    const TProbe many = RunProbe(3, 201);
    const auto t2 = std::chrono::steady_clock::now();
    if (!one.Ok || !many.Ok) {
      state.SkipWithError("the start-up probe did not run (build the tests)");
      return;
    }
    const double oneMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double manyMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    period += (manyMs - oneMs) / 200.0;
  }
  state.counters["frame_ms"] = benchmark::Counter(period / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FramePeriodThreeWindows)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
