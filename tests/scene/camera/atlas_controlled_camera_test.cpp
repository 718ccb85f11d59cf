// The atlas camera's tuning, its trajectory splines and the placing of the engine camera
// for a view scale.
#include "scene/camera/atlas_controlled_camera.h"

#include "scene/camera/camera_fixture.h"
#include "services/math/pi.h"

#include <OgreMath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Factor from degrees to radians. Multiplying an expected angle by it gives the radians the
// camera's members hold, and dividing a result by it gives degrees back.
constexpr float kDeg = math::kRadiansPerDegreeF;

// Compares the four parts of a point to within float rounding. A mismatch is reported at the line
// in here, not at the caller's, so the printed values have to tell which call failed.
void ExpectPoint(const TTrajectoryPoint& p, float location, float displacement, float fov, float targetAlt) {
  EXPECT_FLOAT_EQ(p.Location, location);
  EXPECT_FLOAT_EQ(p.Displacement, displacement);
  EXPECT_FLOAT_EQ(p.FOV, fov);
  EXPECT_FLOAT_EQ(p.TargetAlt, targetAlt);
}

TEST(TrajectorySplineTest, IsABezierCurveThroughItsEndPoints) {
  const TrajectorySpline spline;
  ASSERT_EQ(spline.Degree, 2u);
  // Each end knot appears Degree + 1 times and there are no knots between them. That reduces the
  // B-spline to a single Bezier segment and makes it pass through its first and last control
  // points.
  EXPECT_EQ(spline.Knots, (std::vector<float>{0, 0, 0, 1, 1, 1}));
  const TTrajectoryPoint start = spline.Evaluate(0.0f);
  EXPECT_EQ(start.Location, 0.0f);
  EXPECT_EQ(start.Displacement, 0.0f);
  EXPECT_EQ(start.FOV, 38.0f);
  EXPECT_EQ(start.TargetAlt, 700.0f);
  const TTrajectoryPoint end = spline.Evaluate(1.0f);
  EXPECT_EQ(end.Location, 1.0f);
  EXPECT_EQ(end.Displacement, 0.0f);
  EXPECT_EQ(end.FOV, 26.0f);
  EXPECT_EQ(end.TargetAlt, 0.0f);
  // (1-x)^2 P0 + 2x(1-x) P1 + x^2 P2
  ExpectPoint(spline.Evaluate(0.5f), 0.255f, -25650.0f, 35.0f, 175.0f);
  // The weights at 0.25 are 0.5625, 0.375 and 0.0625. So the location is 0.375 * 0.01 + 0.0625 * 1
  // = 0.06625 and the displacement is 0.375 * -51300 = -19237.5.
  ExpectPoint(spline.Evaluate(0.25f), 0.06625f, -19237.5f, 37.25f, 393.75f);
  // A parameter outside 0 to 1 is clamped, not extrapolated: 2 gives the end point and -1 the
  // start point.
  ExpectPoint(spline.Evaluate(2.0f), 1.0f, 0.0f, 26.0f, 0.0f);
  ExpectPoint(spline.Evaluate(-1.0f), 0.0f, 0.0f, 38.0f, 700.0f);
  // Four points: a cubic.
  const TrajectorySpline cubic({{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}});
  // The degree follows from the number of points. With weights 1/8, 3/8, 3/8 and 1/8, the
  // locations 0 to 3 give 0.375 + 0.75 + 0.375 = 1.5.
  EXPECT_FLOAT_EQ(cubic.Evaluate(0.5f).Location, 1.5f);
}

// The vertical angle is 2 * atan(tan(h / 2) * 9 / 16). For 90 degrees the tangent is 1, and 2 *
// atan(0.5625) is 58.716 degrees. Scaling the angle itself by 9 / 16 would give 50.6, which is
// wrong.
TEST(FieldOfViewTest, TuningAnglesAreHorizontalAnglesOfASixteenByNineFrame) {
  const struct {
    float horizontal;
    float vertical;
  } cases[] = {{38.0f, 21.923f}, {26.0f, 14.798f}, {90.0f, 58.716f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    // The function returns radians, hence the division. The tolerance covers the table's rounding
    // to three decimals.
    EXPECT_NEAR(HorizontalToVerticalFov(c.horizontal) / kDeg, c.vertical, 0.01f) << c.horizontal;
  }
}

TEST(AtlasCameraTuningTest, AnEmptyTuningFileGivesTheDefaults) {
  camera_test::CameraScene scene("atlas-defaults");
  AtlasControlledCamera& camera = scene.CreateCamera();
  EXPECT_EQ(camera.NearAltitude, 1000.0f);
  EXPECT_EQ(camera.FarAltitude, 172000.0f);
  ExpectPoint(camera.Trajectory.Evaluate(0.0f), 0.0f, 0.0f, 38.0f, 700.0f);
  ExpectPoint(camera.Trajectory.Evaluate(1.0f), 1.0f, 0.0f, 26.0f, 0.0f);
  // The function spline takes its middle displacement from a parameter of its own, Displacement2,
  // which starts out equal to the trajectory's.
  ExpectPoint(camera.FunctionSpline.Points[1], 0.01f, -51300.0f, 38.0f, 0.0f);
  EXPECT_EQ(camera.MinStay, 0.0f);
  EXPECT_EQ(camera.MaxStay, 0.0f);
  EXPECT_EQ(camera.FewestLevelsUntilFade, 1);
  EXPECT_EQ(camera.MostLevelsUntilFade, 1);
  EXPECT_EQ(camera.LevelsUntilFade, 1);
  EXPECT_FALSE(camera.FovFunction);
  EXPECT_EQ(camera.FovPower, 1.0f);
  EXPECT_EQ(camera.SpaceFov, 90.0f);
  EXPECT_FALSE(camera.TargetFunction);
  EXPECT_EQ(camera.TargetMidPosition, 0.5f);
  EXPECT_EQ(camera.MinPitch, 0.0f);
  EXPECT_EQ(camera.MaxPitch, 90.0f);
  EXPECT_EQ(camera.MinWait, 90.0f);
  EXPECT_EQ(camera.MaxWait, 140.0f);
  // The tuning keeps these angles in degrees, while the members hold radians. The key table below
  // therefore expects a plain 0.2 for the same turn speed.
  EXPECT_FLOAT_EQ(camera.MinAngle, 40.0f * kDeg);
  EXPECT_FLOAT_EQ(camera.MaxAngle, 80.0f * kDeg);
  EXPECT_FLOAT_EQ(camera.TurnSpeed, 0.2f * kDeg);
  EXPECT_EQ(camera.Roll, 0.0f) << "no roll while the maximum roll is 0";
  EXPECT_EQ(camera.ClipPlanes.Value, Ogre::Vector2(0.0f, 17000.0f));
  EXPECT_FLOAT_EQ(camera.MoveSpeed.Value, 0.01f);
  EXPECT_FALSE(camera.ClockC.IsRunning());
  // The clock starts below zero by a random wait between MinWait and MaxWait, so the test can
  // check the range -140 to -90 but no exact value.
  EXPECT_LE(camera.ClockB.Elapsed, -90.0f) << "the first direction change waits";
  EXPECT_GE(camera.ClockB.Elapsed, -140.0f);
  for (float speed : camera.MouseSpeed) EXPECT_EQ(speed, 1.0f);

  // The seeded parameters now exist with their defaults; the others read 0.
  const struct {
    const char* key;
    float value;
  } keys[] = {{"Camera.Atlas.CameraAltitude.Far", 172000.0f},
              {"Camera.Atlas.TrajectorySpline.0.TargetAlt", 700.0f},
              {"Camera.Atlas.TrajectorySpline.1.Displacement2", -51300.0f},
              {"Camera.Atlas.TrajectorySpline.2.FOV", 26.0f},
              {"Camera.Atlas.FOV.Power", 1.0f},
              {"Camera.Atlas.FOV.UseFunction", 0.0f},
              {"Camera.Atlas.Space.SpaceFOV", 90.0f},
              {"Camera.Atlas.TargetAltitude.MidPosition", 0.5f},
              {"Camera.Atlas.ObservationMode.MaxPitch", 90.0f},
              {"Camera.Atlas.MinHeight.MouseSpeedH", 1.0f},
              {"Camera.Atlas.WallpaperMode.ChangeDirAngleSpeed", 0.2f},
              {"Camera.Atlas.WallpaperMode.MaxDuration", 0.0f},
              {"Camera.Atlas.WallpaperMode.03.MoveAngleSpeed", 0.01f},
              {"Camera.Atlas.WallpaperMode.05.MaxRollAngle", 0.0f},
              {"Camera.Atlas.ClipPlanes.04.Far", 17000.0f}};
  for (const auto& k : keys) {
    // Presence is asserted before the value is read, so a key that was not seeded stops the test
    // under its own name.
    ASSERT_TRUE(scene.Env.Tuning.HasParameter(k.key)) << k.key;
    EXPECT_EQ(scene.Env.Tuning.GetValue(k.key).Value, k.value) << k.key;
  }
  // The trajectory has three control points, numbered 0 to 2, and seeding must not create a
  // fourth.
  EXPECT_FALSE(scene.Env.Tuning.HasParameter("Camera.Atlas.TrajectorySpline.3.Location"));
}

// Values loaded before the camera exists must be picked up when it is created, and later changes
// must reach its members with no update call in between. Out-of-order or out-of-range values are
// corrected on the way in.
TEST(AtlasCameraTuningTest, ChangesReachTheMembersAtOnce) {
  camera_test::CameraScene scene("atlas-changes");
  scene.Load("Camera.Atlas.WallpaperMode.NumLevelsTillFadeMin 4");
  scene.Load("Camera.Atlas.WallpaperMode.NumLevelsTillFadeMax 2");
  scene.Load("Camera.Atlas.TargetAltitude.MidPosition 1.7");
  scene.Load("Camera.Atlas.TargetAltitude.UseFunction 1");
  AtlasControlledCamera& camera = scene.CreateCamera();
  // The loaded maximum of 2 lies below the minimum of 4, so it is raised to 4. That leaves a range
  // of one value, and the drawn count can be checked exactly.
  EXPECT_EQ(camera.FewestLevelsUntilFade, 4);
  EXPECT_EQ(camera.MostLevelsUntilFade, 4);
  EXPECT_EQ(camera.LevelsUntilFade, 4);
  // The loaded 1.7 is limited to 1, and the later -0.2 to 0.
  EXPECT_EQ(camera.TargetMidPosition, 1.0f);
  EXPECT_TRUE(camera.TargetFunction);
  scene.Change("Camera.Atlas.TargetAltitude.MidPosition", -0.2f);
  EXPECT_EQ(camera.TargetMidPosition, 0.0f);

  scene.Change("Camera.Atlas.WallpaperMode.NumLevelsTillFadeMin", 2.0f);
  scene.Change("Camera.Atlas.WallpaperMode.NumLevelsTillFadeMax", 5.0f);
  EXPECT_EQ(camera.FewestLevelsUntilFade, 2);
  EXPECT_EQ(camera.MostLevelsUntilFade, 5);
  // The count is drawn at random from 2 to 5, so its bounds are checked and not a value.
  EXPECT_GE(camera.LevelsUntilFade, 2);
  EXPECT_LE(camera.LevelsUntilFade, 5);

  scene.Change("Camera.Atlas.TrajectorySpline.1.Displacement", -1000.0f);
  ASSERT_EQ(camera.Trajectory.Points.size(), 3u);
  // Changing one coordinate must replace that part of the middle point and leave the rest as it
  // was, without appending points. The function spline keeps -51300 because it reads a different
  // key.
  ExpectPoint(camera.Trajectory.Points[0], 0.0f, 0.0f, 38.0f, 700.0f);
  ExpectPoint(camera.Trajectory.Points[1], 0.01f, -1000.0f, 38.0f, 0.0f);
  ExpectPoint(camera.Trajectory.Points[2], 1.0f, 0.0f, 26.0f, 0.0f);
  ExpectPoint(camera.FunctionSpline.Points[1], 0.01f, -51300.0f, 38.0f, 0.0f);

  scene.Change("Camera.Atlas.WallpaperMode.ChangeDirMinTime", 1.0f);
  scene.Change("Camera.Atlas.WallpaperMode.ChangeDirMaxTime", 2.0f);
  // The clock stood at -90 or lower before these changes, so a value from -2 to -1 shows that the
  // wait was drawn again from the new limits.
  EXPECT_LE(camera.ClockB.Elapsed, -1.0f);
  EXPECT_GE(camera.ClockB.Elapsed, -2.0f);

  scene.Change("Camera.Atlas.WallpaperMode.ChangeDirAngleSpeed", 3.0f);
  EXPECT_FLOAT_EQ(camera.TurnSpeed, 3.0f * kDeg);
  scene.Change("Camera.Atlas.WallpaperMode.ChangeDirAngleSpeed", 0.0f);
  EXPECT_FLOAT_EQ(camera.TurnSpeed, 0.2f * kDeg) << "a turn speed of 0 is replaced, never divided by";
  // The expected text holds the method's full signature as well as the key and both values.
  // Renaming the method or changing its parameter types means changing this string too.
  EXPECT_TRUE(scene.Env.Engine.Logged(
      "void AtlasControlledCamera::SetDirectionChangeAngles(float, float, float): "
      "Camera.Atlas.WallpaperMode.ChangeDirAngleSpeed 0 is not a positive number; 0.2 is used."));
}

TEST(AtlasCameraTrajectoryTest, PlacesTheCameraAlongTheTrajectoryAndLooksAtTheTarget) {
  camera_test::CameraScene scene("atlas-trajectory");
  AtlasControlledCamera& camera = scene.CreateCamera();
  // Radius of the surface from which the altitudes are measured, in scene units.
  const float R = 18600.0f;
  // The heading is kept both in a member and on its node, so both are set. With no rotation the
  // circled point lies on the Z axis, which the expected positions rely on.
  camera.Heading = Ogre::Quaternion::IDENTITY;
  camera.HeadingNode->setOrientation(camera.Heading);
  camera.CameraNode->setOrientation(Ogre::Quaternion::IDENTITY);

  // Factors 2 and -3 must behave exactly like 1 and 0, in the stored factor as well as in the
  // camera's place.
  const struct {
    float factor;
    float altitude;
    float fov;
  } cases[] = {{0.0f, 1000.0f, 38.0f}, {1.0f, 172000.0f, 26.0f}, {2.0f, 172000.0f, 26.0f}, {-3.0f, 1000.0f, 38.0f}};
  for (const auto& c : cases) {
    camera.SetTrajectoryPosition(c.factor);
    EXPECT_EQ(camera.TrajectoryFactor, std::clamp(c.factor, 0.0f, 1.0f));
    EXPECT_TRUE(camera.PositionNode->getPosition().positionEquals(Ogre::Vector3(0, 0, R + c.altitude), 0.01f))
        << c.factor;
    EXPECT_NEAR(scene.EngineCamera->getFOVy().valueRadians(), HorizontalToVerticalFov(c.fov), 1e-5f) << c.factor;
    // Looking at the point of target altitude above the circled point.
    const TTrajectoryPoint p = camera.Trajectory.Evaluate(c.factor);
    const Ogre::Vector3 target(0, 0, R + p.TargetAlt);
    const Ogre::Vector3 towards = (target - scene.EngineCamera->getDerivedPosition()).normalisedCopy();
    // A cosine above 0.99999 allows about a quarter of a degree between the view direction and the
    // target.
    EXPECT_GT(scene.EngineCamera->getDerivedDirection().dotProduct(towards), 0.99999f) << c.factor;
    // Clip planes from the height over the surface plus the near altitude.
    const float h = c.altitude + 1000.0f;
    // The tuned clip distances, 0 and 17000, are added to h. At factor 0 that gives planes at 2000
    // and 19000, at factor 1 at 173000 and 190000.
    EXPECT_NEAR(scene.EngineCamera->getNearClipDistance(), h, 0.05f) << c.factor;
    EXPECT_NEAR(scene.EngineCamera->getFarClipDistance(), h + 17000.0f, 0.05f) << c.factor;
  }

  // Half way: displaced along the heading's Y axis and looking back at the circled point.
  camera.SetTrajectoryPosition(0.5f);
  const TTrajectoryPoint half = camera.Trajectory.Evaluate(0.5f);
  // The location blends the near and far altitudes. At 0.5 it is 0.255, so the altitude is 0.745 *
  // 1000 + 0.255 * 172000 = 44605, not the mean of the two.
  const float altitude = (1 - half.Location) * 1000.0f + half.Location * 172000.0f;
  EXPECT_TRUE(camera.PositionNode->getPosition().positionEquals(Ogre::Vector3(0, half.Displacement, R + altitude), 0.5f));
  const Ogre::Vector3 centre = camera.HeadingNode->_getDerivedOrientation().zAxis() * (R + half.TargetAlt);
  EXPECT_GT(scene.EngineCamera->getDerivedDirection().dotProduct(
                (centre - scene.EngineCamera->getDerivedPosition()).normalisedCopy()),
            0.99999f);
}

TEST(AtlasCameraTrajectoryTest, ClipPlanesFollowTheHeightOverTheSurface) {
  camera_test::CameraScene scene("atlas-clip");
  AtlasControlledCamera& camera = scene.CreateCamera();
  camera.PositionNode->setPosition(0, 0, 18600.0f + 500.0f);
  // The node was moved by hand, so its derived transform is brought up to date here without
  // rendering a frame.
  camera.PositionNode->_update(true, false);
  // A height of 500 plus the near altitude of 1000 puts the near plane at 1500, and the far one
  // 17000 beyond it.
  EXPECT_TRUE(camera.GetClipPlanes().positionEquals(Ogre::Vector2(1500.0f, 18500.0f), 0.01f));
  // Below the surface the near plane stays positive and the far one beyond it.
  camera.PositionNode->setPosition(0, 0, 100.0f);
  camera.PositionNode->_update(true, false);
  const Ogre::Vector2 clip = camera.GetClipPlanes();
  // Here the height is -18500, so the sums would be -17500 and -500. The near plane is held at
  // 0.001 and the far one at least 1 beyond it, which keeps the projection valid.
  EXPECT_EQ(clip.x, 0.001f);
  EXPECT_EQ(clip.y, 0.001f + 1.0f);
}

TEST(AtlasCameraTrajectoryTest, TheFunctionsShapeTheFieldOfViewAndTheTargetAltitude) {
  camera_test::CameraScene scene("atlas-functions");
  scene.Load("Camera.Atlas.FOV.UseFunction 1");
  scene.Load("Camera.Atlas.FOV.Power 2");
  // A middle value far from both ends makes it show in the result if the middle point were blended
  // in by mistake.
  scene.Load("Camera.Atlas.TrajectorySpline.1.FOV2 80");
  scene.Load("Camera.Atlas.TargetAltitude.UseFunction 1");
  scene.Load("Camera.Atlas.TargetAltitude.MidValue 300");
  scene.Load("Camera.Atlas.TargetAltitude.MidPosition 0.5");
  AtlasControlledCamera& camera = scene.CreateCamera();
  camera.Heading = Ogre::Quaternion::IDENTITY;
  camera.HeadingNode->setOrientation(camera.Heading);
  // FOV = M * first + (1 - M) * last, M = (1 - f)^2; the middle point does not count.
  camera.SetTrajectoryPosition(0.5f);
  // M is 0.5 squared, 0.25, so the horizontal angle is 9.5 + 19.5 = 29 degrees. The plain spline
  // would give 35 at the same factor.
  EXPECT_NEAR(scene.EngineCamera->getFOVy().valueRadians(), HorizontalToVerticalFov(0.25f * 38 + 0.75f * 26), 1e-5f);
  // At the middle position the target altitude is the middle value.
  const Ogre::Vector3 target = camera.HeadingNode->_getDerivedOrientation().zAxis() * (18600.0f + 300.0f);
  EXPECT_GT(scene.EngineCamera->getDerivedDirection().dotProduct(
                (target - scene.EngineCamera->getDerivedPosition()).normalisedCopy()),
            0.99999f);
  // With the middle position at 1 the last stretch is empty and gives the middle value.
  scene.Change("Camera.Atlas.TargetAltitude.MidPosition", 1.0f);
  camera.SetTrajectoryPosition(1.0f);
  const Ogre::Vector3 atEnd = camera.HeadingNode->_getDerivedOrientation().zAxis() * (18600.0f + 300.0f);
  const Ogre::Vector3 direction = scene.EngineCamera->getDerivedDirection();
  // Dividing by the empty stretch's length of 0 would put NaN into the direction. Asserting this
  // first names the cause before the comparison below fails on it.
  ASSERT_FALSE(direction.isNaN());
  EXPECT_GT(direction.dotProduct((atEnd - scene.EngineCamera->getDerivedPosition()).normalisedCopy()), 0.99999f);
}

TEST(AtlasCameraTrajectoryTest, WithoutAnEngineCameraOnlyThePositionNodeMoves) {
  camera_test::CameraScene scene("atlas-nocamera");
  scene.StartController();
  AtlasControlledCamera camera(&scene.Context, scene.Scene->getRootSceneNode());
  // The controller is built by hand here, so its nodes have to be created before a trajectory
  // position can be set on them.
  camera.CreateNodes();
  const Ogre::Radian fov = scene.EngineCamera->getFOVy();
  camera.SetTrajectoryPosition(1.0f);
  EXPECT_TRUE(camera.PositionNode->getPosition().positionEquals(Ogre::Vector3(0, 0, 18600.0f + 172000.0f), 0.01f));
  // Turning toward the target belongs to the engine camera's part of the work, so the node moves
  // to its new place but keeps its orientation.
  EXPECT_EQ(camera.PositionNode->getOrientation(), Ogre::Quaternion::IDENTITY);
  EXPECT_EQ(scene.EngineCamera->getFOVy(), fov);
}

}  // namespace
