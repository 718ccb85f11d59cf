// Logging a line through the engine's log manager.
#include "services/log/program_log.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

static void BM_LogMessage(benchmark::State& state) {
  // The log goes to a scratch folder of this run, removed afterwards.
  std::string folder = (std::filesystem::temp_directory_path() / "orbiqua-bench-log-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  setenv("XDG_STATE_HOME", folder.c_str(), 1);
  CreateProgramLog();
  for (auto _ : state) LogMessage("a line of the renderer's log");
  DestroyProgramLog();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_LogMessage);
