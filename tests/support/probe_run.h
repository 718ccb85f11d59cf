// The display tests of the real scene run a probe of the test tools in a process of its own,
// with a state folder of its own, and read its result lines. Header only.
#pragma once

#include "tests/support/command_output.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

}  // namespace test_support
