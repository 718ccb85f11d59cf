// The sky's look on the built content, from the sky look probe at fixed views: the sunset
// band along the limb seen from low over the night side, the stars of Orion as sharp
// points, the Milky Way as a faint glow behind them, the deep-space sphere's parts meeting
// without a seam and shading each pixel once, the sky leaving out what the globe covers
// without changing the picture, and the inland's mark, which keeps the ocean off the
// inland likewise. Skipped when no content was built.
#include "tests/support/probe_suite.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class SkyLookTest : public test_support::ProbeSuite<SkyLookTest> {
 public:
  // 1280 x 720: the stars measured stand clear of their neighbours within 12 pixels.
  static test_support::TProbeSuiteSpec Spec() {
    return {"sky-look", "sky_look_probe", "1280 720", "setup|shutdown|view|limb|star|milkyway|mask|inland|seam|group"};
  }
};

TEST_F(SkyLookTest, TheLimbGlowsOrangeAndRedWhereTheSunHasJustSet) {
  // Low over the limb towards the sun, just under it, the air glows bright and warm...
  const auto low = Values("limb", "sunset-limb low");
  const auto high = Values("limb", "sunset-limb high");
  ASSERT_FALSE(low.empty() || high.empty()) << lines_;
  EXPECT_GT(low.at("luma"), 40.0) << lines_;
  EXPECT_GE(low.at("hue"), 0.0) << lines_;
  EXPECT_LE(low.at("hue"), 45.0) << lines_;
  EXPECT_GT(low.at("r"), low.at("b") + 25.0) << lines_;
  // ...and higher up it turns towards blue.
  EXPECT_GT(high.at("b") / high.at("r"), low.at("b") / low.at("r") + 0.3) << lines_;
}

TEST_F(SkyLookTest, StarsAreSharpPointsThatGrowALittleWithTheirLight) {
  const auto rigel = Values("star", "orion rigel");
  const auto alnilam = Values("star", "orion alnilam");
  const auto faint = Values("star", "orion faint");
  ASSERT_FALSE(rigel.empty() || alnilam.empty() || faint.empty()) << lines_;
  // The brightest: a small overexposed core, no wide soft disc.
  EXPECT_GT(rigel.at("peak"), 150.0) << lines_;
  EXPECT_GE(rigel.at("area"), 5.0) << lines_;
  EXPECT_LE(rigel.at("area"), 40.0) << lines_;
  EXPECT_LE(rigel.at("faint_area"), 60.0) << lines_;
  // A star of the second magnitude is smaller, one of the sixth a mere point.
  EXPECT_LE(alnilam.at("area"), rigel.at("area")) << lines_;
  EXPECT_GT(faint.at("peak"), 8.0) << lines_;
  EXPECT_LE(faint.at("faint_area"), 8.0) << lines_;
  EXPECT_LT(faint.at("peak"), rigel.at("peak")) << lines_;
}

TEST_F(SkyLookTest, TheMilkyWayIsAFaintGlowBehindTheStars) {
  // Looking into the middle of the Milky Way, without the stars: a glow, seen but faint.
  const auto galactic = Values("milkyway", "galactic");
  ASSERT_FALSE(galactic.empty()) << lines_;
  EXPECT_GT(galactic.at("mean"), 1.5) << lines_;
  EXPECT_LT(galactic.at("mean"), 10.0) << lines_;
  EXPECT_LT(galactic.at("over24"), 0.12) << lines_;
  EXPECT_LT(galactic.at("over48"), 0.035) << lines_;
}

TEST_F(SkyLookTest, TheDeepSpaceSphereShowsNoSeamWhereItsPartsMeet) {
  for (const char* view : {"seam-60", "seam-300", "seam-180"}) {
    const auto seam = Line("seam", view);
    if (seam.empty()) continue;
    // The view looks into the Milky Way: there is something to show a seam in.
    EXPECT_GT(seam.at("beside"), 0.05) << view << "\n" << lines_;
    // The step across the seam is no larger than across the lines beside it.
    EXPECT_LE(seam.at("across"), seam.at("beside_max") + 0.1) << view << "\n" << lines_;
    EXPECT_LE(seam.at("across"), 1.5 * seam.at("beside") + 0.1) << view << "\n" << lines_;
  }
}

TEST_F(SkyLookTest, TheDeepSpaceSphereShadesEachPixelOnce) {
  for (const char* view : {"orion 40", "galactic 40", "seam-60 40", "seam-300 40", "seam-180 40"}) {
    const auto group = Line("group", view);
    if (group.empty()) continue;
    // Its parts replace what lies behind them, one part on each pixel...
    EXPECT_NEAR(group.at("passed_per_pixel"), 1.0, 0.01) << view << "\n" << lines_;
    // ...and the program runs once per pixel, with the few more that the rasteriser shades
    // along the edges of the triangles (a sphere drawn whole costs as much).
    EXPECT_LT(group.at("fragments_per_pixel"), 1.3) << view << "\n" << lines_;
  }
}

TEST_F(SkyLookTest, TheSkyLeavesOutWhatTheGlobeCoversAndThePictureStaysTheSame) {
  for (const char* view : {"day-low", "far-globe"}) {
    const auto cover = Values("cover", view);
    ASSERT_FALSE(cover.empty()) << view << "\n" << lines_;
    // The globe draws over every pixel of its disc: where the pictures hold still, the
    // picture is the whole sky's...
    EXPECT_LE(cover.at("changed"), 0.0001 * 1280 * 720) << view << "\n" << lines_;
    // ...while the deep-space spheres leave out what lies behind the globe.
    EXPECT_LT(cover.at("space_fragments"), 0.95 * cover.at("whole_space_fragments")) << view << "\n" << lines_;
  }
  // Over the day side from low up the globe fills most of the view.
  const auto low = Values("cover", "day-low");
  EXPECT_LT(low.at("space_fragments"), 0.5 * low.at("whole_space_fragments")) << lines_;
}

TEST_F(SkyLookTest, TheLandMarksWhereTheOceanDrawsNothingAndThePictureStaysTheSame) {
  // Over Egypt from low up most of the view is desert; from afar the Sahara is a part of
  // the disc. (The marks keep the ocean's fragments there from being shaded: the GL's
  // statistics count those fragments all the same, so the share marked is the measure.)
  const struct {
    const char* View;
    double Marked;
  } views[] = {{"day-low", 0.4}, {"far-globe", 0.02}};
  for (const auto& view : views) {
    const auto inland = Values("inland", view.View);
    ASSERT_FALSE(inland.empty()) << view.View << "\n" << lines_;
    EXPECT_GT(inland.at("marked"), view.Marked) << view.View << "\n" << lines_;
    // With the scene's clock held still nothing moves between two frames of the same view;
    // the marks change the picture only along the coasts, where they move it by a pixel at
    // most (some 600 pixels of day-low, by up to 15 levels).
    EXPECT_EQ(inland.at("unsteady"), 0) << view.View << "\n" << lines_;
    EXPECT_LT(inland.at("changed"), 0.001 * 1280 * 720) << view.View << "\n" << lines_;
    EXPECT_LE(inland.at("largest"), 32) << view.View << "\n" << lines_;
  }
}

}  // namespace
