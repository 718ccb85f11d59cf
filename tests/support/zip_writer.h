// Builds small zip archives for tests: add files (name, bytes), then write the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class ZipWriter {
 public:
  enum class Method : uint16_t { Stored = 0, Deflated = 8 };

  // Adds a file; `name` uses "/" between folders. Deflated entries are compressed with zlib.
  void Add(const std::string& name, const std::string& bytes, Method method = Method::Deflated);
  // Adds a file as another archive holds it: `data` already packed by `method`, `crc` and
  // `size` those of the unpacked bytes.
  void AddHeld(const std::string& name, Method method, uint32_t crc, uint32_t size, std::string data);

  // The whole archive.
  std::string Bytes() const;

  // Writes the archive to `path`; false when the file cannot be written.
  bool Write(const std::string& path) const;

 private:
  struct Entry {
    std::string name;
    uint16_t method;
    uint32_t crc;
    uint32_t size;
    std::string data;  // as stored in the archive
  };
  std::vector<Entry> m_Entries;
};

}  // namespace test_support
