// The picture of the sky around the globe on the built content, from the sky probe: the
// atmosphere's blue rim beside the lit limb, clouds over the day side and darker over the
// night side, and the sun's glint on the ocean, which moves with the sun. Skipped when no
// content was built.
#include "support/probe_folder.h"
#include "support/probe_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

using test_support::ContentBuilt;
using test_support::Quoted;

// The numbers of a probe line; "rim" lines name r, g, b twice: the second set is the space's.
std::map<std::string, double> Values(const std::string& output, const std::string& kind, const std::string& view) {
  return test_support::ProbeLineValues(output, kind, view, "space_");
}

class SkyPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ContentBuilt()) {
      GTEST_SKIP() << "no built content: run content/build-content.sh";
    }
    run_ = test_support::RunProbe("sky_probe", dir_,
                                  Quoted(ORBIQUA_BIN_DIR) + " 480 270 " + Quoted((dir_ / "pictures").string()));
  }

  const test_support::TProbeFolder folder_{"sky-picture"};
  const fs::path& dir_ = folder_.Path();
  test_support::TCommandRun run_;
};

TEST_F(SkyPictureTest, RimCloudsAndGlintShowAndTheGlintFollowsTheSun) {
  ASSERT_EQ(run_.ExitCode, 0) << run_.Output;
  ASSERT_NE(run_.Output.find("setup=1\n"), std::string::npos) << run_.Output;

  // The atmosphere: beside the lit limb the air glows, blue over red, brighter than space.
  const auto rim = Values(run_.Output, "rim", "noon");
  ASSERT_FALSE(rim.empty()) << run_.Output;
  EXPECT_GT(rim.at("b"), rim.at("r") + 10.0) << run_.Output;
  EXPECT_GT(rim.at("b"), rim.at("space_b") + 20.0) << run_.Output;

  // The clouds brighten the day side and much less the night side.
  const auto clouds = Values(run_.Output, "clouds", "terminator");
  ASSERT_FALSE(clouds.empty()) << run_.Output;
  EXPECT_GT(clouds.at("day"), 8.0) << run_.Output;
  EXPECT_LT(clouds.at("night"), 0.5 * clouds.at("day")) << run_.Output;

  // The glint shows at noon and an hour later stands further west: to the left.
  const auto noon = Values(run_.Output, "highlight", "noon");
  const auto later = Values(run_.Output, "highlight", "later");
  ASSERT_FALSE(noon.empty() || later.empty()) << run_.Output;
  EXPECT_GE(noon.at("count"), 3.0) << run_.Output;
  EXPECT_GE(later.at("count"), 3.0) << run_.Output;
  EXPECT_LT(later.at("x"), noon.at("x") - 3.0) << run_.Output;
}

}  // namespace
