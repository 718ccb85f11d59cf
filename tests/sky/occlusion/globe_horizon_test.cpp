// Which balls the globe hides from the camera: the horizon test against the exact lines of
// sight over the occluding ball, and the cases it must never hide; and points on and over
// the globe, seen from far, low and from just over the occluder, against a ray cast at the
// ball.
#include "sky/occlusion/globe_horizon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr float kOccluder = 1000.0f;

// Whether the segment from `camera` to `point` passes through the occluding ball.
bool Blocked(const Ogre::Vector3& camera, const Ogre::Vector3& point) {
  const Ogre::Vector3 along = point - camera;
  const float t = std::clamp(-camera.dotProduct(along) / along.squaredLength(), 0.0f, 1.0f);
  return (camera + along * t).length() < kOccluder;
}

TEST(GlobeHorizon, HidesOnlyBallsEveryPointOfWhichTheGlobeBlocks) {
  struct TCase {
    const char* name;
    Ogre::Vector3 camera, centre;
    float radius;
    bool hidden;
  };
  const Ogre::Vector3 eye(0.0f, 0.0f, 3000.0f);
  const TCase cases[] = {
      {"straight behind the globe", eye, Ogre::Vector3(0, 0, -1010), 5.0f, true},
      {"facing the camera", eye, Ogre::Vector3(0, 0, 1010), 5.0f, false},
      {"at the side, short of the horizon", eye, Ogre::Vector3(975.6f, 0, 261.4f), 5.0f, false},
      {"at the side, past the horizon", eye, Ogre::Vector3(1010, 0, 0), 5.0f, true},
      {"past the limb, but tall enough to peek over it", eye, Ogre::Vector3(3939, 0, -695), 10.0f, false},
      {"behind, reaching into the occluder", eye, Ogre::Vector3(0, 0, -1005), 10.0f, true},
      {"wholly inside the occluder", eye, Ogre::Vector3(0, 0, 500), 10.0f, true},
      {"a camera inside the occluder", Ogre::Vector3(0, 0, 900), Ogre::Vector3(0, 0, -1010), 5.0f, false},
      {"a ball round the origin", eye, Ogre::Vector3::ZERO, 1500.0f, false},
      {"a ball that is not a number", eye, Ogre::Vector3(0, 0, -1010), std::nanf(""), false},
  };
  for (const TCase& c : cases) EXPECT_EQ(BeyondHorizon(c.camera, c.centre, c.radius, kOccluder), c.hidden) << c.name;
}

TEST(GlobeHorizon, AHiddenBallHasNoPointInSightAndBallsNearTheHorizonAreSeen) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int hidden = 0;
  for (int k = 0; k < 4000; ++k) {
    const Ogre::Vector3 camera = Ogre::Vector3(unit(random), unit(random), unit(random)).normalisedCopy() *
                                 (kOccluder * (1.001f + 3.0f * (unit(random) + 1.0f)));
    const Ogre::Vector3 centre =
        Ogre::Vector3(unit(random), unit(random), unit(random)).normalisedCopy() * (kOccluder * (1.02f + 0.1f * (unit(random) + 1.0f)));
    const float radius = kOccluder * 0.01f * (unit(random) + 1.0f);
    if (!BeyondHorizon(camera, centre, radius, kOccluder)) continue;
    ++hidden;
    // The ball's middle and the points of its surface towards the camera and across.
    const Ogre::Vector3 toCamera = (camera - centre).normalisedCopy();
    const Ogre::Vector3 across = toCamera.perpendicular();
    for (const Ogre::Vector3& offset : {Ogre::Vector3::ZERO, toCamera, across, -across, toCamera.crossProduct(across),
                                        centre.normalisedCopy()}) {
      ASSERT_TRUE(Blocked(camera, centre + offset * radius)) << "camera " << camera << " ball " << centre;
    }
  }
  EXPECT_GT(hidden, 500);
}

// Whether the line of sight from `camera` to `point` meets the ball of `radius` round the
// origin, in doubles: |camera + t (point - camera)| = radius for some t in [0, 1].
bool RayMeetsBall(const Ogre::Vector3& camera, const Ogre::Vector3& point, double radius) {
  const double cx = camera.x, cy = camera.y, cz = camera.z;
  const double dx = point.x - cx, dy = point.y - cy, dz = point.z - cz;
  const double a = dx * dx + dy * dy + dz * dz;
  const double b = 2.0 * (cx * dx + cy * dy + cz * dz);
  const double c = cx * cx + cy * cy + cz * cz - radius * radius;
  const double discriminant = b * b - 4.0 * a * c;
  if (discriminant < 0.0) return false;
  const double first = (-b - std::sqrt(discriminant)) / (2.0 * a);
  const double last = (-b + std::sqrt(discriminant)) / (2.0 * a);
  return first <= 1.0 && last >= 0.0;
}

TEST(GlobeHorizon, APointOnOrOverTheGlobeIsHiddenWhereItsLineOfSightMeetsTheOccluder) {
  constexpr float kGlobe = 18600.0f;
  const float occluder = GlobeOccluderRadius(kGlobe);
  struct TCase {
    const char* Name;
    float Camera;     // distance from the centre
    float Height;     // of the point over the globe
    int FirstHidden;  // degrees from the point under the camera, a whole degree past the horizon
  };
  const TCase cases[] = {
      {"far, on the ground", 40000.0f, 0.0f, 71},
      {"far, a tree", 40000.0f, 20.0f, 72},
      {"far, a tall tower", 40000.0f, 2000.0f, 90},
      {"low, on the ground", 19500.0f, 0.0f, 28},
      {"low, a tree", 19500.0f, 20.0f, 28},
      {"low, a tall tower", 19500.0f, 2000.0f, 46},
      {"just over the occluder, on the ground", occluder + 5.0f, 0.0f, 10},
      {"just over the occluder, a tall tower", occluder + 5.0f, 2000.0f, 28},
      {"a point inside the occluder", 40000.0f, -300.0f, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Ogre::Vector3 camera(0.0f, 0.0f, c.Camera);
    for (int degrees = 0; degrees <= 180; ++degrees) {
      SCOPED_TRACE(degrees);
      const float angle = Ogre::Degree(static_cast<float>(degrees)).valueRadians();
      const Ogre::Vector3 point =
          Ogre::Vector3(std::sin(angle), 0.0f, std::cos(angle)) * (kGlobe + c.Height);
      const bool hidden = degrees >= c.FirstHidden;
      ASSERT_EQ(RayMeetsBall(camera, point, occluder), hidden);
      EXPECT_EQ(BeyondHorizon(camera, point, 0.0f, occluder), hidden);
      // Turned about the centre, the same.
      const Ogre::Quaternion turn(Ogre::Degree(37.0f), Ogre::Vector3(1.0f, 2.0f, 3.0f).normalisedCopy());
      EXPECT_EQ(BeyondHorizon(turn * camera, turn * point, 0.0f, occluder), hidden);
    }
  }
}

}  // namespace
