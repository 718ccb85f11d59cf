// A whole file as one read-only block of bytes: a view of the file (platform/mapped_file.h:
// a private copy, so that a file truncated by another process cannot end this one) when the
// name resolves to a file on disk, otherwise copied out of the engine's resource groups.
#pragma once

#include "platform/mapped_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TFile {
 public:
  enum EStorage { Heap, Mapped };

  // Reads the file; never throws. On any failure Data is null and Size 0 and the reason is
  // in the log (a standard exception's text only when logErrors is true).
  TFile(const std::string& name, bool logErrors);
  ~TFile();

  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  const uint8_t* Data = nullptr;
  uint64_t Size = 0;
  EStorage Storage = Heap;
  platform::ReadOnlyFile FileHandle;  // the open file of a mapped block

  // Fills a heap block from the engine's resource groups.
  void ReadFromResources(const std::string& name);
  // Takes a read-only view of the file at `path`.
  void MapFromDisk(const std::string& path);
  // Lets go of the bytes before the end of the object's life: Data is null and Size 0.
  void Release();
};

// The disk path of `name`: a name with ":" or a leading "/" unchanged; a resource held by a
// plain-folder location as "<folder>/<name>" (or the name alone for an empty folder text);
// otherwise empty.
std::string GetDiskPath(const std::string& name);

// Reads a string stored as a little-endian u32 length, the bytes, and zero to three padding
// bytes up to the next four-byte boundary. `end` is one past the last readable byte.
// Returns the bytes consumed (4 + length + padding), or 0 when the length, the bytes or the
// padding would run past `end` (then `out` is cleared).
size_t ReadPaddedString(std::string& out, const uint8_t* p, const uint8_t* end);
