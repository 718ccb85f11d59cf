/*
 * Works through a zip archive from its end: Open finds the end record, follows it to the central
 * directory and keeps one TZipMember per entry, leaving the packed data unread. Find looks in that
 * list, while ReadStored and Read open the file again by the kept path, so the archive must stay
 * in place and unchanged after Open. WriteZipReplacing feeds the list to a ZipWriter and passes
 * packed bytes through without inflating them.
 */
#include "support/zip_reader.h"

#include "support/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace test_support {
namespace {

// Low byte first, as zip stores its numbers. Going through unsigned char keeps bytes from 0x80 up
// from being sign-extended over the higher bits. The caller makes sure that at + 1 is in range.
uint32_t Get16(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8;
}

uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | Get16(s, at + 2) << 16; }

bool ReadAt(const std::string& path, uint64_t offset, size_t size, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.seekg(static_cast<std::streamoff>(offset));
  out.assign(size, '\0');
  file.read(out.data(), static_cast<std::streamsize>(size));
  return static_cast<size_t>(file.gcount()) == size;
}

bool RawInflate(const std::string& data, size_t size, std::string& out) {
  z_stream zs{};
  // Negative window bits select raw deflate data, since zip members carry no zlib header or
  // trailer.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  out.assign(size, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  // The stream must end after exactly `size` bytes. For size 0 there is no output room, so
  // Z_BUF_ERROR is accepted as well.
  const bool whole = (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && size == 0)) && zs.total_out == size;
  inflateEnd(&zs);
  return whole;
}

}  // namespace

bool ZipReader::Open(const std::string& path) {
  m_Path = path;
  m_Members.clear();
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  // The end record lies within the last 22 bytes plus a comment of at most 65535.
  const uint64_t tail = std::min<uint64_t>(size, 22 + 65535);
  std::string end;
  if (tail < 22 || !ReadAt(path, size - tail, static_cast<size_t>(tail), end)) return false;
  // The scan starts at the last place the 22-byte record fits, which keeps the reads below in
  // range, and steps back over a possible archive comment.
  size_t at = end.size() - 22;
  while (Get32(end, at) != 0x06054b50) {
    if (at == 0) return false;
    --at;
  }
  const uint32_t count = Get16(end, at + 10);
  const uint32_t directorySize = Get32(end, at + 12);
  const uint32_t directoryOffset = Get32(end, at + 16);
  std::string directory;
  // All-ones values mark fields that zip64 moves elsewhere.
  if (count == 0xffff || directoryOffset == 0xffffffffu ||
      !ReadAt(path, directoryOffset, directorySize, directory)) {
    return false;
  }
  size_t p = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (p + 46 > directory.size() || Get32(directory, p) != 0x02014b50) return false;
    TZipMember m;
    m.Method = static_cast<uint16_t>(Get16(directory, p + 10));
    m.Crc = Get32(directory, p + 16);
    m.StoredSize = Get32(directory, p + 20);
    m.Size = Get32(directory, p + 24);
    const uint32_t nameLength = Get16(directory, p + 28);
    const uint32_t extraLength = Get16(directory, p + 30);
    const uint32_t commentLength = Get16(directory, p + 32);
    m.HeaderOffset = Get32(directory, p + 42);
    if (p + 46 + nameLength > directory.size() || m.StoredSize == 0xffffffffu || m.Size == 0xffffffffu) return false;
    m.Name = directory.substr(p + 46, nameLength);
    m_Members.push_back(std::move(m));
    // The next entry follows the name, extra field and comment: a 5-byte name alone moves p by 51.
    p += 46 + nameLength + extraLength + commentLength;
  }
  return true;
}

// The first of several equal names wins. The pointer goes into m_Members, so another Open
// invalidates it.
const TZipMember* ZipReader::Find(const std::string& name) const {
  for (const TZipMember& m : m_Members) {
    if (m.Name == name) return &m;
  }
  return nullptr;
}

bool ZipReader::ReadStored(const TZipMember& member, std::string& data) const {
  std::string header;
  if (!ReadAt(m_Path, member.HeaderOffset, 30, header) || Get32(header, 0) != 0x04034b50) return false;
  // The lengths come from the local header because its extra field may differ from the
  // directory's. With offset 100, a 5-byte name and no extra field, the data starts at 135.
  const uint64_t start = static_cast<uint64_t>(member.HeaderOffset) + 30 + Get16(header, 26) + Get16(header, 28);
  return ReadAt(m_Path, start, member.StoredSize, data);
}

bool ZipReader::Read(const TZipMember& member, std::string& bytes) const {
  std::string data;
  if (!ReadStored(member, data)) return false;
  if (member.Method == 0) {
    bytes = std::move(data);
  } else if (member.Method != 8 || !RawInflate(data, member.Size, bytes)) {
    return false;
  }
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                     static_cast<uInt>(bytes.size()))) == member.Crc;
}

bool WriteZipReplacing(const ZipReader& source, const std::string& target, const std::string& member,
                       const std::string& bytes) {
  // Checked before any output. The target is opened only in Write, after all members are in
  // memory, so a failure up to then leaves an existing target untouched.
  if (source.Find(member) == nullptr) return false;
  ZipWriter writer;
  for (const TZipMember& m : source.Members()) {
    if (m.Name == member) {
      writer.Add(m.Name, bytes, ZipWriter::Method::Deflated);
      continue;
    }
    std::string data;
    if (!source.ReadStored(m, data)) return false;
    writer.AddHeld(m.Name, static_cast<ZipWriter::Method>(m.Method), m.Crc, m.Size, std::move(data));
  }
  return writer.Write(target);
}

}  // namespace test_support
