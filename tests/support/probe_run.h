// The display tests of the real scene run a probe of the test tools in a process of its own,
// with a state folder of its own, and read its result lines. Header only.
#pragma once

#include "tests/support/command_output.h"
#include "tests/support/file_lock.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace test_support {

// The number a probe printed as "<name>=<number>"; `missing` when it printed none.
inline double ProbeValue(const std::string& output, const std::string& name, double missing) {
  std::smatch m;
  if (!std::regex_search(output, m, std::regex(name + "=([-0-9.]+)"))) return missing;
  return std::stod(m[1].str());
}

// The default content was built beside the programs (the tests of the real scene need it).
inline bool ContentBuilt() { return std::filesystem::exists(std::string(ORBIQUA_BIN_DIR) + "/../content/set"); }

// A fresh folder "<temp>/orbiqua-<name>-<pid>" with the folders "state" and "pictures".
inline std::filesystem::path FreshProbeFolder(const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orbiqua-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "state");
  std::filesystem::create_directories(dir / "pictures");
  return dir;
}

// Removes a probe's folder, unless ORBIQUA_KEEP_PICTURES=1 keeps its pictures for a look.
inline void RemoveProbeFolder(const std::filesystem::path& dir) {
  if (std::getenv("ORBIQUA_KEEP_PICTURES") == nullptr && !dir.empty()) std::filesystem::remove_all(dir);
}

// A word quoted for the shell (the paths of the tests hold no quote).
inline std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// Runs "<tool> <arguments>" of the test tools with its state (log) in `dir`/state; both
// output streams are collected.
inline TCommandRun RunProbe(const std::string& tool, const std::filesystem::path& dir, const std::string& arguments) {
  return RunCommand("XDG_STATE_HOME=" + Quoted((dir / "state").string()) + " " +
                    Quoted(std::string(ORBIQUA_TEST_TOOLS_DIR) + "/" + tool) + " " + arguments + " 2>&1");
}

// How long a test waits for another test's run of a shared probe: longer than the test
// runner lets any test run.
constexpr std::chrono::seconds kSharedProbeWait{900};

// RunProbe for the tests of a suite that share one run of a probe. The test runner starts
// every test in a process of its own, so each would run the probe again: where
// $ORBIQUA_PROBE_RUNS names a folder (the test script makes one for each of its runs), the
// first run's exit code and output are kept there as "<key>.run", and its pictures as
// "<key>.pictures", and the later tests of the same run read them (the pictures copied back
// into `dir`/pictures). `key` names the probe run (the same tool, arguments and content).
// Tests that run at the same time take turns on the lock "<key>.lock": the first runs the
// probe while the others wait for it, and then read what it kept.
inline TCommandRun RunSharedProbe(const std::string& key, const std::string& tool, const std::filesystem::path& dir,
                                  const std::string& arguments) {
  const char* folder = std::getenv("ORBIQUA_PROBE_RUNS");
  if (folder == nullptr || *folder == '\0') return RunProbe(tool, dir, arguments);
  const std::filesystem::path kept = std::filesystem::path(folder) / (key + ".run");
  const std::filesystem::path pictures = std::filesystem::path(folder) / (key + ".pictures");
  const auto copy = std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const FileLock lock(std::filesystem::path(folder) / (key + ".lock"), kSharedProbeWait);
  if (!lock.Held()) {
    TCommandRun failed;
    failed.Output = "the shared run of the probe " + key + " was not done: " + lock.Error();
    return failed;
  }
  {
    std::ifstream in(kept, std::ios::binary);
    TCommandRun run;
    if (in >> run.ExitCode && in.get() == '\n') {
      run.Output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      std::filesystem::copy(pictures, dir / "pictures", copy, ignored);
      return run;
    }
  }
  const TCommandRun run = RunProbe(tool, dir, arguments);
  std::filesystem::copy(dir / "pictures", pictures, copy, ignored);
  const std::filesystem::path partial = kept.string() + "." + std::to_string(getpid());
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << run.ExitCode << '\n' << run.Output;
  }
  std::filesystem::rename(partial, kept, ignored);
  return run;
}

}  // namespace test_support
