// A private X server for display tests that need a screen of their own, for instance
// several monitors side by side. Header only.
//
//   PrivateXvfb x;
//   ASSERT_TRUE(x.Start(3840, 1080, 3));  // three monitors of 1280 x 1080, left to right
//   ... $DISPLAY names it until Stop() or the destructor ...
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
  // The server picks a free display number itself (-displayfd) and tells it once it takes
  // clients, so that servers started at the same moment never race for one number.
  bool Start(int width, int height, int monitors) {
    Stop();
    int number[2];
    if (pipe2(number, O_CLOEXEC) != 0) return false;
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(number[1]), "-screen", "0", geometry, "+extension", "RANDR",
                  "-nolisten", "tcp", "-noreset"},
                 true, number[1]);
    close(number[1]);
    number_ = pid_ > 0 ? ReadDisplayNumber(number[0]) : -1;
    close(number[0]);
    if (number_ < 0) {
      Stop();
      return false;
    }
    name_ = ":" + std::to_string(number_);
    RecordDisplay();
    const char* old = std::getenv("DISPLAY");
    hadDisplay_ = old != nullptr;
    if (hadDisplay_) oldDisplay_ = old;
    setenv("DISPLAY", name_.c_str(), 1);
    owns_display_ = true;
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
    }
    if (owns_display_) {
      if (hadDisplay_) {
        setenv("DISPLAY", oldDisplay_.c_str(), 1);
      } else {
        unsetenv("DISPLAY");
      }
      owns_display_ = false;
    }
    number_ = -1;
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
  // The display number the server writes to `fd` ("<number>\n") once it takes clients; -1
  // when it ends or says nothing within the time a loaded machine needs.
  static int ReadDisplayNumber(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return -1;
      pollfd readable{fd, POLLIN, 0};
      const int ready = poll(&readable, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return -1;
      char buffer[16];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;  // the server ended
      text.append(buffer, static_cast<size_t>(n));
    }
    const std::string digits = text.substr(0, text.find('\n'));
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
  }

  // Notes the display and its server in $ORBIQUA_TEST_DISPLAYS (a folder the test script
  // makes), where the script looks for servers and files a run left behind.
  void RecordDisplay() const {
    const char* folder = std::getenv("ORBIQUA_TEST_DISPLAYS");
    if (folder == nullptr || *folder == '\0') return;
    const std::string path = std::string(folder) + "/" + std::to_string(number_) + "." + std::to_string(pid_);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }

  // Starts a program; a server (`quiet`) also ends when the thread that started it ends,
  // so that a test that dies leaves no server behind. `keep`, when not -1, is a descriptor
  // the program inherits.
  static pid_t Spawn(const std::vector<std::string>& args, bool quiet, int keep = -1) {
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
    if (keep >= 0) fcntl(keep, F_SETFD, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  int number_ = -1;
  std::string name_;
  pid_t pid_ = -1;
  bool owns_display_ = false;  // $DISPLAY names this server (Start() set it)
  bool hadDisplay_ = false;
  std::string oldDisplay_;
};
