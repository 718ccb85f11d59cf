// The wonders layer's cost on the screen: the scene root in one 1280 x 720 window low over a
// busy hub (Frankfurt, by day), side by side without and with the wonders layer in the same
// run: the frame period, the processor time per frame over all threads, the fragment-shader
// invocations per frame (GL pipeline statistics) and the time from the start of the process
// to the end of its first frame. Needs an X display (run under scripts/xvfb.sh), the built
// content and the test tools.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace {

struct TWondersFrame {
  double PeriodMs = 0, CpuMs = 0, Fragments = 0, FirstFrameMs = 0;
};

bool RunWondersProbe(bool wonders, TWondersFrame& frame, std::string& why) {
  const std::filesystem::path tool =
      std::filesystem::path(ORBIQUA_BIN_DIR).parent_path() / "test-tools" / "wonders_probe";
  if (!std::filesystem::exists(tool)) {
    why = "the wonders probe is missing (build the tests)";
    return false;
  }
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "orbiqua-bench-wonders";
  std::filesystem::create_directories(scratch);
  const std::string command = "XDG_STATE_HOME='" + scratch.string() + "' '" + tool.string() + "' '" + ORBIQUA_BIN_DIR +
                              "' '" + scratch.string() + "/frame.png' " + (wonders ? "1" : "0") +
                              " 50.03 8.57 1500 10 30 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string output;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
  const int status = pclose(pipe);
  std::filesystem::remove_all(scratch);
  std::smatch m;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      !std::regex_search(output, m, std::regex("period_ms=([0-9.]+) cpu_ms=([0-9.]+)"))) {
    why = "the wonders probe did not run (build the tests and the content)";
    return false;
  }
  frame.PeriodMs += std::stod(m[1].str());
  frame.CpuMs += std::stod(m[2].str());
  if (std::regex_search(output, m, std::regex("fragments_per_frame=([0-9.]+)"))) frame.Fragments += std::stod(m[1].str());
  if (std::regex_search(output, m, std::regex("first_frame_ms=([0-9.]+)"))) frame.FirstFrameMs += std::stod(m[1].str());
  return true;
}

void BM_WondersFrame1280x720(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display");
    return;
  }
  TWondersFrame globe, wonders;
  std::string why;
  for (auto _ : state) {
    if (!RunWondersProbe(false, globe, why) || !RunWondersProbe(true, wonders, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["globe_frame_ms"] = globe.PeriodMs / n;
  state.counters["wonders_frame_ms"] = wonders.PeriodMs / n;
  state.counters["globe_cpu_ms"] = globe.CpuMs / n;
  state.counters["wonders_cpu_ms"] = wonders.CpuMs / n;
  state.counters["globe_fragments"] = globe.Fragments / n;
  state.counters["wonders_fragments"] = wonders.Fragments / n;
  state.counters["globe_first_frame_ms"] = globe.FirstFrameMs / n;
  state.counters["wonders_first_frame_ms"] = wonders.FirstFrameMs / n;
}
BENCHMARK(BM_WondersFrame1280x720)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
