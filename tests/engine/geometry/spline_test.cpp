#include "engine/geometry/spline.h"
#include "services/math/pi.h"

#include <OgreException.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = math::kPiF;

void ExpectNear(const Ogre::Vector3& actual, const Ogre::Vector3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << actual << " vs " << expected;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << actual << " vs " << expected;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << actual << " vs " << expected;
}

CSpline Path(const std::vector<Ogre::Vector3>& points) {
  CSpline spline(10);
  for (const auto& p : points) spline.AddPoint(p, false);
  return spline;
}

// Points on a circle of radius r in the XY plane, counter-clockwise, closed into a loop.
CSpline Circle(float r, int count) {
  CSpline spline(10);
  for (int k = 0; k < count; ++k) {
    const float a = 2 * kPi * k / count;
    spline.AddPoint(Ogre::Vector3(r * std::cos(a), r * std::sin(a), 0), false);
  }
  spline.AddPoint(Ogre::Vector3(r, 0, 0), true);
  return spline;
}

TEST(SplineAddPoint, KeepsGuardPointsAndCumulativeDistances) {
  CSpline spline = Path({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}});
  ASSERT_EQ(spline.Points.size(), 5u);
  const float distances[] = {0, 0, 5, 17, 17};
  const Ogre::Vector3 positions[] = {{0, 0, 0}, {0, 0, 0}, {3, 4, 0}, {3, 4, 12}, {3, 4, 12}};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_FLOAT_EQ(spline.Points[k].Distance, distances[k]) << k;
    EXPECT_EQ(spline.Points[k].Position, positions[k]) << k;
  }
  EXPECT_FLOAT_EQ(spline.GetLength(), 17.0f);

  // Closing the loop by adding the first point again: the guards take the neighbours
  // across the seam.
  spline.AddPoint(Ogre::Vector3(0, 0, 0), true);
  ASSERT_EQ(spline.Points.size(), 6u);
  EXPECT_EQ(spline.Points.front().Position, Ogre::Vector3(3, 4, 12));  // the last real point before
  EXPECT_EQ(spline.Points.back().Position, Ogre::Vector3(3, 4, 0));    // the second real point
  EXPECT_FLOAT_EQ(spline.Points.back().Distance, 30.0f);
  EXPECT_FLOAT_EQ(spline.GetLength(), 30.0f);
}

TEST(SplineGetPoint, RefusesDistancesWithoutASegment) {
  CSpline empty;
  Ogre::Vector3 out(7, 7, 7);
  EXPECT_FALSE(empty.GetPoint(0.0f, out));
  EXPECT_EQ(empty.GetLength(), 0.0f);

  CSpline single = Path({{1, 2, 3}});
  ASSERT_EQ(single.Points.size(), 3u);
  EXPECT_EQ(single.GetLength(), 0.0f);
  EXPECT_FALSE(single.GetPoint(0.0f, out));

  CSpline line = Path({{0, 0, 0}, {10, 0, 0}});
  for (float d : {-0.001f, 10.001f, 1e9f, std::nanf("")}) {
    EXPECT_FALSE(line.GetPoint(d, out)) << d;
  }
  EXPECT_EQ(out, Ogre::Vector3(7, 7, 7));
  EXPECT_EQ(line.Direction, Ogre::Vector3::ZERO);
}

TEST(SplineGetPoint, EvenlySpacedLineIsFollowedExactlyInside) {
  // Inside a run of evenly spaced points on a line the curve is the line itself, at
  // uniform speed.
  CSpline line = Path({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}});
  for (float d : {10.0f, 12.5f, 15.0f, 17.0f, 20.0f}) {
    Ogre::Vector3 out;
    ASSERT_TRUE(line.GetPoint(d, out)) << d;
    ExpectNear(out, Ogre::Vector3(d, 0, 0), 1e-4f);
    ExpectNear(line.Direction, Ogre::Vector3::UNIT_X, 1e-4f);
    EXPECT_EQ(line.LastDirection, line.Direction);
  }
}

TEST(SplineGetPoint, EndSegmentsFollowTheDistanceClosely) {
  CSpline line = Path({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
  for (float d = 0.0f; d <= 20.0f; d += 0.5f) {
    Ogre::Vector3 out;
    ASSERT_TRUE(line.GetPoint(d, out)) << d;
    ExpectNear(out, Ogre::Vector3(d, 0, 0), 0.05f);
  }
  Ogre::Vector3 out;
  ASSERT_TRUE(line.GetPoint(0.0f, out));
  EXPECT_EQ(out, Ogre::Vector3::ZERO);
  ASSERT_TRUE(line.GetPoint(20.0f, out));
  ExpectNear(out, Ogre::Vector3(20, 0, 0), 1e-4f);
}

TEST(SplineGetPoint, DistanceAtAPointBelongsToTheSegmentEndingThere) {
  // The second segment has no length. A distance of 10 is taken by the first segment,
  // which sets the direction; the empty segment would leave it untouched.
  CSpline spline = Path({{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  Ogre::Vector3 out;
  ASSERT_TRUE(spline.GetPoint(10.0f, out));
  ExpectNear(out, Ogre::Vector3(10, 0, 0), 1e-4f);
  EXPECT_GT(spline.Direction.x, 0.9f);

  // A path that starts with an empty segment: its start is its second point, and the
  // direction stays as it was.
  CSpline stutter = Path({{5, 0, 0}, {5, 0, 0}, {5, 8, 0}});
  ASSERT_TRUE(stutter.GetPoint(0.0f, out));
  EXPECT_EQ(out, Ogre::Vector3(5, 0, 0));
  EXPECT_EQ(stutter.Direction, Ogre::Vector3::ZERO);
}

TEST(SplineGetPoint, EqualDistancesGiveEqualStepsAlongACurve) {
  const float radius = 100.0f;
  CSpline circle = Circle(radius, 12);
  const float length = circle.GetLength();
  const int steps = 240;
  std::vector<Ogre::Vector3> points;
  for (int k = 0; k <= steps; ++k) {
    Ogre::Vector3 out;
    ASSERT_TRUE(circle.GetPoint(length * k / steps, out)) << k;
    EXPECT_NEAR(out.length(), radius, 0.01f * radius) << k;
    // Travelling counter-clockwise: the direction is the circle's tangent.
    const Ogre::Vector3 tangent = Ogre::Vector3(-out.y, out.x, 0).normalisedCopy();
    EXPECT_GT(circle.Direction.dotProduct(tangent), 0.999f) << k;
    points.push_back(out);
  }
  const float expectedStep = 2 * kPi * radius / steps;
  for (int k = 1; k <= steps; ++k) {
    EXPECT_NEAR(points[k].distance(points[k - 1]), expectedStep, 0.03f * expectedStep) << k;
  }
  // The loop ends where it began.
  ExpectNear(points.back(), points.front(), 1e-3f);
}

TEST(SplineGetPoint, ClosedLoopRunsSmoothlyThroughTheSeam) {
  CSpline square(10);
  const Ogre::Vector3 corners[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  for (const auto& c : corners) square.AddPoint(c, false);
  CSpline open = square;
  square.AddPoint(corners[0], true);
  open.AddPoint(corners[0], false);

  Ogre::Vector3 out;
  ASSERT_TRUE(square.GetPoint(square.GetLength() - 0.01f, out));
  const Ogre::Vector3 before = square.Direction;
  ASSERT_TRUE(square.GetPoint(0.01f, out));
  const Ogre::Vector3 after = square.Direction;
  EXPECT_GT(before.dotProduct(after), 0.99f) << before << " " << after;

  // Left open, the path stops at the seam and turns sharply into the next side.
  ASSERT_TRUE(open.GetPoint(open.GetLength() - 0.01f, out));
  const Ogre::Vector3 openBefore = open.Direction;
  ASSERT_TRUE(open.GetPoint(0.01f, out));
  EXPECT_LT(openBefore.dotProduct(open.Direction), 0.5f);
}

TEST(Spline, CopiesAreIndependent) {
  CSpline original = Path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  CSpline copy = original;
  copy.AddPoint(Ogre::Vector3(0, 0, 0), true);
  EXPECT_EQ(original.Points.size(), 5u);
  EXPECT_FLOAT_EQ(original.GetLength(), 20.0f);
  EXPECT_EQ(original.Points.front().Position, Ogre::Vector3::ZERO);
  EXPECT_EQ(copy.Points.size(), 6u);
  EXPECT_EQ(copy.SamplesPerSegment, 10);
}

TEST(SplineManager, KeepsPathsByNameAsOneInstance) {
  EXPECT_EQ(CSplineManager::getSingletonPtr(), nullptr);
  {
    CSplineManager manager;
    EXPECT_EQ(CSplineManager::getSingletonPtr(), &manager);
    EXPECT_THROW(CSplineManager second, Ogre::Exception);
    EXPECT_EQ(CSplineManager::getSingletonPtr(), &manager);

    EXPECT_EQ(manager.FindEntry("Ship_Route_01"), nullptr);
    const CSpline missing = manager.GetSpline("Ship_Route_01");
    EXPECT_TRUE(missing.Points.empty());
    EXPECT_EQ(missing.GetLength(), 0.0f);

    TSplineEntry& entry = manager.GetEntry("Ship_Route_01");
    entry.World = Path({{0, 0, 0}, {4, 3, 0}});
    entry.Local = Path({{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(manager.FindEntry("Ship_Route_01"), &entry);
    EXPECT_EQ(&manager.GetEntry("Ship_Route_01"), &entry);
    EXPECT_FLOAT_EQ(manager.GetSpline("Ship_Route_01").GetLength(), 5.0f);
  }
  EXPECT_EQ(CSplineManager::getSingletonPtr(), nullptr);
}

}  // namespace
