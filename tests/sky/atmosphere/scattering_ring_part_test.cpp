// The part of the ring that draws: the places of its circles, and a strip whose triangles are
// the whole strip's triangles with an area, in the same vertex order, less those out of view.
#include "sky/atmosphere/scattering_ring_part.h"

#include "sky/atmosphere/scattering_ring_mesh.h"

#include <OgreMath.h>
#include <OgreQuaternion.h>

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

  // The last place outside the globe's outline for a camera `distance` from the centre.
  size_t OutlinePlace(float distance) const {
    const float outline = std::asin(18600.0f / distance), inner = 0.99f * outline;
    const float outer = std::max(std::asin(std::min(20646.0f / distance, 1.0f)), inner);
    size_t last = 0;
    while (last + 1 < circles_.Place.size() && inner + (outer - inner) * circles_.Place[last + 1] >= outline) ++last;
    return last;
  }
  // Every place from the outermost to the first within the outline, and the innermost.
  std::vector<size_t> OutsideTheOutline(float distance) const {
    std::vector<size_t> places;
    for (size_t p = 0; p <= OutlinePlace(distance) + 1; ++p) places.push_back(p);
    if (places.back() + 1 < circles_.Place.size()) places.push_back(circles_.Place.size() - 1);
    return places;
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
  const float halfX = 30.0f * 0.017453292f, halfY = 22.5f * 0.017453292f;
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
  const float distance = camera.length();
  const float inner = 0.99f * std::asin(18600.0f / distance);
  const float outer = std::max(std::asin(std::min(20646.0f / distance, 1.0f)), inner);
  const auto point = [&](const std::pair<int, int>& placed) {
    const float place = circles_.Place[static_cast<size_t>(placed.first)];
    const float angle = inner * (1.0f - place) + outer * place;
    const Ogre::Vector2 b = circles_.Bearing[static_cast<size_t>(placed.second)];
    return camera + (sight.Turn * Ogre::Vector3(std::sin(angle) * b.x, std::cos(angle), std::sin(angle) * b.y))
                            .normalisedCopy() * distance;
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
  const float top = std::tan(22.5f * 0.017453292f), side = top * width / height;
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
  // The places either side of the outline stay neighbours; within it, where the globe covers
  // the ring, one strip runs to the innermost place.
  const size_t last = OutlinePlace(camera.length());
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

TEST_F(RingPartTest, EveryPlaceOutsideTheOutlineStaysWithoutAScreenOrWhereTheStripsAreWideOnIt) {
  const size_t places = circles_.Place.size();
  std::vector<size_t> all(places);
  for (size_t p = 0; p < places; ++p) all[p] = p;
  // No screen: nothing to measure the strips by.
  const Ogre::Vector3 far(0.0f, -3.0f * 18600.0f, 1000.0f);
  TRingSight none = ScreenSight(far, Ogre::Vector3::ZERO, 1280.0f, 720.0f);
  none.Pixels = Ogre::Vector2::ZERO;
  EXPECT_EQ(RingKeptPlaces(circles_, none, kRingStripPixels), all);
  // Low over the globe, looking at the horizon: the band fills much of the screen and its
  // strips are already wider than the limit.
  const Ogre::Vector3 low(0.0f, -(18600.0f + 3000.0f), 0.0f);
  const Ogre::Vector3 horizon(0.0f, -18600.0f * 0.86f, 18600.0f * 0.51f);
  const std::vector<size_t> lowKept =
      RingKeptPlaces(circles_, ScreenSight(low, horizon, 1280.0f, 720.0f), kRingStripPixels);
  EXPECT_EQ(lowKept, OutsideTheOutline(low.length()));
  EXPECT_LT(lowKept.size(), places);
  // Looking away from the globe: no strip is seen with both ends, so those outside stay.
  EXPECT_EQ(RingKeptPlaces(circles_, ScreenSight(far, far * 2.0f, 1280.0f, 720.0f), kRingStripPixels),
            OutsideTheOutline(far.length()));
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
