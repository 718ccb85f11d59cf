// The wonders on the built content, as the renderer draws them: the scene root in a 1280 x
// 720 window low over a place, once without and once with the wonders layer (its airplanes
// and ships left out), in processes of their own (tests/scene/tools/wonders_probe). A
// landmark at its real place changes the middle of the view; the open ocean stays as it was.
// No material of the whole scene (wonders, airplanes, ships, animals, plants and people)
// draws the engine's striped stand-in for a missing texture.
#include "support/probe_run.h"

#include <gtest/gtest.h>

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
  const fs::path dir = test_support::FreshProbeFolder("wonders");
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
  test_support::RemoveProbeFolder(dir);
}

TEST(Wonders, NoMaterialOfTheWholeSceneDrawsTheEnginesStandInTexture) {
  if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
  const fs::path dir = test_support::FreshProbeFolder("wonders-textures");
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
  test_support::RemoveProbeFolder(dir);
}

}  // namespace
