// The reefs' mask, which the ocean samples on its own latitude-longitude map to draw the
// shallow clear water over the corals.
#include "content/converters/corals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace content;

namespace {

// The mask's level at a place (the texel that holds it).
int LevelAt(const TImage& mask, double latitude, double longitude) {
  const int x = std::clamp(static_cast<int>((longitude + 180.0) / 360.0 * mask.Width), 0, mask.Width - 1);
  const int y = std::clamp(static_cast<int>((90.0 - latitude) / 180.0 * mask.Height), 0, mask.Height - 1);
  return mask.At(x, y)[0];
}

}  // namespace

// Full over each reef, easing off beyond its radius, nothing in the open ocean or on the
// other side of the globe; grey and opaque.
TEST(ReefMaskTest, MarksEveryReefWithASoftEdgeAndNothingElse) {
  const TImage mask = MakeReefMask(4096, 2048);
  ASSERT_EQ(mask.Width, 4096);
  ASSERT_EQ(mask.Height, 2048);
  for (const TReef& reef : Reefs()) {
    SCOPED_TRACE(reef.place);
    EXPECT_EQ(LevelAt(mask, reef.latitude, reef.longitude), 255);
    // Halfway out through the falloff, due north: some, not all.
    const double halfway = reef.radiusKm * (1.0 + kReefFalloff) / 2.0 / 111.195;
    const int edge = LevelAt(mask, reef.latitude + halfway, reef.longitude);
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    // Well beyond the falloff (no other reef lies that near this direction's end).
    EXPECT_EQ(LevelAt(mask, -reef.latitude - 40.0, reef.longitude > 0 ? reef.longitude - 180.0 : reef.longitude + 180.0), 0);
  }
  const struct {
    const char* place;
    double latitude, longitude;
  } open[] = {{"mid-Pacific", 0.0, -150.0}, {"Atlantic", 30.0, -40.0}, {"north pole", 89.9, 0.0}, {"date line", -5.0, 180.0}};
  for (const auto& o : open) EXPECT_EQ(LevelAt(mask, o.latitude, o.longitude), 0) << o.place;
  for (int y = 0; y < mask.Height; y += 97) {
    for (int x = 0; x < mask.Width; x += 89) {
      const uint8_t* p = mask.At(x, y);
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[3] == 255) << x << ", " << y;
    }
  }
}
