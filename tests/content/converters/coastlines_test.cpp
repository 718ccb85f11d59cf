// The coastlines of the binned shoreline files: read from netCDF, rasterised into land and
// into the coast's signed distance field that the globe draws its coast from up close.
#include "content/converters/coastlines.h"

#include <netcdf.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace content;

namespace {

// A binned file of 2 x 1 bins of 180 degrees: bin 0 covers 0..180 E, bin 1 180..360 E
// (-180..0). Bin 0 holds a closed square island from 45 to 135 E and -45 to 45 N; bin 1 is
// cut by a coast from its south edge to its north edge at 225 E (-135), land west of it,
// where its south-west corner lies.
struct TBinnedFile {
  std::string Path;
  explicit TBinnedFile(bool damaged = false) {
    Path = (std::filesystem::temp_directory_path() / ("orbiqua-coastlines-" + std::to_string(::getpid()) + ".nc")).string();
    int id = 0;
    EXPECT_EQ(nc_create(Path.c_str(), NC_CLOBBER, &id), NC_NOERR);
    int scalar = 0, bins = 0, segments = 0, points = 0;
    nc_def_dim(id, "Dimension_of_scalar", 1, &scalar);
    nc_def_dim(id, "Dimension_of_bin_arrays", 2, &bins);
    nc_def_dim(id, "Dimension_of_segment_arrays", 2, &segments);
    nc_def_dim(id, "Dimension_of_point_arrays", damaged ? 3 : 7, &points);
    auto scalarVar = [&](const char* name) {
      int v = 0;
      nc_def_var(id, name, NC_INT, 1, &scalar, &v);
      return v;
    };
    const int across = scalarVar("N_bins_in_360_longitude_range"), down = scalarVar("N_bins_in_180_degree_latitude_range"),
              binCount = scalarVar("N_bins_in_file"), segmentCount = scalarVar("N_segments_in_file"),
              pointCount = scalarVar("N_points_in_file");
    int firstSegment = 0, segmentsInBin = 0, nodes = 0, info = 0, firstPoint = 0, xs = 0, ys = 0;
    nc_def_var(id, "Id_of_first_segment_in_a_bin", NC_INT, 1, &bins, &firstSegment);
    nc_def_var(id, "N_segments_in_a_bin", NC_SHORT, 1, &bins, &segmentsInBin);
    nc_def_var(id, "Embedded_node_levels_in_a_bin", NC_SHORT, 1, &bins, &nodes);
    nc_def_var(id, "Embedded_npts_levels_exit_entry_for_a_segment", NC_INT, 1, &segments, &info);
    nc_def_var(id, "Id_of_first_point_in_a_segment", NC_INT, 1, &segments, &firstPoint);
    nc_def_var(id, "Relative_longitude_from_SW_corner_of_bin", NC_SHORT, 1, &points, &xs);
    nc_def_var(id, "Relative_latitude_from_SW_corner_of_bin", NC_SHORT, 1, &points, &ys);
    nc_enddef(id);
    const int two = 2, one = 1, seven = damaged ? 3 : 7;
    nc_put_var_int(id, across, &two);
    nc_put_var_int(id, down, &one);
    nc_put_var_int(id, binCount, &two);
    nc_put_var_int(id, segmentCount, &two);
    nc_put_var_int(id, pointCount, &seven);
    const int first[2] = {0, 1};
    const short inBin[2] = {1, 1};
    // Bin 0: all corners sea; bin 1: the south-west corner (first of four) land.
    const short levels[2] = {0, static_cast<short>((1 << 9) | (0 << 6) | (0 << 3) | 1)};
    nc_put_var_int(id, firstSegment, first);
    nc_put_var_short(id, segmentsInBin, inBin);
    nc_put_var_short(id, nodes, levels);
    const int segmentInfo[2] = {(5 << 9) | (1 << 6) | (4 << 3) | 4, (2 << 9) | (1 << 6) | (2 << 3) | 0};
    const int firstPoints[2] = {0, 5};
    nc_put_var_int(id, info, segmentInfo);
    nc_put_var_int(id, firstPoint, firstPoints);
    if (!damaged) {
      // Unsigned bin units stored in signed shorts: 16384 = a quarter, 49151 = three quarters.
      const short x[7] = {16384, static_cast<short>(49151), static_cast<short>(49151), 16384, 16384, 16384, 16384};
      const short y[7] = {16384, 16384, static_cast<short>(49151), static_cast<short>(49151), 16384, 0, -1};
      nc_put_var_short(id, xs, x);
      nc_put_var_short(id, ys, y);
    } else {
      const short none[3] = {0, 0, 0};
      nc_put_var_short(id, xs, none);
      nc_put_var_short(id, ys, none);
    }
    nc_close(id);
  }
  ~TBinnedFile() { std::filesystem::remove(Path); }
};

int At(const TImage& image, double latitude, double longitude) {
  const int x = static_cast<int>((longitude + 180.0) / 360.0 * image.Width);
  const int y = static_cast<int>((90.0 - latitude) / 180.0 * image.Height);
  return image.At(x, y)[0];
}

}  // namespace

TEST(CoastlinesTest, ReadsTheBinsAndTheirSegments) {
  TBinnedFile file;
  TShorelines shorelines;
  std::string reason;
  ASSERT_TRUE(ReadShorelines(file.Path, shorelines, reason)) << reason;
  EXPECT_EQ(shorelines.BinsAcross, 2);
  EXPECT_EQ(shorelines.BinsDown, 1);
  ASSERT_EQ(shorelines.CornerLevels.size(), 2u);
  EXPECT_EQ(shorelines.CornerLevels[0], 0);
  EXPECT_EQ(shorelines.CornerLevels[1], 1);
  ASSERT_EQ(shorelines.Segments.size(), 2u);
  EXPECT_EQ(shorelines.Segments[0].Points.size(), 5u);
  EXPECT_EQ(shorelines.Segments[0].Points[1].X, 49151);
  EXPECT_EQ(shorelines.Segments[1].Points[1].Y, 65535);
}

// A closed island is land inside and sea around it; a coast crossing a bin keeps the
// corner's land on its west side and sea east of it; the field is 128 on the coast, rising
// inland and falling out to sea, and held beyond its band.
TEST(CoastlinesTest, RasterisesLandAndASignedDistanceOfTheCoast) {
  TBinnedFile file;
  TShorelines shorelines;
  std::string reason;
  ASSERT_TRUE(ReadShorelines(file.Path, shorelines, reason)) << reason;
  const TImage land = RasteriseLand(shorelines, 360, 180);
  struct TCase {
    double latitude, longitude;
    int land;
  } cases[] = {{0, 90, 255}, {40, 130, 255}, {60, 90, 0}, {0, 20, 0}, {0, 170, 0},
               {0, -170, 255}, {30, -150, 255}, {0, -120, 0}, {-30, -10, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.latitude) + ", " + std::to_string(c.longitude));
    EXPECT_EQ(At(land, c.latitude, c.longitude), c.land);
  }
  const float band = 4.0f;
  const TImage field = CoastDistanceField(shorelines, 360, 180, band);
  // The island's coast runs along 45 E: pixel centres half a degree inside and outside.
  const int inside = field.At(225 + 1, 90)[0], outside = field.At(225 - 2, 90)[0];
  EXPECT_GT(inside, 128);
  EXPECT_LT(outside, 128);
  EXPECT_NEAR(inside, 128 + 1.5 / band * 127, 2);
  EXPECT_NEAR(outside, 128 - 1.5 / band * 127, 2);
  EXPECT_EQ(At(field, 0, 90), 255);
  EXPECT_EQ(At(field, 0, 170), 1);
  // Land under the field: a coarser map keeps every piece of land of the field.
  const TImage under = LandUnderField(field, 90, 45);
  EXPECT_EQ(At(under, 0, 90), 0);
  EXPECT_EQ(At(under, 0, 170), 255);
}

TEST(CoastlinesTest, RefusesFilesThatAreNotBinnedShorelines) {
  TShorelines shorelines;
  std::string reason;
  const std::string missing = (std::filesystem::temp_directory_path() / "orbiqua-no-such-coastlines.nc").string();
  EXPECT_FALSE(ReadShorelines(missing, shorelines, reason));
  EXPECT_NE(reason.find("netCDF"), std::string::npos) << reason;
  TBinnedFile damaged(true);
  EXPECT_FALSE(ReadShorelines(damaged.Path, shorelines, reason));
  EXPECT_NE(reason.find("points beyond"), std::string::npos) << reason;
}
