// The look of the cloud cover on the built content, from the cloud look probe's fixed views:
// the cover fades out towards the poles instead of stopping where the cloud imagery stops,
// a low, slanted view shows soft clouds rather than a stack of sheets, and the night limb
// seen from a low orbit has no pale rim of clouds. Skipped when no content was built.
#include "tests/support/probe_suite.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class CloudLookTest : public test_support::ProbeSuite<CloudLookTest> {
 public:
  static test_support::TProbeSuiteSpec Spec() {
    return {"cloud-look", "cloud_look_probe", "960 540", "", false};
  }
};

// The cloud imagery stops short of the poles along a ragged line. Cut off there, the cover
// ended within a quarter degree of latitude down every meridian (0.4 degrees on average);
// its caps now run on from the line and fade out over degrees, and the poles stay clear.
TEST_F(CloudLookTest, CoverFadesOutTowardsThePolesWithoutAnEdge) {
  for (const char* pole : {"north", "south"}) {
    SCOPED_TRACE(pole);
    const auto values = Line("cap", pole);
    if (values.empty()) continue;
    EXPECT_GT(values.at("meridians"), 40.0) << "clouds reach the cap on enough meridians\n" << run_.Output;
    EXPECT_GT(values.at("tail"), 1.0) << run_.Output;
    EXPECT_LT(values.at("pole"), 1.5) << run_.Output;
  }
}

// From low over the tropics, looking towards the horizon, each shell's copy of a cloud used
// to stand a few pixels off the next one's: the clouds showed fine parallel steps, a third
// of their brightness at periods under 6.5 pixels against their shapes. Now the copies run
// into one soft edge.
TEST_F(CloudLookTest, SlantedCloudsShowNoStackOfSheets) {
  const auto values = Line("slant", "band");
  if (values.empty()) return;
  EXPECT_GT(values.at("cover"), 0.1) << "clouds in the view\n" << run_.Output;
  EXPECT_LT(values.at("steps"), 0.16) << run_.Output;
}

// Over the night limb seen from a low orbit the shells, seen edge-on against space, could
// gather the night's light into pale streaks (almost two steps of brightness over black);
// the night clouds of the disc still show in the moonlight.
TEST_F(CloudLookTest, NightLimbHasNoPaleRim) {
  const auto values = Line("limb", "night");
  if (values.empty()) return;
  EXPECT_LT(values.at("rim"), 0.9) << run_.Output;
  EXPECT_GT(values.at("inside"), 0.5) << "night clouds are not black holes\n" << run_.Output;
}

}  // namespace
