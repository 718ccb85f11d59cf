// Reads zip archives for tests (the resource archives as the build packs them: stored or
// deflated members, no zip64) and writes a copy of one with a member's bytes replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct TZipMember {
  std::string Name;
  uint16_t Method = 0;  // 0 stored, 8 deflated
  uint32_t Crc = 0;
  uint32_t StoredSize = 0;  // as held in the archive
  uint32_t Size = 0;        // unpacked
  uint32_t HeaderOffset = 0;
};

class ZipReader {
 public:
  // Reads the archive's directory; false when the file cannot be read or is no archive
  // this reader understands.
  bool Open(const std::string& path);

  const std::string& Path() const { return m_Path; }
  const std::vector<TZipMember>& Members() const { return m_Members; }
  // The member of that name, or null.
  const TZipMember* Find(const std::string& name) const;

  // The member's bytes as held in the archive (compressed for a deflated member).
  bool ReadStored(const TZipMember& member, std::string& data) const;
  // The member's bytes, unpacked; false when they cannot be read or do not check out.
  bool Read(const TZipMember& member, std::string& bytes) const;

 private:
  std::string m_Path;
  std::vector<TZipMember> m_Members;
};

// Writes the archive `target`: the members of `source` in their order, the one named
// `member` holding `bytes` (deflated) in place of its own, every other copied as it is
// held. False when `source` has no such member or a file cannot be read or written.
bool WriteZipReplacing(const ZipReader& source, const std::string& target, const std::string& member,
                       const std::string& bytes);

}  // namespace test_support
