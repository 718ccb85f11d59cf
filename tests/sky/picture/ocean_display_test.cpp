// The ocean on the built content, from the ocean probe: where land meets shallow sea the
// ocean or the land always covers the globe, so that nothing of the lit side shows black;
// the deep sea is a dark blue and the shelves are lighter and greener; the night side stays
// dark; the waves run on across the date line. Skipped when no content was built.
#include "tests/support/probe_suite.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 360;

class OceanTest : public test_support::ProbeSuite<OceanTest> {
 public:
  static test_support::TProbeSuiteSpec Spec() {
    return {"ocean", "ocean_probe", std::to_string(kWidth) + " " + std::to_string(kHeight), "setup|shutdown|view|place|seam"};
  }

 protected:
  // The values of a view's line, or of a place's in a view; empty when the probe printed none.
  static std::map<std::string, double> View(const std::string& view) {
    return test_support::ProbeLineValues(run_.Output, "view", view);
  }
  static std::map<std::string, double> Place(const std::string& view, const std::string& place) {
    return test_support::ProbeLineValues(run_.Output, "place", view + " " + place);
  }
};

TEST_F(OceanTest, NothingOfTheLitSideIsBlackWhereLandMeetsShallowSea) {
  // The shallow shelf off north-west Australia, the Persian Gulf, the Bahama banks, the Java
  // Sea with its islands, the open Pacific from high and from low over it: the day map's
  // sea over the shelves is nearly black, and wherever neither the ocean nor the land drew
  // it showed as black patches and specks. From afar (the Atlantic between Brazil and
  // Africa) the same, where the land draws its coarser level and the ocean must still lie
  // above the land's coasts.
  for (const char* name : {"australia", "gulf", "bahamas", "indonesia", "pacific", "pacific-limb", "atlantic-far"}) {
    const auto view = View(name);
    ASSERT_FALSE(view.empty()) << name << "\n" << lines_;
    EXPECT_GT(view.at("lit"), 0.3 * kWidth * kHeight) << name << "\n" << lines_;
    EXPECT_EQ(view.at("dark"), 0) << name << "\n" << lines_;
    EXPECT_GE(view.at("darkest"), 12.0) << name << "\n" << lines_;
  }
  // The gulf itself, all shallow sea, is water in daylight.
  EXPECT_GT(Place("gulf", "gulf").at("luma"), 25.0) << lines_;
}

TEST_F(OceanTest, DeepSeaIsDarkBlueAndTheShelvesLighterAndGreener) {
  const struct {
    const char* View;
    const char* Shallow;
    double Lighter;  // at least this much more luma than the deep sea
  } cases[] = {{"australia", "shelf", 8.0}, {"indonesia", "shelf", 8.0}, {"bahamas", "bank", 40.0}};
  for (const auto& c : cases) {
    const auto shallow = Place(c.View, c.Shallow), deep = Place(c.View, "deep");
    ASSERT_FALSE(shallow.empty() || deep.empty()) << c.View << "\n" << lines_;
    ASSERT_GT(deep.at("sun"), 0.8) << c.View << "\n" << lines_;
    // The deep sea: dark, blue far above red.
    EXPECT_LT(deep.at("luma"), 65.0) << c.View << "\n" << lines_;
    EXPECT_GT(deep.at("b"), 2.5 * deep.at("r")) << c.View << "\n" << lines_;
    // The shallows: lighter and greener.
    EXPECT_GT(shallow.at("luma"), deep.at("luma") + c.Lighter) << c.View << "\n" << lines_;
    EXPECT_GT(shallow.at("g") / shallow.at("b"), deep.at("g") / deep.at("b") + 0.1) << c.View << "\n" << lines_;
  }
  // A shelf is a shade lighter than the deep sea, no more: it stays water-coloured.
  const auto shelf = Place("australia", "shelf"), deep = Place("australia", "deep");
  EXPECT_LT(shelf.at("luma"), 1.8 * deep.at("luma")) << lines_;
  EXPECT_GT(shelf.at("b"), shelf.at("r") + 40.0) << lines_;
}

TEST_F(OceanTest, TheNightSideStaysDark) {
  const auto view = View("australia-night");
  ASSERT_FALSE(view.empty()) << lines_;
  ASSERT_LT(view.at("sun"), -0.5) << lines_;
  EXPECT_EQ(view.at("lit"), 0) << lines_;
  EXPECT_LT(view.at("ground"), 12.0) << lines_;
  for (const char* place : {"shelf", "deep"}) EXPECT_LT(Place("australia-night", place).at("luma"), 8.0) << place << "\n" << lines_;
}

TEST_F(OceanTest, TheWavesAndTheirGlintRunOnAcrossTheDateLine) {
  // Straight down on the open Pacific where the map's u runs from 1 back to 0, the sun
  // overhead. Layers of waves that repeated no whole number of times round the globe broke
  // off there: across it the glint stepped by 28 levels of luma from one column to the
  // next, against 2 between the columns beside it.
  const auto seam = test_support::ProbeLineValues(run_.Output, "seam", "date-line");
  ASSERT_FALSE(seam.empty()) << lines_;
  ASSERT_GT(View("date-line").at("sun"), 0.9) << lines_;
  EXPECT_LT(seam.at("step"), 2.0 * seam.at("typical") + 0.5) << lines_;
}

}  // namespace
