// The camera under the mouse: pans and their glide, the north lock, the observation and
// space views, the clip planes in every mode and the rotation to north.
#include "camera_fixture.h"
#include "services/math/pi.h"

#include <OgreMath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDeg = math::kRadiansPerDegreeF;

// A heading whose Z axis points at (latitude, longitude) and whose Y axis points north along
// the surface, then turned by `turn` about the Z axis.
Ogre::Quaternion HeadingAt(float latitude, float longitude, float turn = 0.0f) {
  const float la = latitude * kDeg;
  const float lo = longitude * kDeg;
  const Ogre::Vector3 z(std::cos(la) * std::sin(lo), -std::cos(la) * std::cos(lo), std::sin(la));
  const Ogre::Vector3 y(-std::sin(la) * std::sin(lo), std::sin(la) * std::cos(lo), std::cos(la));
  const Ogre::Quaternion q(y.crossProduct(z), y, z);
  return Ogre::Quaternion(Ogre::Radian(turn), z) * q;
}

float Latitude(const Ogre::Vector3& d) { return std::atan2(d.z, std::hypot(d.x, d.y)) / kDeg; }

class InteractiveCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.Load("Camera.Atlas.Space.MouseSpeedV 2");
    scene.Load("Camera.Atlas.Space.MouseSpeedH 3");
    scene.Load("Camera.Atlas.MaxHeight.MouseSpeedV 4");
    scene.Load("Camera.Atlas.MaxHeight.MouseSpeedH 5");
    scene.Load("Camera.Atlas.MinHeight.MouseSpeedV 6");
    scene.Load("Camera.Atlas.MinHeight.MouseSpeedH 7");
    scene.Load("Camera.Atlas.ObservationMode.MouseSpeedV 8");
    scene.Load("Camera.Atlas.ObservationMode.MouseSpeedH 9");
    scene.Context.steadyClock = &steady;
    camera = &scene.CreateCamera();
    camera->Automatic = false;
    scene.Controller->SetLevelMode(false);
    SetScale(0.5f);
  }
  void SetScale(float scale) {
    scene.Controller->Scale = scale;
    scene.Controller->Update();
  }
  // One frame of `seconds` with the scale left where it is.
  void Frame(float seconds) {
    scene.Env.Advance(seconds);
    steady.Advance();
    scene.Controller->Update();
    camera->Update();
  }

  camera_test::CameraScene scene{"interactive-camera"};
  SceneClock steady;
  AtlasControlledCamera* camera = nullptr;
};

TEST_F(InteractiveCameraTest, PanSpeedsFollowTheModeAndTheTrajectory) {
  const struct {
    const char* Mode;
    bool Space;
    bool Observation;
    float Factor;
    float PanV;  // of Pan(1, 1)
    float PanH;
    bool Panning;
  } cases[] = {
      {"low", false, false, 0.0f, -6.0f, -7.0f, true},
      {"high", false, false, 1.0f, -4.0f, -5.0f, true},
      {"between", false, false, 0.25f, -5.5f, -6.5f, true},
      {"space", true, false, 0.5f, -2.0f, -3.0f, true},
      {"observation", false, true, 0.5f, -8.0f, -9.0f, false},
      {"observation in space", true, true, 0.5f, -2.0f, -3.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    camera->SpaceView = c.Space;
    camera->ObservationMode = c.Observation;
    camera->TrajectoryFactor = c.Factor;
    camera->Panning = false;
    camera->LastPanV = camera->LastPanH = 0.0f;
    camera->Pan(1.0f, 1.0f, true);
    EXPECT_FLOAT_EQ(camera->PanV, c.PanV);
    EXPECT_FLOAT_EQ(camera->PanH, c.PanH);
    EXPECT_EQ(camera->Panning, c.Panning);
    EXPECT_EQ(camera->LastPanV, c.Panning ? c.PanV : 0.0f);
  }

  // Automatic flights take no pan.
  camera->SpaceView = camera->ObservationMode = false;
  camera->PanV = camera->PanH = 0.0f;
  camera->Automatic = true;
  camera->Pan(1.0f, 1.0f, false);
  EXPECT_EQ(camera->PanV, 0.0f);
  EXPECT_FALSE(camera->Panning);
}

TEST_F(InteractiveCameraTest, AQuickReleaseGlidesOnAndSlowsLinearlyToAStop) {
  camera->TrajectoryFactor = 0.0f;
  camera->SpaceView = false;
  // A last horizontal step of 10 degrees glides for one second.
  const float x = -10.0f * kDeg / 7.0f;
  camera->Pan(x, 0.0f, false);
  Frame(0.05f);
  camera->EndPan(true);
  EXPECT_FALSE(camera->Panning);
  EXPECT_EQ(camera->InertiaFactor, 1.0f);
  EXPECT_NEAR(camera->InertiaDuration, 1.0f, 1e-5f);

  const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f};
  for (float factor : expected) {
    const Ogre::Vector3 before = camera->Heading.zAxis();
    Frame(0.25f);
    EXPECT_NEAR(camera->InertiaFactor, factor, 1e-4f);
    // The circled point moved by the factor times the last step.
    const float moved = std::acos(std::min(1.0f, before.dotProduct(camera->Heading.zAxis())));
    EXPECT_NEAR(moved, factor * 10.0f * kDeg, 1e-3f);
  }

  // A release 0.2 seconds after the drag began does not glide.
  camera->Pan(x, 0.0f, false);
  Frame(0.2f);
  camera->EndPan(true);
  EXPECT_EQ(camera->LastPanH, 0.0f);
  EXPECT_EQ(camera->LastPanV, 0.0f);
  EXPECT_EQ(camera->InertiaDuration, 0.0f);
  // Nor does a release without a flick.
  camera->Pan(x, 0.0f, false);
  camera->EndPan(false);
  EXPECT_EQ(camera->LastPanH, 0.0f);
}

TEST_F(InteractiveCameraTest, RotateInputTurnsTheHeadingOnlyInInteractiveMode) {
  camera->Heading = HeadingAt(20.0f, 30.0f);
  const Ogre::Quaternion start = camera->Heading;
  camera->Rotate(100.0f, 5.0f, 7.0f);
  EXPECT_FLOAT_EQ(camera->RotateInput, 1.0f);
  Frame(0.02f);
  EXPECT_EQ(camera->RotateInput, 0.0f);
  // One radian about the circled point's direction.
  EXPECT_TRUE(camera->Heading.zAxis().positionEquals(start.zAxis(), 1e-4f));
  EXPECT_NEAR(camera->Heading.yAxis().dotProduct(start.yAxis()), std::cos(1.0f), 1e-4f);

  camera->Automatic = true;
  camera->Rotate(100.0f, 0.0f, 0.0f);
  EXPECT_EQ(camera->RotateInput, 0.0f);
}

TEST_F(InteractiveCameraTest, NorthLockStopsVerticalPansExactlyAtThePoles) {
  camera->NorthLock = true;
  const struct {
    const char* What;
    float Latitude;
    float Step;  // degrees; negative goes north
    float ExpectedLatitude;
  } cases[] = {
      {"short of the north pole", 70.0f, -15.0f, 85.0f},
      {"across the north pole", 80.0f, -20.0f, 90.0f},
      {"far across the north pole", 80.0f, -60.0f, 90.0f},
      {"south", 10.0f, 30.0f, -20.0f},
      {"across the south pole", -80.0f, 30.0f, -90.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    camera->Heading = HeadingAt(c.Latitude, 40.0f);
    camera->ApplyPan(c.Step * kDeg, 0.0f);
    EXPECT_NEAR(Latitude(camera->Heading.zAxis()), c.ExpectedLatitude, 1e-3f);
  }

  // A horizontal pan moves along the parallel and keeps north up.
  camera->Heading = HeadingAt(45.0f, 40.0f);
  camera->ApplyPan(0.0f, 30.0f * kDeg);
  EXPECT_NEAR(Latitude(camera->Heading.zAxis()), 45.0f, 1e-3f);
  EXPECT_TRUE(camera->Heading.yAxis().positionEquals(HeadingAt(45.0f, 70.0f).yAxis(), 1e-4f));
}

TEST_F(InteractiveCameraTest, ObservationBelowAndSpaceAboveTheFreeZoomRange) {
  scene.Controller->LowerBound = 0.25f;
  scene.Controller->UpperBound = 1.0f;
  const float spaceFov = HorizontalToVerticalFov(camera->SpaceFov);
  const struct {
    float Scale;
    bool Observation;
    bool Space;
  } cases[] = {{0.5f, false, false}, {0.1f, true, false}, {0.25f, false, false}, {2.0f, false, true},
               {1.0f, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Scale);
    SetScale(c.Scale);
    Frame(0.02f);
    EXPECT_EQ(camera->ObservationMode, c.Observation);
    EXPECT_EQ(camera->SpaceView, c.Space);
    if (c.Space) {
      EXPECT_NEAR(scene.EngineCamera->getFOVy().valueRadians(), spaceFov, 1e-5f);
    }
    // The clip planes of every mode follow the camera's height.
    const Ogre::Vector2 clip = camera->GetClipPlanes();
    EXPECT_FLOAT_EQ(scene.EngineCamera->getNearClipDistance(), clip.x);
    EXPECT_FLOAT_EQ(scene.EngineCamera->getFarClipDistance(), clip.y);
    const float h = camera->CameraNode->_getDerivedPosition().length() - 18600.0f + camera->NearAltitude;
    EXPECT_NEAR(clip.x, std::max(h, 0.001f), 0.05f);
    EXPECT_NEAR(clip.y, std::max(h + 17000.0f, clip.x + 1.0f), 0.05f);
  }
}

TEST_F(InteractiveCameraTest, ObservationPitchStaysWithinItsLimitsAndDropsOnLeaving) {
  scene.Controller->LowerBound = 0.25f;
  SetScale(0.1f);
  Frame(0.02f);
  ASSERT_TRUE(camera->ObservationMode);
  const Ogre::Vector3 up = camera->CameraNode->_getDerivedPosition().normalisedCopy();
  // A drag of y pitches by 2 y times the observation speed (8): up to the upper limit.
  const struct {
    float Drag;  // degrees of pitch
    float Pitch;
  } drags[] = {{20.0f, 20.0f}, {40.0f, 60.0f}, {40.0f, 90.0f}, {20.0f, 90.0f}};
  for (const auto& d : drags) {
    camera->Pan(0.0f, d.Drag * kDeg / 16.0f, false);
    Frame(0.02f);
    EXPECT_NEAR(camera->Pitch, d.Pitch * kDeg, 1e-4f) << d.Drag;
  }
  // Looking around turns about the local vertical.
  camera->Pan(15.0f * kDeg / 9.0f, 0.0f, false);
  Frame(0.02f);
  EXPECT_TRUE(camera->CameraNode->_getDerivedPosition().normalisedCopy().positionEquals(up, 1e-3f));
  EXPECT_NEAR(camera->Pitch, 90.0f * kDeg, 1e-4f);
  camera->Pan(0.0f, -400.0f * kDeg / 16.0f, false);
  Frame(0.02f);
  EXPECT_EQ(camera->Pitch, 0.0f);

  camera->Pan(0.0f, 30.0f * kDeg / 16.0f, false);
  Frame(0.02f);
  EXPECT_GT(camera->Pitch, 0.0f);
  SetScale(0.5f);
  Frame(0.02f);
  EXPECT_FALSE(camera->ObservationMode);
  EXPECT_EQ(camera->Pitch, 0.0f);
}

TEST_F(InteractiveCameraTest, RotationToNorthEasesOverItsDurationAndEndsWithNorthUp) {
  camera->Heading = HeadingAt(30.0f, 10.0f, Ogre::Math::HALF_PI);  // north to the left
  Frame(0.02f);
  camera->RotateToNorth(true);
  EXPECT_EQ(camera->AnimationKind, CEarthAnimableCamera::kRotationToNorth);
  EXPECT_NEAR(camera->AnimationDuration, 1.0f, 1e-4f);
  const Ogre::Quaternion start = camera->Heading;

  const struct {
    float Step;
    float Eased;  // fraction of the quarter turn shown
  } frames[] = {{0.25f, 0.14644661f}, {0.25f, 0.5f}, {0.25f, 0.85355339f}};
  for (const auto& f : frames) {
    Frame(f.Step);
    EXPECT_EQ(camera->Heading, start) << "the heading itself changes at the end";
    const float shown = std::acos(std::min(
        1.0f, camera->HeadingNode->getOrientation().yAxis().dotProduct(start.yAxis())));
    EXPECT_NEAR(shown, f.Eased * Ogre::Math::HALF_PI, 1e-3f);
  }
  Frame(0.3f);
  EXPECT_EQ(camera->AnimationKind, CEarthAnimableCamera::kNoAnimation);
  EXPECT_TRUE(camera->Heading.yAxis().positionEquals(HeadingAt(30.0f, 10.0f).yAxis(), 1e-4f));
  EXPECT_TRUE(camera->Heading.zAxis().positionEquals(start.zAxis(), 1e-4f));
  EXPECT_EQ(camera->PendingRotation, Ogre::Quaternion::IDENTITY);

  // Not in observation mode, nor in automatic flights.
  for (int mode = 0; mode < 2; ++mode) {
    camera->ObservationMode = mode == 0;
    camera->Automatic = mode == 1;
    camera->RotateToNorth(true);
    EXPECT_EQ(camera->AnimationKind, CEarthAnimableCamera::kNoAnimation);
  }
}

}  // namespace
