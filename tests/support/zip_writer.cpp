/*
 * Collects entries in memory, already packed, and lays them out as a zip archive on request. Add
 * packs and measures plain bytes, while AddHeld takes over packed ones with their figures; both
 * append to the same list, whose order becomes the archive's order. Bytes builds the whole archive
 * from that list on each call, and Write puts the result in a file. The fixed timestamps keep the
 * output independent of when it is built.
 */
#include "support/zip_writer.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>
#include <utility>

namespace test_support {
namespace {

// Low byte first; Put32 builds on this, so 0x04034b50 comes out as the bytes 50 4b 03 04.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

std::string RawDeflate(const std::string& bytes) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete;
  // the unused rest is cut off afterwards.
  std::string out(deflateBound(&zs, bytes.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // Released before the result is tested, so that the throw does not leak the zlib state.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

constexpr uint16_t kVersion = 20;
constexpr uint16_t kDosTime = 0;                        // 00:00:00
// Month and day count from 1, so an all-zero date would not be valid; this one comes to 33.
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01

}  // namespace

void ZipWriter::Add(const std::string& name, const std::string& bytes, Method method) {
  Entry e;
  e.name = name;
  e.method = static_cast<uint16_t>(method);
  e.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                      static_cast<uInt>(bytes.size())));
  e.size = static_cast<uint32_t>(bytes.size());
  e.data = method == Method::Deflated ? RawDeflate(bytes) : bytes;
  m_Entries.push_back(std::move(e));
}

// The figures go into the headers as given; a wrong crc shows only when the member is read back.
void ZipWriter::AddHeld(const std::string& name, Method method, uint32_t crc, uint32_t size, std::string data) {
  m_Entries.push_back(Entry{name, static_cast<uint16_t>(method), crc, size, std::move(data)});
}

std::string ZipWriter::Bytes() const {
  std::string out;
  std::string central;
  for (const Entry& e : m_Entries) {
    // Taken before the local header is appended, because the directory must point at the header's
    // first byte. After a first entry with a 1-byte name and 3 stored bytes, the next offset is 30
    // + 1 + 3 = 34.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, kVersion);
    Put16(out, 0);  // flags
    Put16(out, e.method);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, e.crc);
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put32(out, e.size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);  // extra field
    out += e.name;
    out += e.data;

    // The directory grows in its own string, since it has to follow the last member's data.
    Put32(central, 0x02014b50);
    Put16(central, kVersion);  // made by
    Put16(central, kVersion);  // needed
    Put16(central, 0);
    Put16(central, e.method);
    Put16(central, kDosTime);
    Put16(central, kDosDate);
    Put32(central, e.crc);
    Put32(central, static_cast<uint32_t>(e.data.size()));
    Put32(central, e.size);
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, 0);  // extra field
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, offset);
    central += e.name;
  }
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // Written twice: the entries on this disk and in total, equal for a single-disk archive.
  Put16(out, static_cast<uint32_t>(m_Entries.size()));
  Put16(out, static_cast<uint32_t>(m_Entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);  // comment
  return out;
}

bool ZipWriter::Write(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = Bytes();
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends here as false, since writing to a failed stream does nothing.
  return static_cast<bool>(file);
}

}  // namespace test_support
