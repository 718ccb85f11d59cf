// The polar caps of the cloud map: where the imagery's edge lies, and the fill beyond it.
#include "content/converters/cloud_caps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace content;

namespace {

// A map of two pixels a degree (720 x 360) with clouds in the alpha channel (200, in a
// pattern with clear gaps) from 72 S to 80 N, cut off on those lines as the imagery is.
// Between longitudes 0 and 40 E the northern clouds end at 66 N: clear sky up to the line.
// Red, green and blue are 255.
class CloudCapsTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 720, kHeight = 360;
  static int Row(double latitude) { return static_cast<int>((90.0 - latitude) * 2.0); }
  static int Column(double longitude) { return static_cast<int>((longitude + 180.0) * 2.0); }

  void SetUp() override {
    map_ = MakeImage(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = map_.At(x, y);
        p[0] = p[1] = p[2] = 255;
        const bool gap = x >= Column(0.0) && x < Column(40.0) && y < Row(66.0);
        const bool cloudy = y >= Row(80.0) && y < Row(-72.0) && !gap && (x / 7 + y / 5) % 3 != 0;
        p[3] = cloudy ? 200 : 0;
      }
    }
    original_ = map_;
  }
  double RowMean(const TImage& map, int y) const {
    double sum = 0.0;
    for (int x = 0; x < kWidth; ++x) sum += map.At(x, y)[3];
    return sum / kWidth;
  }

  TImage map_, original_;
};

TEST_F(CloudCapsTest, EdgeFollowsTheImageryNotTheClearSkyShortOfIt) {
  const std::vector<int> north = CloudImageryEdge(map_, 3, true);
  const std::vector<int> south = CloudImageryEdge(map_, 3, false);
  ASSERT_EQ(north.size(), static_cast<size_t>(kWidth));
  ASSERT_EQ(south.size(), static_cast<size_t>(kWidth));
  for (int x = 0; x < kWidth; ++x) {
    SCOPED_TRACE(x);
    // Rows from the pole: 80 N is 20 rows down, 72 S 36 rows up.
    if (x < Column(-20.0) || x > Column(60.0)) {
      EXPECT_NEAR(north[x], 20, 1);
    }
    // The clear sky of the gap ends 14 degrees short of the line: no further than four
    // degrees short counts as the imagery's end.
    EXPECT_LE(north[x], 20 + 8);
    EXPECT_NEAR(south[x], 36, 1);
    // The line runs smoothly from one column to the next.
    EXPECT_LE(std::abs(north[x] - north[(x + 1) % kWidth]), 1);
  }
}

TEST_F(CloudCapsTest, CapsFadeOutFromTheEdgeAndThePolesStayClear) {
  FillPolarCloudCaps(map_, 3, 85.0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // Red, green and blue are left alone.
      ASSERT_EQ(map_.At(x, y)[0], 255);
      // Within 5 degrees of either pole nothing is left.
      if (y < Row(85.0) || y >= Row(-85.0)) {
        ASSERT_EQ(map_.At(x, y)[3], 0);
      }
      // Eight degrees short of the line, and further, the imagery stays as it was.
      if (y >= Row(72.0) && y < Row(-64.0)) {
        ASSERT_EQ(map_.At(x, y)[3], original_.At(x, y)[3]);
      }
    }
  }
  // Beyond each edge the cover runs on and thins out row by row (half a degree) rather than
  // stopping: no row loses more than a sixth of the cover just short of the edge, where the
  // imagery itself drops to nothing from one row to the next.
  const double northLevel = RowMean(original_, Row(79.0));
  ASSERT_GT(northLevel, 50.0);
  EXPECT_EQ(RowMean(original_, Row(80.0) - 1), 0.0);
  EXPECT_GT(RowMean(map_, Row(81.0)), 0.25 * northLevel);
  for (int y = Row(85.0); y < Row(78.0); ++y) {
    EXPECT_LE(RowMean(map_, y + 1) - RowMean(map_, y), northLevel / 6.0) << y;
  }
  const double southLevel = RowMean(original_, Row(-71.0));
  EXPECT_GT(RowMean(map_, Row(-74.0)), 0.25 * southLevel);
  for (int y = Row(-70.0); y < Row(-85.0); ++y) {
    EXPECT_LE(RowMean(map_, y) - RowMean(map_, y + 1), southLevel / 6.0) << y;
  }
  // The clear sky in the middle of the gap gets no clouds of its neighbours'.
  for (int y = Row(76.0); y < Row(66.0); ++y) {
    for (int x = Column(15.0); x < Column(25.0); ++x) EXPECT_EQ(map_.At(x, y)[3], 0) << x << "," << y;
  }
}

TEST_F(CloudCapsTest, EmptyOrClearMapsAreLeftAlone) {
  TImage empty;
  FillPolarCloudCaps(empty, 3);
  EXPECT_TRUE(empty.Empty());
  TImage clear = MakeImage(kWidth, kHeight);
  FillPolarCloudCaps(clear, 3);
  for (int y = 0; y < kHeight; ++y) EXPECT_EQ(RowMean(clear, y), 0.0) << y;
  // A channel that is not one leaves the map as it is.
  FillPolarCloudCaps(map_, 4);
  EXPECT_EQ(map_.Pixels, original_.Pixels);
}

}  // namespace
