// The shoreline tables of the coast's pipeline over arbitrary numbers: what they accept
// names only segments and points within its lists, and rasterises into a land map and a
// distance field of the asked size. The first bytes choose the bins and the counts (now and
// then a count or a list's length that does not fit); the rest fills the lists.
#include "content/converters/coastlines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class TNumbers {
 public:
  TNumbers(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

  uint8_t Byte() { return m_At < m_Size ? m_Data[m_At++] : 0; }

  int Int() {
    // Mostly small numbers, sometimes any 32-bit one.
    const uint8_t kind = Byte();
    if (kind & 0x80) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
      return static_cast<int>(v);
    }
    return static_cast<int>(static_cast<int16_t>(Byte() | Byte() << 8));
  }

  std::vector<int> List(std::size_t n) {
    std::vector<int> values(n);
    for (int& v : values) v = Int();
    return values;
  }

 private:
  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_At = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TNumbers in(data, size);
  static const int kAcross[] = {2, 4, 6, 8, 10, 12, 18, 20, 24, 30, 36};
  content::TShorelineTables t;
  t.BinsAcross = kAcross[in.Byte() % (sizeof kAcross / sizeof kAcross[0])];
  t.BinsDown = t.BinsAcross / 2;
  t.BinCount = t.BinsAcross * t.BinsDown;
  t.SegmentCount = in.Byte() % 24;
  t.PointCount = in.Byte() % 96;
  const uint8_t faults = in.Byte();
  if (faults & 1) t.BinCount += 1;
  if (faults & 2) t.BinsDown = in.Int();
  if (faults & 4) t.SegmentCount = in.Int();
  const auto length = [](int count) { return count > 0 && count < 4096 ? static_cast<std::size_t>(count) : 0; };
  t.FirstSegment = in.List(length(t.BinCount));
  t.SegmentsInBin = in.List(length(t.BinCount));
  t.NodeLevels = in.List(length(t.BinCount));
  t.SegmentInfo = in.List(length(t.SegmentCount));
  t.FirstPoint = in.List(length(t.SegmentCount));
  t.Xs = in.List(length(t.PointCount) + (faults & 8 ? 1 : 0));
  t.Ys = in.List(length(t.PointCount));

  content::TShorelines shorelines;
  std::string reason;
  if (!content::ShorelinesFromTables(t, shorelines, reason)) {
    if (reason.empty()) std::abort();
    return 0;
  }
  const int bins = shorelines.BinsAcross * shorelines.BinsDown;
  if (static_cast<int>(shorelines.CornerLevels.size()) != bins) std::abort();
  for (const content::TShoreSegment& s : shorelines.Segments) {
    if (s.Bin < 0 || s.Bin >= bins || s.Points.size() < 2 || s.Level == 6) std::abort();
  }
  const content::TImage land = content::RasteriseLand(shorelines, 72, 36);
  const content::TImage field = content::CoastDistanceField(shorelines, 72, 36, 4.0f);
  if (land.Pixels.size() != 72u * 36u * 4u || field.Pixels.size() != land.Pixels.size()) std::abort();
  content::LandUnderField(field, 36, 18);
  return 0;
}
