// Members of a zip archive read one at a time (zip64 too, through the minizip library of
// zlib), without unpacking the rest: the 0 A.D. art comes as one archive of several
// gigabytes of which the pipeline needs a few dozen members.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace content {

class CZipArchive {
 public:
  // Opens the archive; Error() says why when it cannot.
  explicit CZipArchive(const std::string& path);
  ~CZipArchive();
  CZipArchive(const CZipArchive&) = delete;
  CZipArchive& operator=(const CZipArchive&) = delete;

  bool IsOpen() const { return m_Handle != nullptr; }
  const std::string& Path() const { return m_Path; }
  const std::string& Error() const { return m_Error; }

  bool Has(const std::string& member);
  // The unpacked bytes of `member`; false with Error() ("<archive>:<member>: reason") when
  // it is missing, larger than `limit` or does not unpack.
  bool Read(const std::string& member, std::string& bytes, std::size_t limit = std::size_t{256} << 20);

 private:
  std::string m_Path;
  std::string m_Error;
  void* m_Handle = nullptr;
};

// The bytes of `member`; throws std::runtime_error with the archive's reason when it cannot
// be read.
std::string ReadMember(CZipArchive& zip, const std::string& member);
// `path` + `cachedSuffix` when the archive holds that (the compiled form of an art file,
// e.g. ".cached.pmd"), else `path`.
std::string CachedMember(CZipArchive& zip, const std::string& path, const char* cachedSuffix);

}  // namespace content
