// The part of the ring that draws: the places of its circles, where the program puts their
// points (by the lines of sight through them), the places it keeps for the strips' widths on
// the screen, and a strip whose triangles are the whole strip's triangles with an area, in
// the same vertex order, less those out of view.
#include "sky/atmosphere/scattering_ring_part.h"

#include "services/math/pi.h"
#include "sky/atmosphere/scattering_ring_mesh.h"

#include <OgreMath.h>
#include <OgreQuaternion.h>
#include <OgreRay.h>
#include <OgreSphere.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace {

using TTriangle = std::array<uint32_t, 3>;

// The triangles of a strip as the GL takes them (every second one turned to keep its
// winding), without those that repeat a vertex.
std::vector<TTriangle> StripTriangles(const std::vector<uint32_t>& strip) {
  std::vector<TTriangle> triangles;
  for (size_t i = 0; i + 2 < strip.size(); ++i) {
    TTriangle t = i % 2 == 0 ? TTriangle{strip[i], strip[i + 1], strip[i + 2]}
                             : TTriangle{strip[i + 1], strip[i], strip[i + 2]};
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    triangles.push_back(t);
  }
  return triangles;
}

class RingPartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shape_ = RingMeshShape(18600.0f, 2.0f);
    positions_ = RingMeshPositions(shape_);
    circles_ = RingCircles(positions_, TRingMeshShape::kSegments, shape_.OuterRadius - shape_.RadialExtent,
                           shape_.OuterRadius);
  }

  // A vertex's place key: the same place means the same point on the screen.
  int PlaceOf(uint32_t vertex) const {
    const int circle = static_cast<int>(vertex) / TRingMeshShape::kSegments;
    const auto it = std::upper_bound(circles_.First.begin(), circles_.First.end(), circle);
    return static_cast<int>(it - circles_.First.begin()) - 1;
  }
  // A triangle as the program places it: (place, segment) of each vertex.
  std::array<std::pair<int, int>, 3> Placed(const TTriangle& t) const {
    std::array<std::pair<int, int>, 3> placed;
    for (int k = 0; k < 3; ++k) {
      placed[k] = {PlaceOf(t[k]), static_cast<int>(t[k]) % TRingMeshShape::kSegments};
    }
    return placed;
  }
  // The whole strip's triangles that have an area on the screen.
  std::set<std::array<std::pair<int, int>, 3>> WholeWithArea() const {
    std::set<std::array<std::pair<int, int>, 3>> set;
    for (const TTriangle& t : StripTriangles(RingMeshIndices(shape_))) {
      const auto placed = Placed(t);
      if (placed[0] == placed[1] || placed[1] == placed[2] || placed[0] == placed[2]) continue;
      set.insert(placed);
    }
    return set;
  }

  // The last place whose lines of sight all pass the globe (the places run from the
  // outermost in), by rays from the camera through the places' points.
  size_t OutlinePlace(const TRingSight& sight) const {
    const std::vector<Ogre::Vector3> points = RingPlacePoints(circles_, sight);
    const size_t n = circles_.Bearing.size();
    const Ogre::Sphere globe(Ogre::Vector3::ZERO, 18600.0f);
    const auto passes = [&](size_t place) {
      for (size_t i = 0; i < n; ++i) {
        const Ogre::Ray line(sight.Camera, (points[place * n + i] - sight.Camera).normalisedCopy());
        if (Ogre::Math::intersects(line, globe).first) return false;
      }
      return true;
    };
    size_t last = 0;
    while (last + 1 < circles_.Place.size() && passes(last + 1)) ++last;
    return last;
  }

  TRingMeshShape shape_;
  std::vector<Ogre::Vector3> positions_;
  TRingCircles circles_;
};

TEST_F(RingPartTest, CirclesOfFourShareAPlaceFromTheOutermostIn) {
  // 375 circles in groups of four from the outermost, 93 groups over 374 steps: 94 places.
  ASSERT_EQ(circles_.First.size(), 94u);
  ASSERT_EQ(circles_.Place.size(), 94u);
  EXPECT_EQ(circles_.First.front(), 0);
  EXPECT_EQ(circles_.First[1], 4);
  EXPECT_EQ(circles_.First.back(), 372);
  EXPECT_FLOAT_EQ(circles_.Place.front(), 1.0f);
  EXPECT_FLOAT_EQ(circles_.Place.back(), 0.0f);
  EXPECT_TRUE(std::is_sorted(circles_.Place.rbegin(), circles_.Place.rend()));
  // The mesh turns its points clockwise about +Y; the program's bearing goes the other way.
  ASSERT_EQ(circles_.Bearing.size(), 100u);
  EXPECT_NEAR(circles_.Bearing[0].x, 1.0f, 1e-6f);
  EXPECT_NEAR(circles_.Bearing[25].x, 0.0f, 1e-5f);
  EXPECT_NEAR(circles_.Bearing[25].y, -1.0f, 1e-5f);
}

TEST_F(RingPartTest, InFullViewTheStripHoldsEveryTriangleWithAnAreaInItsOrder) {
  TRingSight sight;
  sight.Camera = Ogre::Vector3(0.0f, 0.0f, 3.0f * 18600.0f);
  sight.GlobeRadius = 18600.0f;
  sight.InverseAirRadius = 1.0f / 20646.0f;
  const std::vector<uint32_t> part = RingPartIndices(circles_, TRingMeshShape::kSegments, sight);
  // 93 strips of 202 indices that follow each other without a join.
  EXPECT_EQ(part.size(), 93u * 202u);
  std::set<std::array<std::pair<int, int>, 3>> drawn;
  for (const TTriangle& t : StripTriangles(part)) drawn.insert(Placed(t));
  EXPECT_EQ(drawn, WholeWithArea());
  EXPECT_EQ(StripTriangles(part).size(), drawn.size());
}

TEST_F(RingPartTest, OutOfViewCellsAreLeftOutAndTheRestKeepTheirTriangles) {
  // A camera 3000 units over the globe looking at the horizon, the ring facing it as the
  // atmosphere turns it (local +Y towards the centre).
  const Ogre::Vector3 camera(0.0f, 0.0f, 18600.0f + 3000.0f);
  const Ogre::Vector3 forward = Ogre::Vector3(1.0f, 0.0f, -0.55f).normalisedCopy();
  const Ogre::Vector3 d = -camera.normalisedCopy();
  const Ogre::Vector3 up = Ogre::Vector3::UNIT_Z;
  const Ogre::Vector3 x = d.crossProduct(up).isZeroLength() ? d.perpendicular() : d.crossProduct(up).normalisedCopy();
  const Ogre::Vector3 z = x.crossProduct(d).normalisedCopy();
  TRingSight sight;
  sight.Camera = camera;
  sight.Turn.FromAxes(x, d, z);
  sight.GlobeRadius = 18600.0f;
  sight.InverseAirRadius = 1.0f / 20646.0f;
  // A view 60 degrees wide and 45 high about `forward`.
  const Ogre::Vector3 right = forward.crossProduct(Ogre::Vector3::UNIT_Z).normalisedCopy();
  const Ogre::Vector3 top = right.crossProduct(forward).normalisedCopy();
  const auto side = [&](const Ogre::Vector3& across, float half) {
    const Ogre::Vector3 normal = (forward * std::sin(half) - across * std::cos(half)).normalisedCopy();
    return Ogre::Plane(normal, camera);
  };
  const float halfX = 30.0f * math::kRadiansPerDegreeF, halfY = 22.5f * math::kRadiansPerDegreeF;
  sight.Bounds = {Ogre::Plane(forward, camera + forward * 10.0f), side(right, halfX), side(-right, halfX),
                  side(top, halfY), side(-top, halfY)};

  const std::vector<uint32_t> part = RingPartIndices(circles_, TRingMeshShape::kSegments, sight);
  const auto whole = WholeWithArea();
  const std::vector<TTriangle> triangles = StripTriangles(part);
  ASSERT_FALSE(triangles.empty());
  EXPECT_LT(triangles.size(), whole.size() / 4);
  for (const TTriangle& t : triangles) {
    ASSERT_TRUE(whole.count(Placed(t))) << t[0] << " " << t[1] << " " << t[2];
  }
  // Every triangle left out lies outside one side of the view, by where the program puts
  // its points.
  const std::vector<Ogre::Vector3> points = RingPlacePoints(circles_, sight);
  const auto point = [&](const std::pair<int, int>& placed) {
    return points[static_cast<size_t>(placed.first) * circles_.Bearing.size() + static_cast<size_t>(placed.second)];
  };
  std::set<std::array<std::pair<int, int>, 3>> drawn;
  for (const TTriangle& t : triangles) drawn.insert(Placed(t));
  size_t leftOut = 0;
  for (const auto& t : whole) {
    if (drawn.count(t)) continue;
    ++leftOut;
    bool outside = false;
    for (const Ogre::Plane& plane : sight.Bounds) {
      outside = outside || (plane.getDistance(point(t[0])) < 0.0f && plane.getDistance(point(t[1])) < 0.0f &&
                            plane.getDistance(point(t[2])) < 0.0f);
    }
    EXPECT_TRUE(outside);
  }
  EXPECT_GT(leftOut, 0u);
}

// The sight of a camera at `camera` looking at `target` with a view 45 degrees high on a
// screen of `width` x `height` pixels, the ring facing it as the atmosphere turns it.
TRingSight ScreenSight(const Ogre::Vector3& camera, const Ogre::Vector3& target, float width, float height) {
  TRingSight sight;
  sight.Camera = camera;
  sight.GlobeRadius = 18600.0f;
  sight.InverseAirRadius = 1.0f / 20646.0f;
  const Ogre::Vector3 d = -camera.normalisedCopy();
  const Ogre::Vector3 x = d.perpendicular().normalisedCopy();
  sight.Turn.FromAxes(x, d, x.crossProduct(d).normalisedCopy());
  const Ogre::Vector3 back = (camera - target).normalisedCopy();
  const Ogre::Vector3 right = Ogre::Vector3::UNIT_Z.crossProduct(back).normalisedCopy();
  const Ogre::Quaternion turn(right, back.crossProduct(right), back);
  const float top = std::tan(22.5f * math::kRadiansPerDegreeF), side = top * width / height;
  sight.ViewProjection = Ogre::Math::makePerspectiveMatrix(-side, side, -top, top, 1.0f, 1e7f) *
                         Ogre::Matrix4(Ogre::Math::makeViewMatrix(camera, turn));
  sight.Pixels = Ogre::Vector2(width, height);
  return sight;
}

TEST_F(RingPartTest, FromAfarStripsThinnerThanAFewPixelsMergeAndTheOutlineKeepsItsPlaces) {
  const Ogre::Vector3 camera(0.0f, -3.0f * 18600.0f, 1000.0f);
  const TRingSight sight = ScreenSight(camera, Ogre::Vector3::ZERO, 1280.0f, 720.0f);
  const size_t places = circles_.Place.size();
  const std::vector<size_t> kept = RingKeptPlaces(circles_, sight, kRingStripPixels);
  ASSERT_GE(kept.size(), 3u);
  EXPECT_EQ(kept.front(), 0u);
  EXPECT_EQ(kept.back(), places - 1);
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
  EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
  // From three radii the band of the air is some 50 pixels wide: a handful of its 93 strips.
  EXPECT_LT(kept.size(), places / 4);
  // The places either side of the outline stay neighbours; within it, a few pixels from the
  // outline to the innermost place, one strip runs to the innermost place.
  const size_t last = OutlinePlace(sight);
  const auto at = std::find(kept.begin(), kept.end(), last);
  ASSERT_NE(at, kept.end());
  ASSERT_NE(at + 1, kept.end());
  EXPECT_EQ(*(at + 1), last + 1);
  EXPECT_EQ(at + 2 + 1, kept.end());
  // On a screen twice as large the strips are twice as wide: more places stay.
  EXPECT_GT(RingKeptPlaces(circles_, ScreenSight(camera, Ogre::Vector3::ZERO, 2560.0f, 1440.0f), kRingStripPixels)
                .size(),
            kept.size());

  // The part strips only between the places kept, every bearing in view, each strip whole.
  const std::vector<uint32_t> part = RingPartIndices(circles_, TRingMeshShape::kSegments, sight);
  EXPECT_EQ(part.size(), (kept.size() - 1) * 202u);
  const std::set<size_t> keptSet(kept.begin(), kept.end());
  for (const uint32_t vertex : part) {
    EXPECT_TRUE(keptSet.count(static_cast<size_t>(PlaceOf(vertex)))) << vertex;
  }
}

TEST_F(RingPartTest, EveryPlaceStaysWithoutAScreenOrWhereTheStripsAreWideOnIt) {
  const size_t places = circles_.Place.size();
  std::vector<size_t> all(places);
  for (size_t p = 0; p < places; ++p) all[p] = p;
  // No screen: nothing to measure the strips by.
  const Ogre::Vector3 far(0.0f, -3.0f * 18600.0f, 1000.0f);
  TRingSight none = ScreenSight(far, Ogre::Vector3::ZERO, 1280.0f, 720.0f);
  none.Pixels = Ogre::Vector2::ZERO;
  EXPECT_EQ(RingKeptPlaces(circles_, none, kRingStripPixels), all);
  // Low over the globe, looking at the horizon: the band fills much of the screen and its
  // strips, within the globe's outline too, are already wider than the limit. Between the
  // globe's facets, inside its outline, the ring shows as the whole mesh draws it.
  const Ogre::Vector3 low(0.0f, -(18600.0f + 3000.0f), 0.0f);
  const Ogre::Vector3 horizon(0.0f, -18600.0f * 0.86f, 18600.0f * 0.51f);
  const TRingSight lowSight = ScreenSight(low, horizon, 1280.0f, 720.0f);
  EXPECT_GT(OutlinePlace(lowSight) + 2, places / 2);
  EXPECT_LT(OutlinePlace(lowSight) + 2, places);
  EXPECT_EQ(RingKeptPlaces(circles_, lowSight, kRingStripPixels), all);
  // Looking away from the globe: no strip is seen with both ends, so they all stay.
  EXPECT_EQ(RingKeptPlaces(circles_, ScreenSight(far, far * 2.0f, 1280.0f, 720.0f), kRingStripPixels), all);
}

// Along the globe's outline, where the glow turns fastest, the strips stay narrower: from
// afar every strip with an end within kRingRimPixels of the outline's place is at most
// kRingRimStripPixels wide on the screen, and the others at most kRingStripPixels, where
// they are seen; wider strips stay only between neighbouring places.
TEST_F(RingPartTest, AlongTheOutlineTheStripsStayNarrower) {
  const Ogre::Vector3 camera(0.0f, -3.0f * 18600.0f, 1000.0f);
  const TRingSight sight = ScreenSight(camera, Ogre::Vector3::ZERO, 1280.0f, 720.0f);
  const std::vector<size_t> kept = RingKeptPlaces(circles_, sight, kRingStripPixels);
  const std::vector<Ogre::Vector3> points = RingPlacePoints(circles_, sight);
  const size_t n = circles_.Bearing.size(), outline = OutlinePlace(sight);
  const auto pixel = [&](size_t place, size_t i) {
    const Ogre::Vector4 clip = sight.ViewProjection * Ogre::Vector4(points[place * n + i].x, points[place * n + i].y,
                                                                     points[place * n + i].z, 1.0f);
    return Ogre::Vector2(clip.x / clip.w * 640.0f, clip.y / clip.w * 360.0f);
  };
  size_t onRim = 0;
  for (size_t k = 0; k + 1 < kept.size(); ++k) {
    const size_t a = kept[k], b = kept[k + 1];
    if (b == a + 1) continue;
    for (size_t i = 0; i < n; ++i) {
      const float width = pixel(a, i).distance(pixel(b, i));
      const bool rim = pixel(outline, i).distance(pixel(a, i)) < kRingRimPixels ||
                       pixel(outline, i).distance(pixel(b, i)) < kRingRimPixels;
      onRim += rim ? 1 : 0;
      EXPECT_LE(width, rim ? kRingRimStripPixels : kRingStripPixels) << "places " << a << " to " << b << " at " << i;
    }
  }
  EXPECT_GT(onRim, n);
}

// Where the program puts the points, by the lines of sight through them: each place's lines
// make one angle with the line to the globe's centre, the outermost graze the top of the air
// (or, from inside the air, run level), the innermost meet the globe within a hundredth of
// its radius of grazing it, and the places between stand evenly in that angle; each point
// lies on the bearing of its segment in the ring's frame, as far from the camera as the
// globe's centre.
TEST_F(RingPartTest, ThePlacesRunEvenlyFromJustInsideTheGlobesOutlineToTheTopOfTheAir) {
  const float globe = 18600.0f, air = 20646.0f;
  const struct {
    const char* Name;
    Ogre::Vector3 Camera;
    bool InTheAir;
  } cases[] = {
      {"far", Ogre::Vector3(0.0f, -3.0f * globe, 1000.0f), false},
      {"low", Ogre::Vector3(0.0f, -(globe + 3000.0f), 0.0f), false},
      {"in the air", Ogre::Vector3(0.0f, 0.0f, globe + 1000.0f), true},
  };
  const size_t places = circles_.Place.size(), n = circles_.Bearing.size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRingSight sight = ScreenSight(c.Camera, Ogre::Vector3::ZERO, 1280.0f, 720.0f);
    const std::vector<Ogre::Vector3> points = RingPlacePoints(circles_, sight);
    ASSERT_EQ(points.size(), places * n);
    const float distance = c.Camera.length();
    const Ogre::Vector3 centre = -c.Camera / distance;
    std::vector<double> angles(places);
    for (size_t p = 0; p < places; ++p) {
      for (size_t i = 0; i < n; ++i) {
        const Ogre::Vector3 along = points[p * n + i] - c.Camera;
        EXPECT_NEAR(along.length(), distance, 1e-4f * distance) << p << " " << i;
        const Ogre::Vector3 line = along.normalisedCopy();
        const double angle = std::acos(std::clamp(static_cast<double>(line.dotProduct(centre)), -1.0, 1.0));
        if (i == 0) angles[p] = angle;
        EXPECT_NEAR(angle, angles[p], 1e-4) << p << " " << i;
        // In the ring's frame (+Y towards the centre) the line leans along its bearing.
        const Ogre::Vector3 local = sight.Turn.Transpose() * line;
        const Ogre::Vector2 lean = Ogre::Vector2(local.x, local.z).normalisedCopy();
        EXPECT_NEAR(lean.x, circles_.Bearing[i].x, 1e-3f) << p << " " << i;
        EXPECT_NEAR(lean.y, circles_.Bearing[i].y, 1e-3f) << p << " " << i;
      }
    }
    // How near the lines of a place come to the globe's centre.
    const auto nearest = [&](size_t p) { return distance * std::sin(angles[p]); };
    if (c.InTheAir) {
      EXPECT_NEAR(angles.front(), M_PI / 2, 1e-4);
    } else {
      EXPECT_NEAR(nearest(0), air, 1e-4 * air);
    }
    EXPECT_LT(nearest(places - 1), globe);
    EXPECT_GT(nearest(places - 1), 0.99 * globe);
    for (size_t p = 0; p < places; ++p) {
      EXPECT_NEAR(angles[p], angles.back() + (angles.front() - angles.back()) * circles_.Place[p], 1e-4) << p;
    }
  }
}

TEST_F(RingPartTest, NothingInViewGivesNoIndices) {
  TRingSight sight;
  sight.Camera = Ogre::Vector3(0.0f, 0.0f, 3.0f * 18600.0f);
  sight.GlobeRadius = 18600.0f;
  sight.InverseAirRadius = 1.0f / 20646.0f;
  // The ring facing the camera (local +Y towards the centre), the camera looking away from
  // the globe: every point lies behind the near plane.
  sight.Turn.FromAxes(Ogre::Vector3::UNIT_X, Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::UNIT_Y);
  sight.Bounds = {Ogre::Plane(Ogre::Vector3::UNIT_Z, sight.Camera + Ogre::Vector3::UNIT_Z * 10.0f)};
  EXPECT_TRUE(RingPartIndices(circles_, TRingMeshShape::kSegments, sight).empty());
  // A ring of one circle has no strip at all.
  const TRingCircles one = RingCircles(std::vector<Ogre::Vector3>(100, Ogre::Vector3::UNIT_X), 100, 0.0f, 1.0f);
  EXPECT_TRUE(RingPartIndices(one, TRingMeshShape::kSegments, TRingSight{}).empty());
}

}  // namespace
