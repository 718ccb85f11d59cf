// Processes: start one, wait for it, list and end this user's processes.
//
// A process is started from an argument vector, never through a shell, so no argument is ever
// re-read as a command: with posix_spawn, or, for a process that ends with its starter, with
// fork and exec, since only the new process itself can ask for the parent-death signal
// between the two. Listing and ending touch only processes of the user who runs this one.
#pragma once

#include <string>
#include <vector>

namespace platform {

using ProcessId = int;

// What becomes of a started process when the thread that started it ends.
enum class ChildLifetime {
  kIndependent,      // it runs on
  kEndsWithStarter,  // the system sends it SIGTERM, however the starter ended (SIGKILL too)
};

class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts the program file `program` (a path; PATH is not searched) with `args` as its whole
  // argument vector (args[0] is the name it sees; when `args` is empty, `program` is used) in
  // `working_folder` (empty: this process's current folder). The environment is this process's.
  // An invalid handle and `error` when it cannot be started (no such program or folder, ...);
  // `error_number` then receives the system's error number (errno) of the failure.
  // With kEndsWithStarter the system sends the new process SIGTERM when the thread that
  // called Start ends, however it ends (the Linux parent-death signal): a program that waits
  // for it on its main thread takes it along when the program is ended.
  static Process Start(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_folder, std::string* error = nullptr,
                       int* error_number = nullptr, ChildLifetime lifetime = ChildLifetime::kIndependent);
  // A handle of a running process of this user, to wait for it or end it; invalid when there is
  // no such process or it belongs to another user.
  static Process Open(ProcessId pid);

  bool Valid() const { return pid_ > 0; }
  ProcessId Id() const { return pid_; }

  // Waits up to `timeout_ms` (0: just a test; negative: without limit) for the process to end.
  // True when it has ended. For a process started here `exit_code` receives its exit status,
  // or 128 + the signal's number when a signal ended it; for other processes -1.
  bool Wait(int timeout_ms, int* exit_code = nullptr);
  // Ends the process at once (SIGKILL, signal 9). False when it has ended already or cannot be
  // signalled.
  bool Terminate();
  // Forgets the handle; the process runs on. A started process that was never waited for
  // stays a zombie until this process ends.
  void Close();

 private:
  ProcessId pid_ = 0;
  int pidfd_ = -1;
  bool child_ = false;
  bool ended_ = false;
  int exit_code_ = -1;
};

struct ProcessInfo {
  ProcessId pid = 0;
  ProcessId parent = 0;
  std::string exe_name;  // the executable file's name without its folder
  std::string exe_path;  // the executable file's full path; empty when it cannot be read
};

// This user's processes, by ascending id (this process included).
std::vector<ProcessInfo> ListProcesses();
// This user's processes whose executable file name contains `part` (letter case counts).
std::vector<ProcessInfo> FindProcessesByName(const std::string& part);
// Ends a process of this user at once (SIGKILL). False when it is not this user's, has ended
// or cannot be signalled.
bool EndProcess(ProcessId pid);
// This process's id.
ProcessId CurrentProcessId();

}  // namespace platform
