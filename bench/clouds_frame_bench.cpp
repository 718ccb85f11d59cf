// What the cloud shells cost on the screen: the cloud cost probe in one 1280 x 720 window
// over three fixed views (low over Frankfurt by day, the whole sunlit globe, the globe with
// its evening limb): the fragment-shader invocations of the clouds' render-queue group per
// pixel and of the whole frame (GL pipeline statistics), the median frame period and the
// processor time (over all threads) the clouds add to a frame. Needs an X display (run
// under scripts/xvfb.sh), the built content and the test tools.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace {

void BM_CloudsFrame1280x720(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display");
    return;
  }
  const std::filesystem::path tool =
      std::filesystem::path(ORBIQUA_BIN_DIR).parent_path() / "test-tools" / "cloud_cost_probe";
  if (!std::filesystem::exists(tool)) {
    state.SkipWithError("the cloud cost probe is missing (build the tests)");
    return;
  }
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "orbiqua-bench-clouds";
  std::filesystem::create_directories(scratch);
  const std::string command = "XDG_STATE_HOME='" + scratch.string() + "' '" + tool.string() + "' '" + ORBIQUA_BIN_DIR +
                              "' 1280 720 15 2>/dev/null";
  std::string output;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("the cloud cost probe did not start");
      break;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the cloud cost probe did not run (build the tests and the content)");
      break;
    }
  }
  std::filesystem::remove_all(scratch);
  const std::regex cost(
      "cost (\\w+) clouds_fpp=([0-9.]+) frame_fpp=([0-9.]+) frame_ms=([0-9.]+) clear_ms=[-0-9.]+ clouds_ms=[-0-9.]+ "
      "clouds_cpu_ms=([-0-9.]+)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), cost); it != std::sregex_iterator(); ++it) {
    const std::string view = (*it)[1].str();
    state.counters[view + "_clouds_fpp"] = std::stod((*it)[2].str());
    state.counters[view + "_frame_fpp"] = std::stod((*it)[3].str());
    state.counters[view + "_frame_ms"] = std::stod((*it)[4].str());
    state.counters[view + "_clouds_cpu_ms"] = std::stod((*it)[5].str());
  }
}
BENCHMARK(BM_CloudsFrame1280x720)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
