// The scene root's sun on the built resource archive, in a process of its own: its place
// and light for a fixed simulated time, the visible fraction from the occlusion test, the
// rays' line of sight and the lens flares on the screen.
#include "support/probe_folder.h"
#include "support/probe_run.h"

#include "engine/geometry/geometry.h"
#include "sky/sun/solar_position.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::Quoted;

// 2024-06-01 10:00 UTC: the sun over the Old World, and seen from above the north pole the
// night side over the Pacific and North America, clear of the polar day.
constexpr double kJulianDay = 2460462.916667;

struct TFlare {
  float x, y, position;
  int drawn;
};

// A view of the sun behind Greenland's coast (or, "open", past the globe): see sun_probe.
struct TCoastView {
  std::string where;
  float distance = 0.0f;
  int sunPixels = -1, largest = -1, ice = -1, sea = -1;
};

struct TView {
  float visibility = -1.0f;
  int raysShown = -1;
  int rays = -1;
  float sunX = 0.0f, sunY = 0.0f;
  std::vector<TFlare> flares;
};

class SunDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<test_support::TProbeFolder>("sun");
    dir_ = folder_->Path();
    std::ostringstream day;
    day.precision(12);
    day << kJulianDay;
    run_ = new test_support::TCommandRun(test_support::RunSharedProbe(
        "sun", "sun_probe", dir_, Quoted(ORBIQUA_BIN_DIR) + " " + day.str() + " " + Quoted((dir_ / "pictures").string())));
    Parse(run_->Output);
  }
  static void TearDownTestSuite() {
    folder_.reset();
    delete run_;
    run_ = nullptr;
  }

  static void Parse(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string first, second;
      in >> first >> second;
      if (first == "light") {
        std::istringstream values(line.substr(6));
        values >> light_.x >> light_.y >> light_.z;
      } else if (first == "sundir") {
        std::istringstream values(line.substr(7));
        values >> sunDirection_.x >> sunDirection_.y >> sunDirection_.z;
      } else if (second == "visibility") {
        TView& view = views_[first];
        std::string word, count;
        in >> view.visibility >> word >> count;
        std::sscanf(count.c_str(), "%d/%d", &view.raysShown, &view.rays);
      } else if (second == "sunpoint") {
        in >> views_[first].sunX >> views_[first].sunY;
      } else if (second == "flare") {
        int index = 0;
        TFlare flare{};
        in >> index >> flare.x >> flare.y >> flare.position >> flare.drawn;
        views_[first].flares.push_back(flare);
      } else if (first == "coast") {
        TCoastView view;
        view.where = second;
        in >> view.distance;
        const int read = std::sscanf(line.c_str(), "coast %*s %*s sun_pixels=%d largest=%d ice=%d sea=%d",
                                     &view.sunPixels, &view.largest, &view.ice, &view.sea);
        if (read == 4) coastViews_.push_back(view);
      } else if (first == "terminator_turn") {
        terminatorTurn_ = std::stof(second);
      } else if (first == "viewport") {
        std::istringstream values(line.substr(9));
        values >> width_ >> height_;
      }
    }
  }

  static std::unique_ptr<test_support::TProbeFolder> folder_;
  static fs::path dir_;
  static test_support::TCommandRun* run_;
  static std::map<std::string, TView> views_;
  static std::vector<TCoastView> coastViews_;
  static Ogre::Vector3 light_;
  static Ogre::Vector3 sunDirection_;
  static int width_;
  static int height_;
  static float terminatorTurn_;
};

std::unique_ptr<test_support::TProbeFolder> SunDisplayTest::folder_;
fs::path SunDisplayTest::dir_;
test_support::TCommandRun* SunDisplayTest::run_ = nullptr;
std::map<std::string, TView> SunDisplayTest::views_;
std::vector<TCoastView> SunDisplayTest::coastViews_;
Ogre::Vector3 SunDisplayTest::light_ = Ogre::Vector3::ZERO;
Ogre::Vector3 SunDisplayTest::sunDirection_ = Ogre::Vector3::ZERO;
int SunDisplayTest::width_ = 0;
int SunDisplayTest::height_ = 0;
float SunDisplayTest::terminatorTurn_ = 999.0f;

TEST_F(SunDisplayTest, TheSunStandsAtTheSubsolarPointAndTheLightFollowsIt) {
  ASSERT_EQ(run_->ExitCode, 0) << run_->Output;
  ASSERT_NE(run_->Output.find("sun=1\n"), std::string::npos) << run_->Output;
  EXPECT_NE(run_->Output.find("shutdown=1\n"), std::string::npos) << run_->Output;
  float latitude = 0.0f;
  float longitude = 0.0f;
  SubsolarPointAt(kJulianDay, latitude, longitude);
  const Ogre::Vector3 expected = LatLongToVector(latitude, longitude, 1.0f);
  EXPECT_LT(sunDirection_.angleBetween(expected).valueDegrees(), 0.05f) << run_->Output;
  EXPECT_TRUE(light_.positionEquals(-expected, 1e-4f)) << run_->Output;
}

TEST_F(SunDisplayTest, TheOcclusionTestMeasuresTheVisibleFractionOfTheDisc) {
  ASSERT_EQ(run_->ExitCode, 0) << run_->Output;
  // In open sky all of the disc; with its left half covered about half; turned away none.
  EXPECT_NEAR(views_["open"].visibility, 1.0f, 0.02f) << run_->Output;
  EXPECT_NEAR(views_["half"].visibility, 0.5f, 0.1f) << run_->Output;
  EXPECT_EQ(views_["away"].visibility, 0.0f) << run_->Output;
}

TEST_F(SunDisplayTest, TheRaysShowAndHideWithTheLineOfSight) {
  ASSERT_EQ(run_->ExitCode, 0) << run_->Output;
  const TView& open = views_["open"];
  ASSERT_EQ(open.rays, 12) << run_->Output;
  EXPECT_EQ(open.raysShown, 12) << run_->Output;
  // Beyond the globe every ray is hidden, and with them the sun's visibility goes.
  EXPECT_EQ(views_["behind"].raysShown, 0) << run_->Output;
  EXPECT_EQ(views_["behind"].visibility, 0.0f) << run_->Output;
  // Behind the camera the tips are out of view.
  EXPECT_EQ(views_["away"].raysShown, 0) << run_->Output;
}

TEST_F(SunDisplayTest, TheFlaresLieOnTheLineFromTheSunThroughTheCentre) {
  ASSERT_EQ(run_->ExitCode, 0) << run_->Output;
  ASSERT_GT(width_, 0);
  const TView& open = views_["open"];
  ASSERT_EQ(open.flares.size(), 17u) << run_->Output;
  const float cx = static_cast<float>(width_) / 2.0f;
  const float cy = static_cast<float>(height_) / 2.0f;
  const Ogre::Vector2 toSun(open.sunX - cx, open.sunY - cy);
  // The sun stands well off the centre (the view looks ten degrees beside it).
  ASSERT_GT(toSun.length(), 30.0f) << run_->Output;
  for (const TFlare& flare : open.flares) {
    const Ogre::Vector2 toFlare(flare.x - cx, flare.y - cy);
    // On the line: no distance across it; along it at (1 - 2 position) of the sun's offset.
    EXPECT_NEAR(toSun.normalisedCopy().crossProduct(toFlare), 0.0f, 0.5f) << flare.position;
    EXPECT_NEAR(toFlare.dotProduct(toSun) / toSun.squaredLength(), 1.0f - 2.0f * flare.position, 0.01f)
        << flare.position;
    EXPECT_EQ(flare.drawn, 1) << flare.position;
  }
  EXPECT_TRUE(fs::exists(dir_ / "pictures" / "open.png"));
}

TEST_F(SunDisplayTest, FlaresWithoutTheSunInSightShadeNothing) {
  ASSERT_EQ(run_->ExitCode, 0) << run_->Output;
  // Beyond the globe and behind the camera the sun has no visibility: the flares' quads are
  // folded to points. Back in the open view they show again: the flares still follow the sun.
  for (const char* name : {"behind", "away"}) {
    SCOPED_TRACE(name);
    const TView& view = views_[name];
    ASSERT_EQ(view.visibility, 0.0f) << run_->Output;
    ASSERT_EQ(view.flares.size(), 17u) << run_->Output;
    for (const TFlare& flare : view.flares) EXPECT_EQ(flare.drawn, 0) << flare.position;
  }
  const TView& again = views_["open-again"];
  EXPECT_NEAR(again.visibility, 1.0f, 0.02f) << run_->Output;
  ASSERT_EQ(again.flares.size(), 17u) << run_->Output;
  for (const TFlare& flare : again.flares) EXPECT_EQ(flare.drawn, 1) << flare.position;
}

// The globe's day side follows the subsolar point: seen from above the north pole, an hour
// of simulated time turns the light 15 degrees westwards (clockwise), with the atmosphere,
// clouds and the ground's own brightness in the picture. Runs once the scene has its globe.
TEST_F(SunDisplayTest, AnHourTurnsTheTerminatorFifteenDegreesOfLongitudeWest) {
  ASSERT_EQ(run_->ExitCode, 0) << run_->Output;
  if (run_->Output.find("globe=1\n") == std::string::npos) GTEST_SKIP() << "the scene has no globe yet";
  ASSERT_NE(terminatorTurn_, 999.0f) << run_->Output;
  // The lit side's direction on circles of latitude, each sample scaled between its darkest
  // and brightest hour of the day; what the scaling leaves of the ground's own brightness
  // moves an hour's turn by a degree or two (between 12.5 and 18.5 over this day).
  EXPECT_NEAR(terminatorTurn_, -15.0f, 3.0f) << run_->Output;
}

// The sun just behind the coast of the polar ice, seen across the polar night (Greenland's
// east coast at 68 N, from 3000 and 30000 units): the ice and the ocean over it, blended by
// its water, together hide it at every step across the coast line, close and from afar.
// Each step's pictures with the sun and with the sun hidden must agree round the sun's
// point; the view past the globe shows that the same measure finds the sun where it is in
// sight. Ice as clear as the mask's water would let up to an eighth of the sun through
// along the coast (3 to 22 of the 5,000 pixels brightened, by up to 37 levels).
TEST_F(SunDisplayTest, TheGlobeHidesTheSunBehindThePolarCoasts) {
  ASSERT_EQ(run_->ExitCode, 0) << run_->Output;
  if (run_->Output.find("globe=1\n") == std::string::npos) GTEST_SKIP() << "the scene has no globe yet";
  ASSERT_EQ(coastViews_.size(), 20u) << run_->Output;
  for (const float distance : {3000.0f, 30000.0f}) {
    SCOPED_TRACE(distance);
    int opens = 0, straddling = 0;
    for (const TCoastView& view : coastViews_) {
      if (view.distance != distance) continue;
      SCOPED_TRACE(view.where);
      if (view.where == "open") {
        ++opens;
        // The sun's disc, some 570 pixels at this size.
        EXPECT_GT(view.sunPixels, 300) << run_->Output;
        continue;
      }
      EXPECT_EQ(view.sunPixels, 0) << "brightened by up to " << view.largest << " levels";
      // Both the moonlit ice and the dark sea lie within the sun's disc.
      if (view.ice >= 100 && view.sea >= 100) ++straddling;
    }
    EXPECT_EQ(opens, 1);
    // The steps cross the coast line under the sun.
    EXPECT_GE(straddling, 3) << run_->Output;
  }
}

}  // namespace
