// The space layer on the built resource archive, in a process of its own: the Moon at its
// computed place and lit from the sun's side, and the deep-space sphere behind the sky.
#include "support/probe_folder.h"
#include "support/probe_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

using test_support::Quoted;

double Value(const std::string& output, const std::string& pattern) {
  std::smatch m;
  const std::regex line(pattern);
  if (!std::regex_search(output, m, line)) {
    ADD_FAILURE() << "no line " << pattern << " in\n" << output;
    return 0.0;
  }
  return std::stod(m[1].str());
}

class SpaceLayerTest : public ::testing::Test {
 protected:
  const test_support::TProbeFolder folder_{"space-layer"};
  const fs::path& dir_ = folder_.Path();
};

// 2000-01-01 12:00 UT, a waning crescent Moon high in the morning sky of an observer on the
// equator at 70 degrees west, with the sun low in the east. The reference place of the Moon
// seen from there comes from an independent ephemeris (PyEphem 4.1.4, see
// tests/sky/solar_system/data/make_reference_positions.py --places).
TEST_F(SpaceLayerTest, ShowsTheMoonAtItsPlaceLitFromTheSunAndTheDeepSpaceSphere) {
  const test_support::TCommandRun run =
      test_support::RunProbe("space_layer_probe", dir_,
                             Quoted(ORBIQUA_BIN_DIR) + " " + Quoted((dir_ / "pictures").string()) +
                                 " 2451545.0 0 -70 222.6474 -11.0712");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  ASSERT_EQ(run.Output.find("space_layer=0"), std::string::npos) << run.Output;

  EXPECT_LT(Value(run.Output, "moon_direction_error=([0-9.]+)"), 0.2);
  // A crescent of lit pixels, inside the disc drawn around the computed place.
  EXPECT_GT(Value(run.Output, "moon_disc=([0-9]+)"), 40.0);
  EXPECT_LT(Value(run.Output, "moon_disc=[0-9]+ ([0-9.]+)"), 1.15);
  // The lit part lies on the sun's side of the disc.
  EXPECT_GT(Value(run.Output, "moon_lit_side=(-?[0-9.]+)"), 0.8);
  // The deep-space sphere: a dark sky with structure, neither black nor washed out.
  const double mean = Value(run.Output, "space_mean=([0-9.]+)");
  EXPECT_GT(mean, 2.0);
  EXPECT_LT(mean, 120.0);
  EXPECT_GT(Value(run.Output, "space_spread=([0-9.]+)"), 2.0);
  EXPECT_TRUE(fs::exists(dir_ / "pictures" / "moon.png"));
  EXPECT_TRUE(fs::exists(dir_ / "pictures" / "sky.png"));
  EXPECT_NE(run.Output.find("shutdown=1\n"), std::string::npos) << run.Output;
}

}  // namespace
