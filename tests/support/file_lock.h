// An exclusive lock on a file (flock) for tests that run side by side and share one piece
// of work: the first to take the lock does it, the others wait and then find it done.
// Header only.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace test_support {

// The lock on `path` (made where it is missing), held from construction to destruction. It
// waits for another holder at most `wait`; a holder that dies lets go of it.
class FileLock {
 public:
  FileLock(const std::filesystem::path& path, std::chrono::seconds wait) {
    m_Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_Fd < 0) {
      m_Error = path.string() + ": " + std::strerror(errno);
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (::flock(m_Fd, LOCK_EX | LOCK_NB) == 0) return;
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EWOULDBLOCK) {
        Fail(path.string() + ": " + std::strerror(error));
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        Fail(path.string() + ": still held after " + std::to_string(wait.count()) + " s");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~FileLock() {
    if (m_Fd >= 0) ::close(m_Fd);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return m_Fd >= 0; }
  const std::string& Error() const { return m_Error; }

 private:
  void Fail(const std::string& error) {
    m_Error = error;
    ::close(m_Fd);
    m_Fd = -1;
  }

  int m_Fd = -1;
  std::string m_Error;
};

}  // namespace test_support
