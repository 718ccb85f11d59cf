#include "platform/process.h"

#include "platform/folders.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

int PidfdOpen(ProcessId pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int PidfdSendSignal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  (void)pidfd;
  (void)sig;
  errno = ENOSYS;
  return -1;
#endif
}

std::string ProcPath(ProcessId pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// The real user id of a process from /proc; false when it cannot be read.
// A process may end between the opening and the reading of its files; the read then fails and
// gives an empty text, as for a process already gone.
bool ProcessUid(ProcessId pid, uid_t* uid) {
  std::istringstream in(ReadWholeFile(ProcPath(pid, "status")));
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "Uid:") == 0) {
      std::istringstream fields(line.substr(4));
      unsigned long real = 0;
      if (!(fields >> real)) return false;
      *uid = static_cast<uid_t>(real);
      return true;
    }
  }
  return false;
}

bool IsOurs(ProcessId pid) {
  uid_t uid = 0;
  return ProcessUid(pid, &uid) && uid == ::getuid();
}

// The command name and parent id from /proc/<pid>/stat; false when it cannot be read.
bool ReadStat(ProcessId pid, std::string* comm, ProcessId* parent, char* state) {
  const std::string text = ReadWholeFile(ProcPath(pid, "stat"));
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  *comm = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  char st = '?';
  long ppid = 0;
  if (!(rest >> st >> ppid)) return false;
  *parent = static_cast<ProcessId>(ppid);
  if (state != nullptr) *state = st;
  return true;
}

std::string ExePath(ProcessId pid) {
  char buf[PATH_MAX + 1];
  const ssize_t n = ::readlink(ProcPath(pid, "exe").c_str(), buf, PATH_MAX);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  static const std::string kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

// True when the process is gone or a zombie (a non-child process, seen from /proc).
bool HasEnded(ProcessId pid) {
  std::string comm;
  ProcessId parent = 0;
  char state = '?';
  if (!ReadStat(pid, &comm, &parent, &state)) return true;
  return state == 'Z' || state == 'X';
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The signals whose usual action a new program starts with: those a parent commonly
// ignores. It starts with no blocked signals.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

// posix_spawn of `program`; 0 or the error number.
int SpawnIndependent(const std::string& program, char* const* argv, const std::string& working_folder, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  int rc = 0;
  if (!working_folder.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int sig : kDefaultSignals) sigaddset(&defaults, sig);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawn(pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// fork and exec of `program`, the new process asking for SIGTERM at the end of the calling
// thread before it runs the program; 0 or the error number. Between fork and exec the new
// process calls only async-signal-safe functions: this process may have other threads. A
// pipe closed by the exec tells that the program runs, or carries the error number.
int SpawnEndingWithStarter(const std::string& program, char* const* argv, const std::string& working_folder,
                           pid_t* pid) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t starter = ::getpid();
  const char* folder = working_folder.empty() ? nullptr : working_folder.c_str();
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) {
    ::close(report[0]);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    for (const int sig : kDefaultSignals) ::sigaction(sig, &usual, nullptr);
    int error = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
      error = errno;
    } else if (::getppid() != starter) {
      ::_exit(127);  // the starter ended before the signal was asked for: nobody waits
    } else if (folder != nullptr && ::chdir(folder) != 0) {
      error = errno;
    } else {
      ::execve(program.c_str(), argv, environ);
      error = errno;
    }
    while (::write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  *pid = child;
  return 0;
}

}  // namespace

Process::~Process() { Close(); }

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), child_(other.child_), ended_(other.ended_), exit_code_(other.exit_code_) {
  other.pid_ = 0;
  other.pidfd_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Close();
    pid_ = other.pid_;
    pidfd_ = other.pidfd_;
    child_ = other.child_;
    ended_ = other.ended_;
    exit_code_ = other.exit_code_;
    other.pid_ = 0;
    other.pidfd_ = -1;
  }
  return *this;
}

Process Process::Start(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_folder, std::string* error, int* error_number,
                       ChildLifetime lifetime) {
  Process process;
  std::vector<std::string> argv_text = args.empty() ? std::vector<std::string>{program} : args;
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = lifetime == ChildLifetime::kEndsWithStarter
                     ? SpawnEndingWithStarter(program, argv.data(), working_folder, &pid)
                     : SpawnIndependent(program, argv.data(), working_folder, &pid);
  if (rc != 0) {
    if (error_number != nullptr) *error_number = rc;
    if (error != nullptr) {
      *error = "Cannot start " + program +
               (working_folder.empty() ? std::string() : " in " + working_folder) + ": " + std::strerror(rc);
    }
    return process;
  }
  process.pid_ = pid;
  process.child_ = true;
  process.pidfd_ = PidfdOpen(pid);
  if (process.pidfd_ >= 0) ::fcntl(process.pidfd_, F_SETFD, FD_CLOEXEC);
  return process;
}

Process Process::Open(ProcessId pid) {
  Process process;
  if (pid <= 0) return process;
  const int pidfd = PidfdOpen(pid);
  if (pidfd < 0 && errno != ENOSYS) return process;
  // Checked after the pidfd was opened: a pid used again later cannot slip in.
  if (!IsOurs(pid) || HasEnded(pid)) {
    if (pidfd >= 0) ::close(pidfd);
    return process;
  }
  process.pid_ = pid;
  process.pidfd_ = pidfd;
  return process;
}

bool Process::Wait(int timeout_ms, int* exit_code) {
  if (pid_ <= 0) return false;
  if (!ended_) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
      if (child_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
          ended_ = true;
          exit_code_ = ExitCodeOf(status);
          break;
        }
        if (r < 0 && errno != EINTR) {  // reaped elsewhere
          ended_ = true;
          break;
        }
      } else if (HasEnded(pid_)) {
        ended_ = true;
        break;
      }
      if (timeout_ms == 0) return false;
      int slice = timeout_ms < 0 ? 1000 : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                deadline - Clock::now())
                                                                .count());
      if (timeout_ms > 0 && slice <= 0) return false;
      if (pidfd_ >= 0) {
        struct pollfd p {};
        p.fd = pidfd_;
        p.events = POLLIN;
        ::poll(&p, 1, std::min(slice, 1000));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 5)));
      }
    }
  }
  if (exit_code != nullptr) *exit_code = exit_code_;
  return true;
}

bool Process::Terminate() {
  if (pid_ <= 0 || ended_) return false;
  if (pidfd_ >= 0) return PidfdSendSignal(pidfd_, SIGKILL) == 0;
  return ::kill(pid_, SIGKILL) == 0;
}

void Process::Close() {
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = 0;
  child_ = false;
  ended_ = false;
  exit_code_ = -1;
}

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> list;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return list;
  const uid_t me = ::getuid();
  while (const dirent* entry = ::readdir(dir.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    uid_t uid = 0;
    if (!ProcessUid(static_cast<ProcessId>(pid), &uid) || uid != me) continue;
    ProcessInfo info;
    info.pid = static_cast<ProcessId>(pid);
    std::string comm;
    if (!ReadStat(info.pid, &comm, &info.parent, nullptr)) continue;
    info.exe_path = ExePath(info.pid);
    if (!info.exe_path.empty()) {
      info.exe_name = info.exe_path.substr(info.exe_path.find_last_of('/') + 1);
    } else {
      info.exe_name = comm;  // kernel threads, zombies and processes we may not look into
    }
    list.push_back(std::move(info));
  }
  std::sort(list.begin(), list.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  return list;
}

std::vector<ProcessInfo> FindProcessesByName(const std::string& part) {
  std::vector<ProcessInfo> found;
  for (auto& info : ListProcesses()) {
    if (info.exe_name.find(part) != std::string::npos) found.push_back(std::move(info));
  }
  return found;
}

bool EndProcess(ProcessId pid) {
  if (pid <= 0) return false;
  const int pidfd = PidfdOpen(pid);
  if (pidfd < 0 && errno != ENOSYS) return false;
  bool ok = false;
  if (IsOurs(pid)) ok = pidfd >= 0 ? PidfdSendSignal(pidfd, SIGKILL) == 0 : ::kill(pid, SIGKILL) == 0;
  if (pidfd >= 0) ::close(pidfd);
  return ok;
}

ProcessId CurrentProcessId() { return static_cast<ProcessId>(::getpid()); }

}  // namespace platform
