#include "platform/mapped_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads bytes [from, to) of the file into `block` at the same offsets. False (errno set)
// when the file ends before `to`: it was cut short after its size was taken.
bool ReadRange(int fd, unsigned char* block, uint64_t from, uint64_t to) {
  while (from < to) {
    const ssize_t got = ::pread(fd, block + from, static_cast<size_t>(to - from), static_cast<off_t>(from));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) {
      errno = EIO;
      return false;
    }
    from += static_cast<uint64_t>(got);
  }
  return true;
}

// Fills `block` with the first `size` bytes of the file. The block starts as zeros, so
// the holes of a sparse file are skipped (where the file system tells them apart) and
// cost no memory.
bool ReadWhole(int fd, unsigned char* block, uint64_t size) {
  uint64_t at = 0;
  while (at < size) {
    off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      // ENXIO: nothing but a hole up to the end of the file as it is now, which ends
      // before `size` when the file was cut short; other errors: no hole lookup here.
      if (errno == ENXIO) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= size) return true;
        errno = EIO;
        return false;
      }
      return ReadRange(fd, block, at, size);
    }
    if (static_cast<uint64_t>(data) >= size) break;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    const uint64_t end = hole < 0 || static_cast<uint64_t>(hole) > size ? size : static_cast<uint64_t>(hole);
    if (!ReadRange(fd, block, static_cast<uint64_t>(data), end)) return false;
    at = end;
  }
  // A file cut short after the last read still gave its whole old content; one cut short
  // before it ended in a hole that is gone now.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_size) < size) {
    errno = EIO;
    return false;
  }
  return true;
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const std::string& path, unsigned& errorCode) {
  Close();
  errorCode = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    errorCode = static_cast<unsigned>(errno);
    return false;
  }
  m_Fd = fd;
  return true;
}

void ReadOnlyFile::Close() {
  if (m_Fd >= 0) ::close(m_Fd);
  m_Fd = -1;
}

bool ReadOnlyFile::CreateMapping(uint32_t& size) {
  size = 0;
  struct stat st {};
  if (m_Fd < 0 || ::fstat(m_Fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX) return false;
  size = static_cast<uint32_t>(st.st_size);
  return true;
}

// The view is a private copy of the file, not a mapping of it: a mapping ends the process
// with SIGBUS on the first read of a page that another process has cut off the file.
const void* ReadOnlyFile::MapView(uint32_t size) {
  if (m_Fd < 0 || size == 0) return nullptr;
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) return nullptr;
  if (!ReadWhole(m_Fd, static_cast<unsigned char*>(view), size) || ::mprotect(view, size, PROT_READ) != 0) {
    const int error = errno;
    ::munmap(view, size);
    errno = error;
    return nullptr;
  }
  return view;
}

void UnmapView(const void* view, uint64_t size) {
  if (view && size) ::munmap(const_cast<void*>(view), size);
}

}  // namespace platform
