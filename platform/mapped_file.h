// Whole files as read-only views: open a file, take a view of all of it, release both.
// A view is a private copy of the file's bytes read at MapView, not a mapping of the file:
// another process that truncates or rewrites the file afterwards changes nothing in it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An open file for reading. `Open` succeeds only for a file that exists; on failure it
// returns false and sets `errorCode` to the system's error number (ENOENT for a missing
// file).
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool Open(const std::string& path, unsigned& errorCode);
  void Close();
  bool IsOpen() const { return m_Fd >= 0; }

  // Prepares a read-only mapping of the whole file. Fails for anything but a regular file of
  // 1 to 4 GiB - 1 bytes (an empty file cannot be mapped); on success `size` is its size.
  bool CreateMapping(uint32_t& size);

  // A read-only view of the first `size` bytes, read now; null on failure (errno EIO
  // when the file has become shorter than `size`). Release it with UnmapView.
  const void* MapView(uint32_t size);

 private:
  int m_Fd = -1;
};

void UnmapView(const void* view, uint64_t size);

}  // namespace platform
