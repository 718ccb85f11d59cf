/*
 * Looks up members of a zip archive by name and unpacks one at a time into memory, through one
 * minizip handle held from construction to destruction. Has and Read both move the handle's
 * current member, so Read locates its own member afresh and calls on one object must not overlap.
 * A failed open or read leaves its reason in m_Error, which ReadMember turns into an exception;
 * CachedMember only picks the name for a later read.
 */
#include "content/converters/zip_archive.h"

#include <stdexcept>

#include <minizip/unzip.h>

#include <algorithm>

namespace content {

CZipArchive::CZipArchive(const std::string& path) : m_Path(path) {
  m_Handle = unzOpen64(path.c_str());
  if (m_Handle == nullptr) m_Error = path + ": cannot be opened as a zip archive";
}

CZipArchive::~CZipArchive() {
  if (m_Handle != nullptr) unzClose(static_cast<unzFile>(m_Handle));
}

bool CZipArchive::Has(const std::string& member) {
  return m_Handle != nullptr && unzLocateFile(static_cast<unzFile>(m_Handle), member.c_str(), 1) == UNZ_OK;
}

bool CZipArchive::Read(const std::string& member, std::string& bytes, std::size_t limit) {
  bytes.clear();
  const std::string where = m_Path + ":" + member + ": ";
  if (m_Handle == nullptr) {
    // Keeps the constructor's reason for the failed open.
    m_Error = m_Error.empty() ? where + "the archive is not open" : m_Error;
    return false;
  }
  auto* zip = static_cast<unzFile>(m_Handle);
  if (unzLocateFile(zip, member.c_str(), 1) != UNZ_OK) {
    m_Error = where + "missing from the archive";
    return false;
  }
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    m_Error = where + "its directory entry cannot be read";
    return false;
  }
  // The directory gives this size, so an oversized member is refused before memory is reserved for
  // it.
  if (info.uncompressed_size > limit) {
    m_Error = where + "unpacks to " + std::to_string(info.uncompressed_size) + " bytes, more than " +
              std::to_string(limit);
    return false;
  }
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    m_Error = where + "cannot be opened (an unknown packing method?)";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(info.uncompressed_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Chunks of at most 16 MiB fit the call's unsigned length and int result: 40 MiB goes as 16,
    // 16 and 8.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
    const int got = unzReadCurrentFile(zip, &bytes[done], chunk);
    // Zero is the end of the data and a negative value an error; either leaves `done` short, which
    // is reported below.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  // Closing checks the member's checksum once the whole of it was read.
  const int closed = unzCloseCurrentFile(zip);
  if (done != bytes.size() || closed != UNZ_OK) {
    m_Error = where + (done != bytes.size() ? "cut short after " + std::to_string(done) + " bytes" : "fails its checksum");
    bytes.clear();
    return false;
  }
  return true;
}

std::string ReadMember(CZipArchive& zip, const std::string& member) {
  std::string bytes;
  if (!zip.Read(member, bytes)) throw std::runtime_error(zip.Error());
  return bytes;
}

std::string CachedMember(CZipArchive& zip, const std::string& path, const char* cachedSuffix) {
  return zip.Has(path + cachedSuffix) ? path + cachedSuffix : path;
}

}  // namespace content
