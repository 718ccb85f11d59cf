/*
 * Loads shorelines stored bin by bin in a netCDF file and turns them into maps of land, of
 * distance to the coast and of water. The reader checks counts and ranges before it hands anything
 * over, and the drawing functions rely on that. Points stay in units relative to their bin until a
 * drawing function places the bin on the map. The distance field takes its sign from the
 * rasterised land and its size from the segments themselves, and the water map is derived from
 * such a field alone.
 */
#include "content/converters/coastlines.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace content {

namespace {

// One side of a bin in the points' units: 0 lies on its west or south edge, 65535 on the opposite
// one.
constexpr double kBinUnits = 65535.0;
// The Antarctic grounding line, an alternative to the ice front.
constexpr int kGroundingLineLevel = 6;

// Owns the open file for its lifetime. The constructor only stores the outcome, so Open has to be
// asked before any Read; copies are barred because each would close the same id.
class TNetCdfFile {
 public:
  explicit TNetCdfFile(const std::string& path) { m_Status = nc_open(path.c_str(), NC_NOWRITE, &m_Id); }
  ~TNetCdfFile() {
    if (m_Status == NC_NOERR) nc_close(m_Id);
  }
  TNetCdfFile(const TNetCdfFile&) = delete;
  TNetCdfFile& operator=(const TNetCdfFile&) = delete;

  bool Open(std::string& reason) const {
    if (m_Status != NC_NOERR) reason = std::string("not a readable netCDF file (") + nc_strerror(m_Status) + ")";
    return m_Status == NC_NOERR;
  }

  // The whole variable as ints, which must hold `count` values (0: any number).
  bool Read(const char* name, std::size_t count, std::vector<int>& values, std::string& reason) const {
    int var = 0;
    if (nc_inq_varid(m_Id, name, &var) != NC_NOERR) return Fail(name, "is missing", reason);
    int dims = 0;
    int dimIds[NC_MAX_VAR_DIMS];
    // The checks run left to right, so the dimension's id is only fetched once the variable is
    // known to have exactly one.
    if (nc_inq_varndims(m_Id, var, &dims) != NC_NOERR || dims != 1 || nc_inq_vardimid(m_Id, var, dimIds) != NC_NOERR) {
      return Fail(name, "is not a list", reason);
    }
    std::size_t length = 0;
    if (nc_inq_dimlen(m_Id, dimIds[0], &length) != NC_NOERR) return Fail(name, "has no length", reason);
    if (count != 0 && length != count) return Fail(name, "has " + std::to_string(length) + " values, not " + std::to_string(count), reason);
    values.assign(length, 0);
    // An empty list succeeds without a read. The library converts the stored number type to int
    // here.
    if (length > 0 && nc_get_var_int(m_Id, var, values.data()) != NC_NOERR) return Fail(name, "cannot be read", reason);
    return true;
  }

  // Scalars are expected as lists of one value; `value` is untouched on failure.
  bool ReadScalar(const char* name, int& value, std::string& reason) const {
    std::vector<int> values;
    if (!Read(name, 1, values, reason)) return false;
    value = values[0];
    return true;
  }

 private:
  static bool Fail(const char* name, const std::string& what, std::string& reason) {
    reason = std::string(name) + " " + what;
    return false;
  }

  int m_Id = -1;
  int m_Status = NC_NOERR;
};

// The bin's place on the map: west longitude (-180..180) and south latitude, in degrees.
struct TBinPlace {
  double West;
  double South;
  double Size;
};

// Bins are numbered eastwards from longitude 0, row by row from the north. With 18 across, each is
// 20 degrees wide: bin 20 is row 1, column 2, so west 40 and south 50, while bin 9 starts at 180
// and is moved to -180.
TBinPlace PlaceOf(const TShorelines& s, int bin) {
  const double size = 360.0 / s.BinsAcross;
  const int row = bin / s.BinsAcross, column = bin % s.BinsAcross;
  double west = column * size;
  if (west >= 180.0) west -= 360.0;
  return {west, 90.0 - (row + 1) * size, size};
}

}  // namespace

// The result is built aside and moved out at the very end, so a failure at any point leaves
// `shorelines` unchanged.
bool ReadShorelines(const std::string& path, TShorelines& shorelines, std::string& reason) {
  TNetCdfFile file(path);
  if (!file.Open(reason)) return false;
  int across = 0, down = 0, binCount = 0, segmentCount = 0, pointCount = 0;
  if (!file.ReadScalar("N_bins_in_360_longitude_range", across, reason) ||
      !file.ReadScalar("N_bins_in_180_degree_latitude_range", down, reason) ||
      !file.ReadScalar("N_bins_in_file", binCount, reason) || !file.ReadScalar("N_segments_in_file", segmentCount, reason) ||
      !file.ReadScalar("N_points_in_file", pointCount, reason)) {
    return false;
  }
  // Bins must be square and a whole number of degrees wide, for instance 36 x 18 bins of 10
  // degrees, 648 in all.
  if (across <= 0 || down <= 0 || across != 2 * down || 360 % across != 0 || binCount != across * down || segmentCount < 0 ||
      pointCount < 0) {
    reason = "the bins (" + std::to_string(across) + " x " + std::to_string(down) + ", " + std::to_string(binCount) +
             ") do not cover the globe";
    return false;
  }
  std::vector<int> firstSegment, segmentsInBin, nodeLevels, segmentInfo, firstPoint, xs, ys;
  if (!file.Read("Id_of_first_segment_in_a_bin", binCount, firstSegment, reason) ||
      !file.Read("N_segments_in_a_bin", binCount, segmentsInBin, reason) ||
      !file.Read("Embedded_node_levels_in_a_bin", binCount, nodeLevels, reason) ||
      !file.Read("Embedded_npts_levels_exit_entry_for_a_segment", segmentCount, segmentInfo, reason) ||
      !file.Read("Id_of_first_point_in_a_segment", segmentCount, firstPoint, reason) ||
      !file.Read("Relative_longitude_from_SW_corner_of_bin", pointCount, xs, reason) ||
      !file.Read("Relative_latitude_from_SW_corner_of_bin", pointCount, ys, reason)) {
    return false;
  }
  TShorelines result;
  result.BinsAcross = across;
  result.BinsDown = down;
  result.CornerLevels.resize(binCount);
  for (int b = 0; b < binCount; ++b) {
    // Four corner levels of three bits, the south-west one first.
    result.CornerLevels[b] = static_cast<uint8_t>((nodeLevels[b] >> 9) & 7);
    const int first = firstSegment[b], n = segmentsInBin[b];
    if (first < 0 || n < 0 || first + n > segmentCount) {
      reason = "bin " + std::to_string(b) + " names segments beyond the file's " + std::to_string(segmentCount);
      return false;
    }
    for (int s = first; s < first + n; ++s) {
      // One number packs the point count from bit 9 upwards and the level in bits 6 to 8: 1600
      // means 3 points at level 1.
      const int points = segmentInfo[s] >> 9, level = (segmentInfo[s] >> 6) & 7;
      // At least two points are required because the drawing code takes a first and a last point
      // and the pieces between them.
      if (points < 2 || firstPoint[s] < 0 || firstPoint[s] + points > pointCount) {
        reason = "segment " + std::to_string(s) + " names points beyond the file's " + std::to_string(pointCount);
        return false;
      }
      // Keeping this line beside the ice front would flip land and water once more in the strip
      // between the two. It is dropped after the checks, so it must still be well formed.
      if (level == kGroundingLineLevel) continue;
      TShoreSegment segment;
      segment.Bin = b;
      segment.Level = level;
      segment.Points.resize(points);
      for (int k = 0; k < points; ++k) {
        // Stored as signed 16-bit numbers of the unsigned bin units.
        segment.Points[k].X = static_cast<uint16_t>(xs[firstPoint[s] + k]);
        segment.Points[k].Y = static_cast<uint16_t>(ys[firstPoint[s] + k]);
      }
      result.Segments.push_back(std::move(segment));
    }
  }
  shorelines = std::move(result);
  return true;
}

// Land is where the level is odd, so only its parity is tracked. Each bin is solved alone, from
// the level of its south-west corner, and paints only the pixels whose centres it holds.
TImage RasteriseLand(const TShorelines& shorelines, int width, int height) {
  TImage land = MakeImage(width, height);
  for (std::size_t i = 0; i < land.Pixels.size(); i += 4) land.Pixels[i + 3] = 255;
  const int bins = shorelines.BinsAcross * shorelines.BinsDown;
  if (bins <= 0) return land;
  std::vector<std::vector<const TShoreSegment*>> segmentsOf(bins);
  for (const TShoreSegment& s : shorelines.Segments) {
    if (s.Bin >= 0 && s.Bin < bins) segmentsOf[s.Bin].push_back(&s);
  }
  std::vector<double> crossings;
  for (int b = 0; b < bins; ++b) {
    const TBinPlace place = PlaceOf(shorelines, b);
    // The pixels whose centres lie in the bin (west and south edges inside).
    const int x0 = static_cast<int>(std::ceil((place.West + 180.0) / 360.0 * width - 0.5));
    const int x1 = static_cast<int>(std::ceil((place.West + place.Size + 180.0) / 360.0 * width - 0.5));
    const int y0 = static_cast<int>(std::ceil((90.0 - place.South - place.Size) / 180.0 * height - 0.5));
    const int y1 = static_cast<int>(std::ceil((90.0 - place.South) / 180.0 * height - 0.5));
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
      const double latitude = 90.0 - (y + 0.5) * 180.0 / height;
      const double row = (latitude - place.South) / place.Size * kBinUnits;
      // From the south-west corner north along the west edge: each shoreline that meets
      // the edge below this row changes the level by one.
      int parity = shorelines.CornerLevels[b] & 1;
      crossings.clear();
      for (const TShoreSegment* s : segmentsOf[b]) {
        for (const TShorePoint& end : {s->Points.front(), s->Points.back()}) {
          // With a corner level of 0 and one end on the west edge at 20000, a row at 30000 starts
          // as land and a row at 10000 as water.
          if (end.X == 0 && end.Y < row) parity ^= 1;
        }
        for (std::size_t k = 0; k + 1 < s->Points.size(); ++k) {
          const TShorePoint a = s->Points[k], c = s->Points[k + 1];
          // A point exactly on the row counts as below it, so a line passing through that point is
          // counted once, not twice. Level pieces are skipped too, which keeps the divisor below
          // from being zero.
          if ((a.Y <= row) == (c.Y <= row)) continue;
          crossings.push_back(a.X + (row - a.Y) * (static_cast<double>(c.X) - a.X) / (static_cast<double>(c.Y) - a.Y));
        }
      }
      // Sorting lets one sweep eastwards count the crossings behind each pixel. From parity 0 with
      // crossings at 10000 and 40000, only the columns between them become land.
      std::sort(crossings.begin(), crossings.end());
      std::size_t passed = 0;
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
        const double longitude = -180.0 + (x + 0.5) * 360.0 / width;
        const double column = (longitude - place.West) / place.Size * kBinUnits;
        while (passed < crossings.size() && crossings[passed] < column) ++passed;
        if (((parity + passed) & 1) != 0) std::memset(land.At(x, y), 255, 3);
      }
    }
  }
  return land;
}

// Distances are in pixels of the output. Grey 128 is the coast, 255 is land at least `band` away
// and 1 is water as far off: with a band of 4, a pixel 2 inland gets 128 + 63.5, rounded to 192.
TImage CoastDistanceField(const TShorelines& shorelines, int width, int height, float band) {
  const TImage land = RasteriseLand(shorelines, width, height);
  band = std::max(band, 0.5f);
  // Squared distances start at the band's limit, so pixels no segment comes near end up at full
  // land or full water. The root is taken once per pixel at the end.
  std::vector<float> nearest(static_cast<std::size_t>(width) * height, band * band);
  const int bins = shorelines.BinsAcross * shorelines.BinsDown;
  // The margin covers the whole band plus one pixel around a piece of shoreline; a smaller one
  // would cut the gradient off early.
  const int reach = static_cast<int>(std::ceil(band)) + 1;
  for (const TShoreSegment& s : shorelines.Segments) {
    if (s.Bin < 0 || s.Bin >= bins) continue;
    const TBinPlace place = PlaceOf(shorelines, s.Bin);
    // Pixel centres lie at whole numbers.
    auto toMap = [&](const TShorePoint& p) {
      const double longitude = place.West + p.X / kBinUnits * place.Size;
      const double latitude = place.South + p.Y / kBinUnits * place.Size;
      // The half pixel matches the centres used for the land: longitude -180 falls at -0.5, the
      // west edge of column 0.
      return std::pair<double, double>{(longitude + 180.0) / 360.0 * width - 0.5, (90.0 - latitude) / 180.0 * height - 0.5};
    };
    for (std::size_t k = 0; k + 1 < s.Points.size(); ++k) {
      const auto [ax, ay] = toMap(s.Points[k]);
      const auto [cx, cy] = toMap(s.Points[k + 1]);
      const double dx = cx - ax, dy = cy - ay, length2 = dx * dx + dy * dy;
      // Columns may run past either side, since they are wrapped below and a coast near 180
      // degrees must reach pixels across the seam. Rows do not wrap and are clipped.
      const int left = static_cast<int>(std::floor(std::min(ax, cx))) - reach;
      const int right = static_cast<int>(std::ceil(std::max(ax, cx))) + reach;
      const int top = std::max(0, static_cast<int>(std::floor(std::min(ay, cy))) - reach);
      const int bottom = std::min(height - 1, static_cast<int>(std::ceil(std::max(ay, cy))) + reach);
      for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
          // The nearest point on the piece, held between its ends. Two equal points have no
          // direction, so the distance is then taken to the first.
          const double t = length2 > 0.0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length2, 0.0, 1.0) : 0.0;
          const double ex = x - (ax + t * dx), ey = y - (ay + t * dy);
          const float d2 = static_cast<float>(ex * ex + ey * ey);
          const int wrapped = ((x % width) + width) % width;
          float& best = nearest[static_cast<std::size_t>(y) * width + wrapped];
          best = std::min(best, d2);
        }
      }
    }
  }
  TImage field = MakeImage(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float d = std::sqrt(nearest[static_cast<std::size_t>(y) * width + x]);
      const float signedDistance = land.At(x, y)[0] != 0 ? d : -d;
      const long v = std::lround(128.0f + std::clamp(signedDistance / band, -1.0f, 1.0f) * 127.0f);
      uint8_t* p = field.At(x, y);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
      p[3] = 255;
    }
  }
  return field;
}

// Gives 255 for water and 0 for land. One field pixel above 128 makes the whole output pixel land,
// so narrow islands survive shrinking; exactly 128 counts as water.
TImage LandUnderField(const TImage& field, int width, int height) {
  TImage water = MakeImage(width, height);
  if (field.Empty()) return water;
  for (int y = 0; y < height; ++y) {
    // The product is taken in 64 bits to avoid overflow. When the output is larger than the field
    // a range could be empty, so it is widened to one row: from 4 rows to 8, y = 0 would otherwise
    // cover 0 to 0 and come out as water.
    const int sy0 = static_cast<int>(static_cast<long long>(y) * field.Height / height);
    const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<long long>(y + 1) * field.Height / height));
    for (int x = 0; x < width; ++x) {
      const int sx0 = static_cast<int>(static_cast<long long>(x) * field.Width / width);
      const int sx1 = std::max(sx0 + 1, static_cast<int>(static_cast<long long>(x + 1) * field.Width / width));
      bool land = false;
      for (int sy = sy0; sy < sy1 && !land; ++sy) {
        for (int sx = sx0; sx < sx1 && !land; ++sx) land = field.At(sx, sy)[0] > 128;
      }
      uint8_t* p = water.At(x, y);
      p[0] = p[1] = p[2] = land ? 0 : 255;
      p[3] = 255;
    }
  }
  return water;
}

}  // namespace content
