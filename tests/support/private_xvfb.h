// A private X server for display tests that need a screen of their own, for instance
// several monitors side by side. Header only.
//
//   PrivateXvfb x;
//   ASSERT_TRUE(x.Start(3840, 1080, 3));  // three monitors of 1280 x 1080, left to right
//   ... $DISPLAY names it until Stop() or the destructor ...
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>


class PrivateXvfb {
 public:
  PrivateXvfb() = default;
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;
  ~PrivateXvfb() { Stop(); }

  // Starts Xvfb with one screen of width x height (24 bits, RandR on) and, when
  // `monitors` > 1, splits it into that many RandR monitors of equal width from the left,
  // named M1, M2 ..., the first one primary. Points $DISPLAY at it. False when it does not come up.
  bool Start(int width, int height, int monitors) {
    for (int i = 0; i < 60 && number_ < 0; ++i) {
      const int n = 160 + (static_cast<int>(getpid()) + i) % 60;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      struct stat st {};
      if (stat(socket.c_str(), &st) == 0 || stat(lock.c_str(), &st) == 0) continue;
      number_ = n;
    }
    if (number_ < 0) return false;
    name_ = ":" + std::to_string(number_);
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = Spawn({"Xvfb", name_, "-screen", "0", geometry, "+extension", "RANDR", "-nolisten", "tcp", "-noreset"},
                 true);
    if (pid_ <= 0) return false;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number_);
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
      struct stat st {};
      up = stat(socket.c_str(), &st) == 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) return false;
    const char* old = std::getenv("DISPLAY");
    hadDisplay_ = old != nullptr;
    if (hadDisplay_) oldDisplay_ = old;
    setenv("DISPLAY", name_.c_str(), 1);
    if (monitors > 1) {
      std::vector<std::string> specs;
      const int each = width / monitors;
      for (int m = 0; m < monitors; ++m) {
        // The first monitor is the primary one and takes the screen's output, so the
        // server's screen-wide monitor goes.
        specs.push_back((m == 0 ? "+M" : "M") + std::to_string(m + 1) + "=" + std::to_string(m * each) + ",0," +
                        std::to_string(each) + "," + std::to_string(height) + (m == 0 ? "@" : ""));
      }
      if (!SetMonitors(specs)) return false;
    }
    return true;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
      if (hadDisplay_) {
        setenv("DISPLAY", oldDisplay_.c_str(), 1);
      } else {
        unsetenv("DISPLAY");
      }
    }
  }

  const std::string& Name() const { return name_; }

  // Replaces the monitors: each "[+]NAME=X,Y,W,H[@]" ("+" primary, "@" takes the screen's
  // output), through the test tool orbiqua_set_monitors.
  static bool SetMonitors(const std::vector<std::string>& specs) {
    std::vector<std::string> args{std::string(ORBIQUA_TEST_TOOLS_DIR) + "/orbiqua_set_monitors"};
    args.insert(args.end(), specs.begin(), specs.end());
    return Run(args);
  }

  // Runs a program to its end; true when it exited with 0.
  static bool Run(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args, false);
    if (pid <= 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  // Starts a program; a server (`quiet`) also ends when the thread that started it ends,
  // so that a test that dies leaves no server behind.
  static pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (quiet) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }

  int number_ = -1;
  std::string name_;
  pid_t pid_ = -1;
  bool hadDisplay_ = false;
  std::string oldDisplay_;
};
