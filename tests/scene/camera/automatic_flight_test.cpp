// The automatic flights: level changes and their timing, the roll, the fades and jumps,
// the slow turns of the circled point.
#include "scene/camera/atlas_controlled_camera.h"

#include "scene/camera/camera_fixture.h"
#include "services/math/pi.h"

#include <OgreMath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kDeg = math::kRadiansPerDegreeF;

float AngleBetween(const Ogre::Vector3& a, const Ogre::Vector3& b) {
  return std::acos(std::clamp(a.normalisedCopy().dotProduct(b.normalisedCopy()), -1.0f, 1.0f)) / kDeg;
}

// A camera whose sun hangs on a node of the test's choosing.
class SunlitCamera : public AtlasControlledCamera {
 public:
  using AtlasControlledCamera::AtlasControlledCamera;
  const Ogre::SceneNode* SunNode() const override { return Sun; }
  Ogre::SceneNode* Sun = nullptr;
};

TEST(AutomaticFlightTest, TheFirstChangeComesAfterThreeSecondsAndTheNextAfterItsTransition) {
  camera_test::CameraScene scene("flight-timing");
  AtlasControlledCamera& camera = scene.CreateCamera(true);
  scene.Frame(0.1f);
  ASSERT_FLOAT_EQ(camera.NextChangeTime, 3.1f) << "three seconds after the first automatic frame";
  const std::size_t level = scene.Controller->CurrentLevel;
  scene.Frame(2.9f);
  EXPECT_EQ(scene.Controller->CurrentLevel, level);
  scene.Frame(0.2f);
  ASSERT_NE(scene.Controller->CurrentLevel, level) << "a due change must pick a new level";
  const float duration = scene.Controller->TransitionDuration;
  EXPECT_GT(duration, 0.0f) << "continuous flights always glide";
  EXPECT_FLOAT_EQ(camera.NextChangeTime, 3.2f + duration) << "default stay 0";
  EXPECT_TRUE(camera.ClockC.IsRunning());
  EXPECT_FLOAT_EQ(camera.ClockC.Speed, 1.0f / duration);
}

TEST(AutomaticFlightTest, ContinuousFlightsNeverFadeNorCountDown) {
  camera_test::CameraScene scene("flight-continuous");
  scene.Load("Camera.Atlas.WallpaperMode.NumLevelsTillFadeMin 2");
  scene.Load("Camera.Atlas.WallpaperMode.NumLevelsTillFadeMax 2");
  scene.Load("Camera.Atlas.WallpaperMode.ChangeDirMinTime 10000");  // no turns
  scene.Load("Camera.Atlas.WallpaperMode.ChangeDirMaxTime 10000");
  AtlasControlledCamera& camera = scene.CreateCamera(true);
  const Ogre::Vector3 start = camera.Heading.zAxis();
  int changes = 0;
  std::size_t level = scene.Controller->CurrentLevel;
  for (int i = 0; i < 3000; ++i) {
    scene.Frame(0.1f);
    EXPECT_EQ(camera.GetFadeFactor(), 1.0f);
    if (scene.Controller->CurrentLevel != level) {
      ++changes;
      level = scene.Controller->CurrentLevel;
    }
  }
  EXPECT_GE(changes, 3);
  EXPECT_EQ(camera.LevelsUntilFade, 2);
  // The circled point moved forward slowly: 0.01 rad/s on clock A at 0.675 for 300 s.
  EXPECT_NEAR(AngleBetween(start, camera.Heading.zAxis()), 300.0f * 0.675f * 0.01f / kDeg, 2.0f);
}

TEST(AutomaticFlightTest, AFadeOutJumpAndFadeInFollowTheCountOfLevelChanges) {
  camera_test::CameraScene scene("flight-fade");
  scene.Load("Camera.Atlas.WallpaperMode.NumLevelsTillFadeMin 2");
  scene.Load("Camera.Atlas.WallpaperMode.NumLevelsTillFadeMax 2");
  scene.Load("Camera.Atlas.WallpaperMode.MinDuration 5");
  scene.Load("Camera.Atlas.WallpaperMode.MaxDuration 5");
  AtlasControlledCamera& camera = scene.CreateCamera(false);
  // Fading in at start-up.
  scene.Frame(0.75f);
  EXPECT_NEAR(camera.GetFadeFactor(), 0.5f, 1e-3f);
  scene.Frame(0.75f);
  EXPECT_EQ(camera.GetFadeFactor(), 1.0f);

  // Run until the fade: it starts 1.5 s before the due time, the view is black at the jump.
  float lowest = 1.0f;
  float previousFade = 1.0f;
  bool fadingOut = false;
  Ogre::Vector3 before = camera.Heading.zAxis();
  float jumpTime = -1.0f;
  for (int i = 0; i < 4000 && jumpTime < 0.0f; ++i) {
    before = camera.Heading.zAxis();
    scene.Frame(0.05f);
    const float fade = camera.GetFadeFactor();
    if (fade < previousFade) fadingOut = true;
    lowest = std::min(lowest, fade);
    previousFade = fade;
    if (camera.FadeStart > 0.0f) jumpTime = scene.Context.sceneTime;
  }
  ASSERT_GT(jumpTime, 0.0f) << "no fade within 200 s";
  EXPECT_TRUE(fadingOut);
  EXPECT_LT(camera.GetFadeFactor(), 0.05f) << "black at the jump";
  EXPECT_GT(AngleBetween(before, camera.Heading.zAxis()), 5.0f) << "jumped to a new place";
  EXPECT_EQ(scene.Controller->TransitionDuration, 0.0f) << "the level changes at once while black";
  EXPECT_EQ(camera.LevelsUntilFade, 1) << "two until the next fade, one of them used now";
  // Fading in over 1.5 s.
  scene.Frame(0.75f);
  EXPECT_NEAR(camera.GetFadeFactor(), 0.5f, 0.05f);
  scene.Frame(0.8f);
  EXPECT_EQ(camera.GetFadeFactor(), 1.0f);
}

TEST(AutomaticFlightTest, TheRollStaysWithinTheLevelsLimitAndMovesByAtMostHalfOfIt) {
  camera_test::CameraScene scene("flight-roll");
  for (int k = 1; k <= 5; ++k) scene.Load("Camera.Atlas.WallpaperMode.0" + std::to_string(k) + ".MaxRollAngle 20");
  scene.Load("Camera.Atlas.WallpaperMode.05.MaxRollAngle 0");
  AtlasControlledCamera& camera = scene.CreateCamera();
  for (int i = 0; i < 2000; ++i) {
    const float before = camera.Roll;
    const float roll = camera.PickRoll(2);
    EXPECT_LE(std::fabs(roll), 20.0f * kDeg + 1e-6f);
    EXPECT_LE(std::fabs(roll - before), 10.0f * kDeg + 1e-6f);
    camera.Roll = roll;
  }
  EXPECT_EQ(camera.PickRoll(4), 0.0f);
  EXPECT_EQ(camera.PickRoll(40), 0.0f) << "a level beyond the points has no roll";

  // The roll eases to its new value while the scale glides to the new level.
  camera.Roll = 0.0f;
  camera.RollFrom = 0.0f;
  camera.RollTo = 0.2f;
  camera.ClockC.Restart();
  camera.ClockC.SetSpeed(1.0f / 4.0f);
  camera.ClockC.Resume();
  camera.NextChangeTime = 1e9f;
  scene.Frame(2.0f);
  EXPECT_NEAR(camera.Roll, 0.1f, 1e-4f);
  scene.Frame(2.5f);
  EXPECT_EQ(camera.Roll, 0.2f);
  EXPECT_FALSE(camera.ClockC.IsRunning());
  // The camera node carries the roll.
  const Ogre::Quaternion expected(Ogre::Radian(0.2f), Ogre::Vector3::UNIT_Z);
  EXPECT_TRUE(camera.CameraNode->getOrientation().equals(expected, Ogre::Radian(1e-4f)));
}

TEST(AutomaticFlightTest, JumpsGoNearTheDayNightLineOrBelowTheSun) {
  camera_test::CameraScene scene("flight-jump");
  scene.StartController();
  // Any non-null sun: the camera takes its node from SunNode.
  scene.Context.sun = reinterpret_cast<CSun*>(&scene);
  SunlitCamera camera(&scene.Context, scene.Scene->getRootSceneNode());
  camera.CreateNodes();
  Ogre::SceneNode* sun = scene.Scene->getRootSceneNode()->createChildSceneNode();
  sun->setPosition(0, 0, 3e8f);
  camera.Sun = sun;
  for (int i = 0; i < 50; ++i) {
    camera.JumpToRandomPlace(3, 0.0f, 0.0f);
    const Ogre::Vector3 d = camera.Heading.zAxis();
    EXPECT_NEAR(d.z, 0.0f, 1e-5f) << "on the equator, the day-night line of a sun over the pole";
    EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
    camera.JumpToRandomPlace(0, 15.0f, 30.0f);
    const float angle = AngleBetween(Ogre::Vector3::UNIT_Z, camera.Heading.zAxis());
    EXPECT_GE(angle, 15.0f);
    EXPECT_LE(angle, 42.0f);
  }
  // Straight below the sun at the pole, the frame is built with Y as up.
  camera.JumpToRandomPlace(0, 0.0f, 0.0f);
  EXPECT_TRUE(camera.Heading.zAxis().positionEquals(Ogre::Vector3::UNIT_Z, 1e-5f));
  const float twist = std::atan2(camera.Heading.yAxis().x, camera.Heading.yAxis().y) / kDeg;
  EXPECT_LE(std::fabs(twist), 45.0f + 1e-3f);
  // A sun without a node counts as a sun towards +Y.
  camera.Sun = nullptr;
  camera.JumpToRandomPlace(0, 0.0f, 0.0f);
  EXPECT_TRUE(camera.Heading.zAxis().positionEquals(Ogre::Vector3::UNIT_Y, 1e-5f));
  // The heading is always a rotation.
  EXPECT_NEAR(camera.Heading.Norm(), 1.0f, 1e-5f);
  scene.Context.sun = nullptr;
}

TEST(AutomaticFlightTest, WithoutASunJumpsGoAnywhere) {
  camera_test::CameraScene scene("flight-nosun");
  AtlasControlledCamera& camera = scene.CreateCamera();
  Ogre::Vector3 sum = Ogre::Vector3::ZERO;
  int north = 0;
  for (int i = 0; i < 2000; ++i) {
    camera.JumpToRandomPlace(0, 0.0f, 0.0f);
    const Ogre::Vector3 d = camera.Heading.zAxis();
    sum += d;
    north += d.z > 0.0f;
  }
  EXPECT_LT((sum / 2000.0f).length(), 0.06f);
  EXPECT_NEAR(north, 1000, 120);
}

TEST(AutomaticFlightTest, TheCircledPointTurnsByTheDrawnAngleAfterItsWait) {
  camera_test::CameraScene scene("flight-turn");
  scene.Load("Camera.Atlas.WallpaperMode.ChangeDirMinTime 2");
  scene.Load("Camera.Atlas.WallpaperMode.ChangeDirMaxTime 2");
  scene.Load("Camera.Atlas.WallpaperMode.ChangeDirMinAngle 60");
  scene.Load("Camera.Atlas.WallpaperMode.ChangeDirMaxAngle 60");
  scene.Load("Camera.Atlas.WallpaperMode.ChangeDirAngleSpeed 10");
  scene.Load("Camera.Atlas.WallpaperMode.01.MoveAngleSpeed 0");
  scene.Load("Camera.Atlas.WallpaperMode.02.MoveAngleSpeed 0");
  scene.Load("Camera.Atlas.WallpaperMode.03.MoveAngleSpeed 0");
  scene.Load("Camera.Atlas.WallpaperMode.04.MoveAngleSpeed 0");
  scene.Load("Camera.Atlas.WallpaperMode.05.MoveAngleSpeed 0");
  AtlasControlledCamera& camera = scene.CreateCamera(true);
  const Ogre::Vector3 forward = camera.Heading.xAxis();
  const Ogre::Vector3 point = camera.Heading.zAxis();
  // The wait of 2 s runs on clock B at 0.675: about 3 s; the turn of 60 degrees at 10 per
  // second on clock A at 0.675: about 8.9 s.
  for (int i = 0; i < 20; ++i) scene.Frame(0.1f);
  EXPECT_EQ(camera.RemainingTurn, 0.0f);
  for (int i = 0; i < 15; ++i) scene.Frame(0.1f);
  EXPECT_GT(camera.RemainingTurn, 0.0f);
  for (int i = 0; i < 120 && camera.RemainingTurn > 0.0f; ++i) scene.Frame(0.1f);
  EXPECT_LE(camera.RemainingTurn, 0.0f);
  EXPECT_GT(camera.ClockB.Elapsed, -2.01f) << "a new wait";
  EXPECT_LT(camera.ClockB.Elapsed, 0.0f);
  EXPECT_TRUE(camera.Heading.zAxis().positionEquals(point, 1e-4f)) << "the turn is about the circled point";
  EXPECT_NEAR(AngleBetween(forward, camera.Heading.xAxis()), 60.0f, 1.5f);
}

// The built content's closest view, flown as the renderer flies it with the tuning file of
// the archive: the camera rests below the cloud shell (so that the view is the ground, not a
// blur of cloud close under the camera) and looks straight down, the near clip plane lies
// between the camera and the ground at a tenth of the height or more (the depth keeps its
// precision), and the circled point takes at least 45 s to cross the view (it does not race
// over the ground that low).
TEST(AutomaticFlightTest, TheBuiltContentsClosestViewLooksDownOnTheGroundFromBelowTheClouds) {
  const std::filesystem::path values = std::filesystem::path(ORBIQUA_BIN_DIR) / ".." / "content" / "Resources" / "values.txt";
  if (!std::filesystem::exists(values)) GTEST_SKIP() << "no built content: run content/build-content.sh";
  std::ifstream file(values);
  std::stringstream text;
  text << file.rdbuf();
  camera_test::CameraScene scene("flight-closest-content");
  ASSERT_TRUE(scene.Env.Tuning.LoadText(text.str().data(), text.str().size())) << values;
  AtlasControlledCamera& camera = scene.CreateCamera(true);
  const std::size_t closest = scene.Controller->PointCount - 1;
  scene.Controller->Scale = scene.Controller->Points[closest];
  scene.Controller->Update();
  camera.SetTrajectoryPosition(scene.Controller->Scale);

  const float radius = scene.Context.earthSphere.getRadius();
  const Ogre::Vector3 eye = scene.EngineCamera->getDerivedPosition();
  const float height = eye.length() - radius;
  // The clouds' shell lies at their start radius (19000 unless the tuning file sets it).
  char clouds[64];
  std::snprintf(clouds, sizeof clouds, "Clouds.%02zu.StartRadius", closest + 1);
  const float cloudBase = (scene.Env.Tuning.HasParameter(clouds) ? scene.Env.Tuning.GetValue(clouds).Value : 19000.0f) - radius;
  EXPECT_GT(height, 0.0f);
  EXPECT_LT(height, 0.9f * cloudBase) << "the closest view stands in or above the clouds";
  EXPECT_GT(scene.EngineCamera->getDerivedDirection().dotProduct(-eye.normalisedCopy()), 0.999f) << "it looks straight down";
  const float nearClip = scene.EngineCamera->getNearClipDistance();
  EXPECT_GE(nearClip, 0.1f * height - 1.0f);
  EXPECT_LT(nearClip, 0.5f * height) << "the near plane cuts the ground or the life on it";
  EXPECT_GT(scene.EngineCamera->getFarClipDistance(), 10.0f * height);

  // The width of the ground in view (the field of view is set for a 16:9 frame) over the
  // circled point's speed at the closest level.
  const float horizontal = 2.0f * height * std::tan(0.5f * scene.EngineCamera->getFOVy().valueRadians()) * 16.0f / 9.0f;
  const float speed = camera.MoveSpeed.Value * camera.ClockA.Speed * radius;
  ASSERT_GT(speed, 0.0f);
  EXPECT_GT(horizontal / speed, 45.0f) << "seconds to cross the closest view";
}

}  // namespace
