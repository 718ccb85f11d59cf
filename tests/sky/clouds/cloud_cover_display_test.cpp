// The cloud cover on the built content, from the cloud probe's fixed views: nothing at the
// poles where the cloud map holds no clouds (and no spot of the maps' average there), the
// sky seen from the ground at night no brighter for its clouds, clouds that darken with
// the ground across the terminator, and no cloud from the globe's far side over the sunlit
// sea. Skipped when no content was built.
#include "tests/support/probe_suite.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class CloudCoverTest : public test_support::ProbeSuite<CloudCoverTest> {
 public:
  static test_support::TProbeSuiteSpec Spec() {
    return {"cloud-cover", "cloud_probe", "480 300", "", false};
  }
};

// The cloud map holds no clouds near the poles: seen from above, the clouds add nothing
// there (the smallest mipmap levels, the average of the whole map, would show as a
// disc), while farther out in the north they do. Neither the sea at the north pole nor
// the ice at the south pole shows such a spot of its own maps.
TEST_F(CloudCoverTest, PolesShowNeitherCloudsNorASpot) {
  for (const char* pole : {"north", "south"}) {
    SCOPED_TRACE(pole);
    const auto values = Line("pole", pole);
    if (values.empty()) continue;
    EXPECT_LT(values.at("added"), 1.5) << run_.Output;
    EXPECT_LT(values.at("spot"), 6.0) << run_.Output;
  }
  const auto north = Line("pole", "north");
  if (north.empty()) return;
  EXPECT_GT(north.at("around"), 5.0) << "clouds 12 to 20 degrees from the north pole\n" << run_.Output;
}

// Seen from just above the ground at midnight, the clouds' underside is no brighter than
// the starry sky it hides.
TEST_F(CloudCoverTest, CloudsAtNightDoNotLightTheSky) {
  const auto values = Line("underside", "ground");
  if (values.empty()) return;
  EXPECT_LT(values.at("luma"), values.at("clear") + 1.0) << run_.Output;
  EXPECT_LT(values.at("g"), 1.0) << "no green cast\n" << run_.Output;
}

// Across the terminator the clouds darken with the ground: at the line itself they add
// a fraction of their day brightness, past it no more than the faint moonlight that shows
// the night ground.
TEST_F(CloudCoverTest, CloudsDarkenAcrossTheTerminator) {
  const auto values = Line("bands", "terminator");
  if (values.empty()) return;
  EXPECT_GT(values.at("day"), 30.0) << run_.Output;
  EXPECT_LT(values.at("dusk"), 0.25 * values.at("day")) << run_.Output;
  EXPECT_LT(values.at("edge"), 0.1 * values.at("day")) << run_.Output;
  EXPECT_LT(values.at("night"), 0.05 * values.at("day")) << run_.Output;
  // ... but they are not black holes in the moonlit sea either.
  EXPECT_GT(values.at("night"), 0.5) << run_.Output;
}

// Over the sunlit western Pacific the clouds brighten the sea or cover its glint; none
// darken it in patches, as the cover on the globe's far side did where the open sea left
// it unhidden.
TEST_F(CloudCoverTest, NoCloudFromTheFarSideShowsOverTheSea) {
  const auto values = Line("glint", "pacific");
  if (values.empty()) return;
  EXPECT_LT(values.at("darker"), 0.01) << run_.Output;
}

}  // namespace
