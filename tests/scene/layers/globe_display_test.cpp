// The globe as the renderer draws it: the scene root with its layers on the built
// resource archive in a 1280 x 720 window, seen from a fixed eye 75 degrees of longitude
// away from the point under the sun, in a process of its own (tests/scene/tools/globe_probe).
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

using test_support::ContentBuilt;
using test_support::Quoted;


double Value(const std::string& output, const std::string& name) {
  return test_support::ProbeValue(output, name, -1e9);
}

TEST(Globe, DaySideBrightAndColouredNightSideDarkWithLightsTerminatorFacingTheSun) {
  if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
  const test_support::TProbeFolder folder("globe");
  const fs::path& dir = folder.Path();
  const fs::path picture = dir / "pictures" / "globe.png";
  const test_support::TCommandRun run =
      test_support::RunProbe("globe_probe", dir, Quoted(ORBIQUA_BIN_DIR) + " " + Quoted(picture.string()) + " 75");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(std::regex_search(run.Output, std::regex("loaded=Core\\b"))) << run.Output;
  EXPECT_TRUE(fs::exists(picture));

  const double globe = Value(run.Output, "globe"), day = Value(run.Output, "day"), night = Value(run.Output, "night");
  // The globe fills a good part of the frame and shows both sides.
  EXPECT_GT(globe, 0.2 * 1280 * 720) << run.Output;
  EXPECT_GT(day, 0.1 * globe) << run.Output;
  EXPECT_GT(night, 0.05 * globe) << run.Output;
  // Day: bright and coloured (sea blue, land green and brown), not grey.
  EXPECT_GT(Value(run.Output, "day_luma"), 25.0) << run.Output;
  EXPECT_GT(Value(run.Output, "day_saturation"), 0.4) << run.Output;
  // Night: dark, with warm town lights.
  EXPECT_LT(Value(run.Output, "night_luma"), 12.0) << run.Output;
  EXPECT_GT(Value(run.Output, "day_luma"), 4.0 * Value(run.Output, "night_luma")) << run.Output;
  EXPECT_GT(Value(run.Output, "night_lights"), 0.001) << run.Output;
  // The brightest tenth of the globe lies where the sun stands high: the lit side and the
  // terminator face the light.
  EXPECT_GT(Value(run.Output, "lit_side"), 0.3) << run.Output;
  EXPECT_NE(run.Output.find("shutdown=1"), std::string::npos) << run.Output;
}

}  // namespace
