// The lines of sight through the globe's disc, and which triangles of a sky mesh lie wholly
// inside them: only those whose every point is in the disc less the margin are left out,
// wherever the camera stands outside the globe and wherever the mesh is centred.
#include "services/math/pi.h"
#include "sky/occlusion/sight_cone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr float kRadius = 6371.0f;
constexpr float kMargin = 0.002f;
constexpr float kSky = 1.8e8f;  // how far off the sky's triangles stand

// The point `far` from `camera` at `angle` from the line to the origin, turned by `bearing`
// around that line.
Ogre::Vector3 Towards(const Ogre::Vector3& camera, float angle, float bearing, float far = kSky) {
  const Ogre::Vector3 axis = (-camera).normalisedCopy();
  const Ogre::Vector3 across = axis.perpendicular();
  const Ogre::Vector3 up = axis.crossProduct(across);
  const Ogre::Vector3 side = across * std::cos(bearing) + up * std::sin(bearing);
  return camera + (axis * std::cos(angle) + side * std::sin(angle)) * far;
}

// The angle of `point` from the cone's axis, seen from its apex.
double AngleFromAxis(const TSightCone& cone, const Ogre::Vector3& point) {
  const Ogre::Vector3 towards = (point - cone.Apex).normalisedCopy();
  return std::acos(std::clamp(static_cast<double>(towards.dotProduct(cone.Axis)), -1.0, 1.0));
}

TEST(SightCone, IsTheOutlineOfTheBallAndNoneFromInsideIt) {
  struct TCase {
    const char* name;
    Ogre::Vector3 camera;
    bool cone;
    double halfAngle;
  };
  const TCase cases[] = {
      {"far", Ogre::Vector3(0, 0, 10 * kRadius), true, std::asin(0.1)},
      {"near", Ogre::Vector3(1.02f * kRadius, 0, 0), true, std::asin(1 / 1.02)},
      {"oblique", Ogre::Vector3(3 * kRadius, -4 * kRadius, 0), true, std::asin(0.2)},
      {"on the surface", Ogre::Vector3(0, kRadius, 0), false, 0.0},
      {"inside", Ogre::Vector3(0, 0.5f * kRadius, 0), false, 0.0},
      {"at the centre", Ogre::Vector3::ZERO, false, 0.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSightCone cone;
    ASSERT_EQ(BallSightCone(c.camera, Ogre::Vector3::ZERO, kRadius, cone), c.cone);
    if (!c.cone) continue;
    EXPECT_NEAR(cone.HalfAngle, c.halfAngle, 1e-5);
    EXPECT_TRUE(cone.Axis.directionEquals(-c.camera, Ogre::Radian(1e-5f)));
    EXPECT_LT(cone.HalfAngle, math::kHalfPiF);
  }
  TSightCone cone;
  EXPECT_FALSE(BallSightCone(Ogre::Vector3(0, 0, 10 * kRadius), Ogre::Vector3::ZERO, 0.0f, cone));
}

// For cameras far, near and just above the globe: a triangle well inside the disc or just
// inside its edge less the margin is left out; one within the margin, one straddling the
// rim, one outside and one behind the camera are kept, in their order with their corners.
TEST(SightCone, LeavesOutOnlyTrianglesWhollyInsideTheDiscLessTheMargin) {
  const Ogre::Vector3 cameras[] = {Ogre::Vector3(0, 0, 12 * kRadius), Ogre::Vector3(0, -1.6f * kRadius, 0.9f * kRadius),
                                   Ogre::Vector3(1.004f * kRadius, 0, 0)};
  struct TCase {
    const char* name;
    float corners[3];  // each corner's angle from the axis, less the half-angle (radians)
    float behind;      // corners at this angle are put behind the camera instead
    bool kept;
  };
  const TCase cases[] = {
      {"well inside", {-0.3f, -0.25f, -0.35f}, 0.0f, false},
      {"inside the edge", {-1.5f * kMargin, -1.2f * kMargin, -1.1f * kMargin}, 0.0f, false},
      {"within the margin", {-1.5f * kMargin, -0.5f * kMargin, -1.5f * kMargin}, 0.0f, true},
      {"straddling the rim", {-0.05f, -0.04f, 0.02f}, 0.0f, true},
      {"outside", {0.05f, 0.1f, 0.07f}, 0.0f, true},
  };
  for (const Ogre::Vector3& camera : cameras) {
    TSightCone cone;
    ASSERT_TRUE(BallSightCone(camera, Ogre::Vector3::ZERO, kRadius, cone));
    SCOPED_TRACE(camera.length() / kRadius);
    std::vector<Ogre::Vector3> corners;
    std::vector<uint32_t> triangles, expected;
    for (const TCase& c : cases) {
      const uint32_t first = static_cast<uint32_t>(corners.size());
      for (int k = 0; k < 3; ++k) {
        const float angle = std::max(cone.HalfAngle + c.corners[k], 0.0f);
        corners.push_back(Towards(camera, angle, 0.4f + 2.1f * static_cast<float>(k)));
      }
      // The corners in an order of their own, which the kept triangle keeps.
      const uint32_t order[3] = {first + 2, first, first + 1};
      triangles.insert(triangles.end(), order, order + 3);
      if (c.kept) expected.insert(expected.end(), order, order + 3);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cone.Holds(corners[first + static_cast<uint32_t>(k)], kMargin), c.corners[k] < -kMargin) << c.name;
      }
    }
    // Straight behind the camera, opposite the globe: the cone's axis runs the other way.
    const uint32_t behind = static_cast<uint32_t>(corners.size());
    for (int k = 0; k < 3; ++k) corners.push_back(Towards(camera, 3.1f, 2.0f * static_cast<float>(k)));
    triangles.insert(triangles.end(), {behind, behind + 1, behind + 2});
    expected.insert(expected.end(), {behind, behind + 1, behind + 2});
    // An index past the corners keeps its triangle; a trailing pair is no triangle.
    triangles.insert(triangles.end(), {0, 1, 999, 0, 1});
    expected.insert(expected.end(), {0, 1, 999});
    EXPECT_EQ(TrianglesOutsideCone(triangles, corners, cone, kMargin), expected);
  }
}

// A triangle left out lies wholly in the disc: every point of it, sampled across it, for
// random triangles of a sky mesh centred away from the camera, from cameras far and near.
TEST(SightCone, EveryPointOfALeftOutTriangleLiesInTheDisc) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const Ogre::Vector3 skyCentre(2.0e7f, -1.0e7f, 0.5e7f);
  int leftOut = 0;
  for (const float distance : {1.01f, 1.3f, 4.0f, 40.0f}) {
    const Ogre::Vector3 camera = Ogre::Vector3(0.3f, -0.8f, 0.52f).normalisedCopy() * distance * kRadius;
    TSightCone cone;
    ASSERT_TRUE(BallSightCone(camera, Ogre::Vector3::ZERO, kRadius, cone));
    for (int t = 0; t < 400; ++t) {
      // Three corners on the sky's sphere near the disc's rim, some inside, some out.
      std::vector<Ogre::Vector3> corners;
      const float angle = cone.HalfAngle * (0.6f + 0.45f * unit(random));
      const float bearing = math::kTwoPiF * unit(random);
      for (int k = 0; k < 3; ++k) {
        const float spread = 0.15f * (unit(random) - 0.5f);
        const Ogre::Vector3 near = Towards(camera, angle + spread, bearing + 0.3f * unit(random));
        corners.push_back(skyCentre + (near - skyCentre).normalisedCopy() * kSky);
      }
      if (!TrianglesOutsideCone({0, 1, 2}, corners, cone, kMargin).empty()) continue;
      ++leftOut;
      for (int i = 0; i <= 10; ++i) {
        for (int j = 0; i + j <= 10; ++j) {
          const float a = static_cast<float>(i) / 10, b = static_cast<float>(j) / 10;
          const Ogre::Vector3 point = corners[0] * a + corners[1] * b + corners[2] * (1 - a - b);
          EXPECT_LT(AngleFromAxis(cone, point), cone.HalfAngle - 0.9 * kMargin) << distance << " " << t;
        }
      }
    }
  }
  EXPECT_GT(leftOut, 100);
}

}  // namespace
