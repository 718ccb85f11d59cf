// Named mutexes and events shared by the processes of one user.
//
// Both live as small files in RuntimeFolder(), guarded by open-file-description locks
// (fcntl F_OFD_*: flock-like locks that belong to an open file and vanish with it, and that can
// be tested without taking them). A process that dies releases everything it held, so a
// crashed owner never blocks the next start.
//
// A mutex exists while a process owns it. An event exists while a process holds it open; its
// state (set or not) and its kind (reset by hand or by a successful wait) are kept in its file,
// so that another process can set, reset and wait for it. Names may hold any characters; they
// are mapped to safe file names and compared exactly (letter case counts).
#pragma once

#include <string>

namespace platform {

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates the mutex owned by this handle. When another handle (of any process) owns it, the
  // result is a handle that does not own it but can wait for it, and `already_existed` is set.
  // An invalid handle (with `error`) when the runtime folder or the file cannot be used.
  static NamedMutex Create(const std::string& name, bool* already_existed, std::string* error = nullptr);

  // True when some process owns the mutex. Never takes it.
  static bool Exists(const std::string& name);
  // The process id of the owner; 0 when nobody owns it.
  static int HolderPid(const std::string& name);

  bool Valid() const { return fd_ >= 0; }
  bool Owned() const { return owned_; }

  // Waits up to `timeout_ms` (negative: without limit) to own the mutex. True when this handle
  // owns it, also when it did already or the last owner died without releasing it.
  bool Wait(int timeout_ms);
  // Gives up ownership; false when this handle did not own it.
  bool Release();
  // Releases and closes the handle.
  void Close();

 private:
  bool TryTake();

  int fd_ = -1;
  bool owned_ = false;
};

class NamedEvent {
 public:
  NamedEvent() = default;
  ~NamedEvent();
  NamedEvent(NamedEvent&& other) noexcept;
  NamedEvent& operator=(NamedEvent&& other) noexcept;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Creates the event, or opens it when a process holds it already (then `already_existed` is
  // set and its kind and state stay as they are). `manual_reset` false: a successful wait resets
  // it. An invalid handle (with `error`) when the runtime folder or the file cannot be used.
  static NamedEvent Create(const std::string& name, bool manual_reset, bool initially_set, bool* already_existed,
                           std::string* error = nullptr);
  // Opens the event when some process holds it; an invalid handle otherwise.
  static NamedEvent Open(const std::string& name);
  // True when some process holds the event open.
  static bool Exists(const std::string& name);

  bool Valid() const { return fd_ >= 0; }

  bool Set();
  bool Reset();
  // Waits up to `timeout_ms` (0: just a test; negative: without limit) for the event to be set.
  // True when it was set; an automatically reset event is reset by this.
  bool Wait(int timeout_ms);
  void Close();

 private:
  int fd_ = -1;
  int inotify_fd_ = -1;
  std::string path_;
};

// The file name that a named object of `kind` ("mutex", "event") uses in the runtime folder.
std::string NamedObjectFileName(const std::string& kind, const std::string& name);

}  // namespace platform
