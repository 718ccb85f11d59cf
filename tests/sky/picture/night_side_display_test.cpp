// The night side on the built content, from the night-side probe: the air's glow over the
// limb where the sun shines and its fade past the terminator, and the night ground in
// faint moonlight under the warm city lights. Skipped when no content was built.
#include "tests/support/probe_suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

class NightSideTest : public test_support::ProbeSuite<NightSideTest> {
 public:
  static test_support::TProbeSuiteSpec Spec() {
    return {"night-side", "night_side_probe", "640 360", "setup|shutdown|view|air|band|ground"};
  }

 protected:
  // The four heights of a band line (lowest first), all present.
  static std::vector<double> Band(const std::string& view, const std::string& part) {
    const auto values = test_support::ProbeLineValues(run_.Output, "band", view + " " + part);
    std::vector<double> heights;
    for (const char* key : {"a0", "a1", "a2", "a3"}) {
      const auto it = values.find(key);
      heights.push_back(it != values.end() ? it->second : -999.0);
    }
    return heights;
  }
};

TEST_F(NightSideTest, AirGlowsOverTheLitLimbAndFadesToBlackOverTheNight) {
  // Where the sun stands high the air glows, brightest low over the limb and fainter with
  // every step up.
  for (const char* view : {"day-limb", "disc"}) {
    const auto day = Band(view, "day");
    EXPECT_GT(day[0], 60.0) << view << "\n" << lines_;
    EXPECT_TRUE(std::is_sorted(day.rbegin(), day.rend())) << view << "\n" << lines_;
  }
  // Near the terminator the twilight still glows, and hugs the limb.
  const auto dusk = Band("disc", "dusk");
  EXPECT_GT(dusk[0], 15.0) << lines_;
  EXPECT_GT(dusk[0], 1.5 * dusk[2]) << lines_;
  // Deep in the night the air adds nothing at any height: no band stands off the limb.
  for (const char* view : {"disc", "evening-limb", "night-limb"}) {
    const auto night = Band(view, "night");
    ASSERT_GT(night[0], -999.0) << view << "\n" << lines_;
    for (const double added : night) EXPECT_LT(added, 2.0) << view << "\n" << lines_;
  }
  // Beyond the limb in open space the air adds nothing either.
  EXPECT_LT(test_support::ProbeLineValues(run_.Output, "air", "disc").at("space"), 1.0) << lines_;
}

TEST_F(NightSideTest, NightGroundShowsFaintlyFarBelowTheDayUnderWarmLights) {
  const auto day = test_support::ProbeLineValues(run_.Output, "ground", "day-ground");
  const auto night = test_support::ProbeLineValues(run_.Output, "ground", "night-ground");
  const auto sea = test_support::ProbeLineValues(run_.Output, "ground", "night-limb");
  ASSERT_FALSE(day.empty() || night.empty() || sea.empty()) << lines_;
  ASSERT_LT(test_support::ProbeLineValues(run_.Output, "view", "night-ground").at("sun"), -0.3) << lines_;
  // Land and sea of the night side stand out of the black, far below the day.
  EXPECT_GT(night.at("median"), 4.0) << lines_;
  EXPECT_GT(night.at("p25"), 1.5) << lines_;
  EXPECT_GT(sea.at("median"), 1.5) << lines_;
  EXPECT_LT(night.at("median"), 0.15 * day.at("median")) << lines_;
  EXPECT_LT(sea.at("median"), 10.0) << lines_;
  // The towns glow warm over it.
  EXPECT_GT(night.at("lights"), 0.02) << lines_;
}

}  // namespace
