/*
 * Reads a stream's encoded bytes through one random-access interface, whether they lie in the
 * caller's memory, in a section of a disk file or behind the caller's procedures. Each source
 * tracks its own offset, which Read advances by what was really delivered and Seek changes only on
 * success. The decoder's callbacks drive these methods, and destroying a source closes its file or
 * calls the close procedure, if it has one.
 */
#include "audio/byte_source.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace audio {

// Null data gives size 0, so Read finds nothing left and never copies from the null pointer.
MemorySource::MemorySource(const void* data, std::uint64_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(data == nullptr ? 0 : size) {}

std::size_t MemorySource::Read(void* buffer, std::size_t size) {
  const std::uint64_t left = size_ - position_;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
  if (n > 0) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  return n;
}

bool MemorySource::Seek(std::uint64_t offset) {
  // Seeking to the end itself is allowed; refusing anything beyond it keeps position_ within
  // size_, so the subtraction in Read cannot wrap.
  if (offset > size_) return false;
  position_ = offset;
  return true;
}

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, std::uint64_t offset,
                                             std::uint64_t length) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  struct stat st {};
  // The section is cut from a known size, so only regular files pass. An offset equal to the size
  // is accepted and gives an empty source.
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      offset > static_cast<std::uint64_t>(st.st_size)) {
    std::fclose(file);
    return nullptr;
  }
  const std::uint64_t available = static_cast<std::uint64_t>(st.st_size) - offset;
  // With a 1000-byte file and offset 900, a length of 0 or of 500 becomes 100.
  if (length == 0 || length > available) length = available;
  return std::unique_ptr<FileSource>(new FileSource(file, offset, length));
}

FileSource::FileSource(std::FILE* file, std::uint64_t offset, std::uint64_t length)
    : file_(file), offset_(offset), length_(length) {
  Seek(0);
}

FileSource::~FileSource() { std::fclose(file_); }

std::size_t FileSource::Read(void* buffer, std::size_t size) {
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, length_ - position_));
  if (n == 0) return 0;
  const std::size_t got = std::fread(buffer, 1, n, file_);
  position_ += got;
  return got;
}

bool FileSource::Seek(std::uint64_t offset) {
  if (offset > length_) return false;
  const std::uint64_t at = offset_ + offset;
  if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  if (fseeko(file_, static_cast<off_t>(at), SEEK_SET) != 0) return false;
  position_ = offset;
  return true;
}

UserSource::UserSource(const AudioFileProcs& procs, void* user)
    : procs_(procs), user_(user), length_(procs.length ? procs.length(user) : 0) {}

UserSource::~UserSource() {
  if (procs_.close) procs_.close(user_);
}

std::size_t UserSource::Read(void* buffer, std::size_t size) {
  if (!procs_.read || size == 0) return 0;
  // The cap is 0xFFFFFFFE, so that a full read can never equal the failure value 0xFFFFFFFF.
  const std::uint32_t ask = static_cast<std::uint32_t>(
      std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max() - 1));
  const std::uint32_t got = procs_.read(buffer, ask, user_);
  if (got == 0xFFFFFFFFu) return 0;  // the end, or a failed read
  const std::size_t n = std::min<std::size_t>(got, ask);  // never trust more than was asked
  position_ += n;
  return n;
}

bool UserSource::Seek(std::uint64_t offset) {
  if (!procs_.seek || offset > length_) return false;
  if (procs_.seek(offset, user_) == 0) return false;
  position_ = offset;
  return true;
}

}  // namespace audio
