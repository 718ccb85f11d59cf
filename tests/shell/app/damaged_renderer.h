// The real renderer started from a copy of the built program folder, for the tests that
// damage one thing in that copy: a scratch folder with the copy and a private home,
// settings, state and runtime folder; the renderer started from the copy in screensaver
// mode as the front end starts it; waiting for it, closing it, and reading its log and
// standard error.
#pragma once

#include "engine/diagnostics/frame_budget.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace damaged_renderer {

namespace fs = std::filesystem;

inline constexpr char kProgram[] = "Orbiqua 3D Screensaver.exe";
inline constexpr char kArchive[] = "Resources.dat";

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixture's plumbing; the renderer is killed and the scratch folder removed at the end.
class DamagedRenderer {
 public:
  void SetUp() {
    std::string pattern = test_support::TemporaryPath("orbiqua-damaged-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    for (const char* folder : {"program", "home", "config", "state", "run"}) {
      fs::create_directories(scratch_ / folder);
      fs::permissions(scratch_ / folder, fs::perms::owner_all);
    }
    program_ = scratch_ / "program";
  }

  void TearDown() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!scratch_.empty()) fs::remove_all(scratch_, ec);
  }

  // The built programs and archives in a folder of their own (linked where possible, so
  // that the running program finds that folder its own), without the resource archive:
  // the test writes the copy's archive anew, and the built one stays as it is.
  void CopyProgramFolder() {
    for (const fs::directory_entry& entry : fs::directory_iterator(ORBIQUA_BIN_DIR)) {
      if (!entry.is_regular_file()) continue;
      const fs::path target = program_ / entry.path().filename();
      std::error_code ec;
      fs::create_hard_link(entry.path(), target, ec);
      if (ec) fs::copy_file(entry.path(), target, ec);
      ASSERT_FALSE(ec) << entry.path() << ": " << ec.message();
    }
    ASSERT_TRUE(fs::exists(program_ / kProgram));
    fs::remove(program_ / kArchive);
  }

  // Starts the copied renderer in screensaver mode from its own folder, with the private
  // home and the extra variables; standard error goes to a file.
  void Start(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const size_t equals = entry.find('=');
      if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    variables["HOME"] = (scratch_ / "home").string();
    variables["XDG_CONFIG_HOME"] = (scratch_ / "config").string();
    variables["XDG_STATE_HOME"] = (scratch_ / "state").string();
    variables["XDG_RUNTIME_DIR"] = (scratch_ / "run").string();
    variables["ORBIQUA_AUDIO_DEVICE"] = "null";
    variables.erase("ORBIQUA_STORE_DIR");
    for (const auto& [name, value] : extra) variables[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = (program_ / kProgram).string();
    const std::string folder = program_.string();
    const std::string errors = (scratch_ / "stderr.txt").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};

    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // Only calls that are safe after a fork.
      if (chdir(folder.c_str()) != 0) _exit(126);
      const int out = open("/dev/null", O_WRONLY);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0) _exit(126);
      dup2(out, 1);
      dup2(err, 2);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }

  // Whether the renderer still runs after `seconds`; false as soon as it ends.
  bool RunsFor(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (Ended(0)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // Whether the renderer ends its start-up within `seconds` (the program log's "Content
  // layers loaded", in the log file or, without one, on standard error) and then runs on
  // for `more` seconds, drawing the scene it loaded; false as soon as it ends.
  bool RunsPastStartUp(int seconds, int more) {
    for (int i = 0;; ++i) {
      if (Ended(0)) return false;
      if (Log().find(CFrameBudget::kStartupEndLine) != std::string::npos || Errors().find(CFrameBudget::kStartupEndLine) != std::string::npos) break;
      if (i >= seconds * 10) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return RunsFor(more);
  }

  // Whether the renderer ended within `seconds` (its exit code then kept).
  bool Ended(int seconds) {
    for (int i = 0; i <= seconds * 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return true;
      }
      if (i < seconds * 10) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Closes the renderer as the session's end does; true when it ends in order.
  bool Close() {
    kill(pid_, SIGTERM);
    return Ended(60) && exitCode_ == 0;
  }

  bool Running() const { return pid_ > 0; }
  int ExitCode() const { return exitCode_; }
  const fs::path& Scratch() const { return scratch_; }
  // The copy of the program folder.
  const fs::path& Program() const { return program_; }

  std::string Log() const { return ReadAll(scratch_ / "state" / "tolvane" / "Orbiqua.log"); }
  std::string Errors() const { return ReadAll(scratch_ / "stderr.txt"); }

 private:
  fs::path scratch_;
  fs::path program_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

}  // namespace damaged_renderer
