// Logging a line through the engine's log manager.
#include "services/log/program_log.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

static void BM_LogMessage(benchmark::State& state) {
  setenv("XDG_STATE_HOME", "/tmp/orbiqua-bench-state", 1);
  CreateProgramLog();
  for (auto _ : state) LogMessage("a line of the renderer's log");
  DestroyProgramLog();
}
BENCHMARK(BM_LogMessage);
