// Runs one of the test tools that print frame timings of the real scene ("frame <variant>
// period_ms=<ms> cpu_ms=<ms>") and sums them per variant over the benchmark's iterations.
// Header only; the frame benchmarks need an X display (run under scripts/xvfb.sh), the
// built content and the test tools.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

struct TProbeFrames {
  double PeriodMs = 0;
  double CpuMs = 0;
};

// Runs `tool <bin dir> <arguments>` once per iteration; false (and the benchmark skipped with
// a reason) when there is no display, no tool, or the tool printed none of `required`.
inline bool RunProbeFrames(benchmark::State& state, const char* tool, const std::string& arguments,
                           const char* required, std::map<std::string, TProbeFrames>& frames) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display");
    return false;
  }
  const std::filesystem::path path = std::filesystem::path(ORBIQUA_BIN_DIR).parent_path() / "test-tools" / tool;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("the probe is missing (build the tests)");
    return false;
  }
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / ("orbiqua-bench-" + std::string(tool));
  std::filesystem::create_directories(scratch);
  bool ok = true;
  for (auto _ : state) {
    const std::string command = "XDG_STATE_HOME='" + scratch.string() + "' '" + path.string() + "' '" +
                                ORBIQUA_BIN_DIR + "' " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      ok = false;
      break;
    }
    char line[256];
    char name[64];
    double period = 0, cpu = 0;
    bool seen = false;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      if (std::sscanf(line, "frame %63s period_ms=%lf cpu_ms=%lf", name, &period, &cpu) != 3) continue;
      frames[name].PeriodMs += period;
      frames[name].CpuMs += cpu;
      if (required == std::string(name)) seen = true;
    }
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !seen) {
      ok = false;
      break;
    }
  }
  std::filesystem::remove_all(scratch);
  if (!ok) {
    state.SkipWithError("the probe did not run (build the tests and the content)");
    return false;
  }
  const double n = static_cast<double>(state.iterations());
  for (auto& entry : frames) {
    entry.second.PeriodMs /= n;
    entry.second.CpuMs /= n;
  }
  return true;
}
