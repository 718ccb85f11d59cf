// The night side on the built content, from the night-side probe: the air's glow over the
// limb where the sun shines and its fade past the terminator, and the night ground in
// faint moonlight under the warm city lights. Skipped when no content was built.
#include "support/command_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool ContentBuilt() { return fs::exists(std::string(ORBIQUA_BIN_DIR) + "/../content/set"); }

// The numbers "key=value" of the probe line that starts with `start`.
std::map<std::string, double> Line(const std::string& output, const std::string& start) {
  std::map<std::string, double> values;
  std::smatch line;
  if (!std::regex_search(output, line, std::regex("(^|\n)" + start + " ([^\n]*)"))) return values;
  const std::string text = line[2].str();
  const std::regex pair("(\\w+)=(-?[0-9.]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it) {
    values[(*it)[1].str()] = std::stod((*it)[2].str());
  }
  return values;
}

class NightSideTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ContentBuilt()) return;
    dir_ = fs::temp_directory_path() / ("orbiqua-night-side-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "state");
    fs::create_directories(dir_ / "pictures");
    run_ = test_support::RunCommand("XDG_STATE_HOME='" + (dir_ / "state").string() + "' '" +
                                    std::string(ORBIQUA_TEST_TOOLS_DIR) + "/night_side_probe' '" + ORBIQUA_BIN_DIR +
                                    "' 640 360 '" + (dir_ / "pictures").string() + "' 2>&1");
    // The probe's own lines, without the engine's log, for the failure messages.
    const std::regex own("(^|\n)((setup|shutdown|view|air|band|ground)[^\n]*)");
    for (auto it = std::sregex_iterator(run_.Output.begin(), run_.Output.end(), own); it != std::sregex_iterator();
         ++it) {
      lines_ += (*it)[2].str() + "\n";
    }
  }
  static void TearDownTestSuite() {
    // ORBIQUA_KEEP_PICTURES=1 keeps the pictures for a look.
    if (std::getenv("ORBIQUA_KEEP_PICTURES") == nullptr && !dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
    ASSERT_EQ(run_.ExitCode, 0) << run_.Output;
    ASSERT_NE(run_.Output.find("setup=1\n"), std::string::npos) << run_.Output;
    ASSERT_NE(run_.Output.find("shutdown=1\n"), std::string::npos) << run_.Output;
  }

  // The four heights of a band line (lowest first), all present.
  static std::vector<double> Band(const std::string& view, const std::string& part) {
    const auto values = Line(run_.Output, "band " + view + " " + part);
    std::vector<double> heights;
    for (const char* key : {"a0", "a1", "a2", "a3"}) {
      const auto it = values.find(key);
      heights.push_back(it != values.end() ? it->second : -999.0);
    }
    return heights;
  }

  static fs::path dir_;
  static test_support::TCommandRun run_;
  static std::string lines_;
};

fs::path NightSideTest::dir_;
test_support::TCommandRun NightSideTest::run_;
std::string NightSideTest::lines_;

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
  EXPECT_LT(Line(run_.Output, "air disc").at("space"), 1.0) << lines_;
}

TEST_F(NightSideTest, NightGroundShowsFaintlyFarBelowTheDayUnderWarmLights) {
  const auto day = Line(run_.Output, "ground day-ground");
  const auto night = Line(run_.Output, "ground night-ground");
  const auto sea = Line(run_.Output, "ground night-limb");
  ASSERT_FALSE(day.empty() || night.empty() || sea.empty()) << lines_;
  ASSERT_LT(Line(run_.Output, "view night-ground").at("sun"), -0.3) << lines_;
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
