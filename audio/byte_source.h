// Where a stream's encoded bytes come from: memory, a file, or the caller's procedures.
#pragma once

#include "audio/bass_interface.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace audio {

// Random-access reading of one stream's bytes. Not thread-safe: one user at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes at the current offset; returns how many were read
  // (0 at the end or on error).
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
  // Moves to `offset` (0..Length()); false when that is not possible.
  virtual bool Seek(std::uint64_t offset) = 0;
  virtual std::uint64_t Tell() const = 0;
  virtual std::uint64_t Length() const = 0;
};

// Bytes owned by the caller, which keeps them alive as long as the source.
class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, std::uint64_t size);
  std::size_t Read(void* buffer, std::size_t size) override;
  bool Seek(std::uint64_t offset) override;
  std::uint64_t Tell() const override { return position_; }
  std::uint64_t Length() const override { return size_; }

 private:
  const unsigned char* data_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

// A section of a disk file: `length` bytes from `offset` (length 0: to the end).
class FileSource : public ByteSource {
 public:
  // nullptr when the file cannot be opened or the section lies outside it.
  static std::unique_ptr<FileSource> Open(const std::string& path, std::uint64_t offset,
                                          std::uint64_t length);
  ~FileSource() override;
  std::size_t Read(void* buffer, std::size_t size) override;
  bool Seek(std::uint64_t offset) override;
  std::uint64_t Tell() const override { return position_; }
  std::uint64_t Length() const override { return length_; }

 private:
  FileSource(std::FILE* file, std::uint64_t offset, std::uint64_t length);
  std::FILE* file_;
  std::uint64_t offset_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
};

// The caller's file procedures; the close procedure runs when the source is destroyed.
class UserSource : public ByteSource {
 public:
  UserSource(const AudioFileProcs& procs, void* user);
  ~UserSource() override;
  UserSource(const UserSource&) = delete;
  UserSource& operator=(const UserSource&) = delete;
  std::size_t Read(void* buffer, std::size_t size) override;
  bool Seek(std::uint64_t offset) override;
  std::uint64_t Tell() const override { return position_; }
  std::uint64_t Length() const override { return length_; }

 private:
  AudioFileProcs procs_;
  void* user_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
};

}  // namespace audio
