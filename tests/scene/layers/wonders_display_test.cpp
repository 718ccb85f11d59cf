// The wonders on the built content, as the renderer draws them: the scene root in a 1280 x
// 720 window low over a place, once without and once with the wonders layer (its airplanes
// and ships left out), in processes of their own (tests/scene/tools/wonders_probe). A
// landmark at its real place changes the middle of the view; the open ocean stays as it was.
// No material of the whole scene (wonders, airplanes, ships, animals, plants and people)
// draws the engine's striped stand-in for a missing texture. An airplane over the night side
// shows its red beacons and white strobes brightly.
#include "support/probe_folder.h"
#include "support/probe_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

using test_support::ContentBuilt;
using test_support::Quoted;

double Value(const std::string& output, const std::string& name) {
  return test_support::ProbeValue(output, name, -1);
}

TEST(Wonders, ALandmarkStandsAtItsPlaceAndTheOpenOceanHasNone) {
  if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
  const struct {
    const char* Place;
    const char* Latitude;
    const char* Longitude;
    bool Seen;
  } cases[] = {
      {"Giza", "29.979", "31.134", true},
      {"the open Pacific", "-10", "-140", false},
  };
  const test_support::TProbeFolder folder("wonders");
  const fs::path& dir = folder.Path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Place);
    const std::string place = std::string(c.Latitude) + " " + c.Longitude + " 400 10 0 buildings";
    const fs::path without = dir / "pictures" / "without.png", with = dir / "pictures" / "with.png";
    const test_support::TCommandRun first = test_support::RunProbe(
        "wonders_probe", dir, Quoted(ORBIQUA_BIN_DIR) + " " + Quoted(without.string()) + " 0 " + place);
    ASSERT_EQ(first.ExitCode, 0) << first.Output;
    ASSERT_NE(first.Output.find("shutdown=1"), std::string::npos) << first.Output;
    const test_support::TCommandRun second =
        test_support::RunProbe("wonders_probe", dir,
                               Quoted(ORBIQUA_BIN_DIR) + " " + Quoted(with.string()) + " 1 " + place + " " +
                                   Quoted(without.string()));
    ASSERT_EQ(second.ExitCode, 0) << second.Output;
    EXPECT_TRUE(std::regex_search(second.Output, std::regex("loaded=Core,WorldRirodoz"))) << second.Output;
    const double changed = Value(second.Output, "centre_changed");
    ASSERT_GE(changed, 0) << second.Output;
    if (c.Seen) {
      EXPECT_GT(changed, 400) << second.Output;
    } else {
      EXPECT_LT(changed, 50) << second.Output;
    }
  }
}

TEST(Wonders, NoMaterialOfTheWholeSceneDrawsTheEnginesStandInTexture) {
  if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
  const test_support::TProbeFolder folder("wonders-textures");
  const fs::path& dir = folder.Path();
  const fs::path picture = dir / "pictures" / "scene.png";
  // Low over the Nile at night, airplanes and ships included.
  const test_support::TCommandRun run = test_support::RunProbe(
      "wonders_probe", dir, Quoted(ORBIQUA_BIN_DIR) + " " + Quoted(picture.string()) + " 1 29.979 31.134 400 22 0 all");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  ASSERT_NE(run.Output.find("shutdown=1"), std::string::npos) << run.Output;
  EXPECT_TRUE(std::regex_search(run.Output, std::regex("loaded=Core,WorldRirodoz,AnimalWorld,PlantWorld,HumanWorld")))
      << run.Output;
  // Every unit of every entity's material has a texture that loads: none would draw the
  // stand-in, whether or not it came into view in this run.
  EXPECT_EQ(Value(run.Output, "units_without_texture"), 0) << run.Output;
  EXPECT_EQ(Value(run.Output, "warning_texture"), 0) << run.Output;
}

TEST(Wonders, AnAirplaneOverTheNightSideShinesWithItsRedBeaconsAndThenItsWhiteStrobes) {
  if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
  const test_support::TProbeFolder folder("wonders-plane-lights");
  const fs::path& dir = folder.Path();
  const fs::path beacons = dir / "pictures" / "beacons.png", strobes = dir / "pictures" / "strobes.png";
  // The probe follows the first airplane over the night side from close behind it, frame by
  // frame, and takes it once with its red beacons on and once with its white strobes on.
  setenv("ORBIQUA_PROBE_FOLLOW_PLANE", "80", 1);
  setenv("ORBIQUA_PROBE_PLANE_NIGHT", "1", 1);
  setenv("ORBIQUA_PROBE_FLASH_PICTURE", strobes.c_str(), 1);
  const test_support::TCommandRun run = test_support::RunProbe(
      "wonders_probe", dir, Quoted(ORBIQUA_BIN_DIR) + " " + Quoted(beacons.string()) + " 1 45 10 400 22 0 all");
  for (const char* name : {"ORBIQUA_PROBE_FOLLOW_PLANE", "ORBIQUA_PROBE_PLANE_NIGHT", "ORBIQUA_PROBE_FLASH_PICTURE"}) {
    unsetenv(name);
  }
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  ASSERT_NE(run.Output.find("shutdown=1"), std::string::npos) << run.Output;
  ASSERT_TRUE(std::regex_search(run.Output, std::regex("plane \\S+ red .* red=1"))) << run.Output;
  ASSERT_TRUE(std::regex_search(run.Output, std::regex("plane \\S+ white .* white=1"))) << run.Output;
  // The lights shine at full brightness whatever the sun: lit by it they would be as dark
  // as the night side under them.
  const double redOn = Value(run.Output, "beacons_red_in_beacon_frame");
  const double redOff = Value(run.Output, "beacons_red_in_strobe_frame");
  const double whiteOn = Value(run.Output, "strobes_white_in_strobe_frame");
  const double whiteOff = Value(run.Output, "strobes_white_in_beacon_frame");
  ASSERT_TRUE(redOn >= 0 && redOff >= 0 && whiteOn >= 0 && whiteOff >= 0) << run.Output;
  EXPECT_GE(redOn, 10) << run.Output;
  EXPECT_GE(whiteOn, 10) << run.Output;
  // They blink: dark again in the other picture.
  EXPECT_GT(redOn, 2 * redOff) << run.Output;
  EXPECT_GT(whiteOn, 2 * whiteOff) << run.Output;
}

}  // namespace
