// The ring of the scattering atmosphere: its counts, its circles and its strip.
#include "sky/atmosphere/scattering_ring_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(ScatteringRingMeshTest, CountsFollowTheGlobeAndTheHeightScale) {
  const struct {
    float Radius, Height;
    float Outer, Extent;
    int Steps;
    size_t Vertices, Indices;
    bool Wide;
  } cases[] = {
      // The globe of the scene: 37500 vertices and 75548 indices; every index fits 16 bits.
      {18600.0f, 2.0f, 55800.0f, 37386.0f, 374, 37500, 75548, false},
      {18600.0f, 1.0f, 18600.0f, 186.0f, 2, 300, 404, false},
      // A larger globe passes 65536 vertices: its indices would wrap in 16 bits.
      {40000.0f, 2.0f, 120000.0f, 80400.0f, 804, 80500, 162408, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Radius);
    const TRingMeshShape shape = RingMeshShape(c.Radius, c.Height);
    EXPECT_NEAR(shape.OuterRadius, c.Outer, 0.01f);
    EXPECT_NEAR(shape.RadialExtent, c.Extent, 0.01f);
    EXPECT_EQ(shape.RadialSteps, c.Steps);
    EXPECT_EQ(shape.VertexCount, c.Vertices);
    EXPECT_EQ(shape.IndexCount, c.Indices);
    EXPECT_EQ(shape.WideIndices, c.Wide);
    const auto indices = RingMeshIndices(shape);
    ASSERT_EQ(indices.size(), c.Indices);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()) + 1, c.Vertices);
    EXPECT_EQ(RingMeshPositions(shape).size(), c.Vertices);
  }
}

TEST(ScatteringRingMeshTest, IndexWidthIsChosenByTheLargestIndex) {
  // 654 steps: 65500 vertices, largest index 65499; 655 steps: 65600 vertices.
  const TRingMeshShape narrow = RingMeshShape(100.0f, 1.0f + 653.49f / 2.0f);
  const TRingMeshShape wide = RingMeshShape(100.0f, 1.0f + 654.49f / 2.0f);
  EXPECT_EQ(narrow.VertexCount, 65500u);
  EXPECT_FALSE(narrow.WideIndices);
  EXPECT_EQ(wide.VertexCount, 65600u);
  EXPECT_TRUE(wide.WideIndices);
}

// A globe radius from a damaged tuning file: the step count once overflowed its int and
// asked the position list for more than any vector holds ("vector::reserve").
TEST(ScatteringRingMeshTest, RadiiOutOfRangeGiveABoundedRing) {
  const struct {
    float Radius, Height;
    int Steps;
    bool Limited;
  } cases[] = {
      {18600.0f, 2.0f, 374, false},
      {203780.0f, 2.0f, 4096, false},  // 2.01 x 203780 / 100 = 4095.98 steps: the largest ring not cut
      {203800.0f, 2.0f, TRingMeshShape::kMaxRadialSteps, true},
      {1e7f, 2.0f, TRingMeshShape::kMaxRadialSteps, true},
      {1e12f, 2.0f, TRingMeshShape::kMaxRadialSteps, true},
      {3e38f, 2.0f, 0, true},  // the outer radius passes the float range
      {INFINITY, 2.0f, 0, true},
      {NAN, 2.0f, 0, true},
      {18600.0f, NAN, 0, true},
      {-18600.0f, 2.0f, 0, false},
      {0.0f, 2.0f, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Radius << " x " << c.Height);
    const TRingMeshShape shape = RingMeshShape(c.Radius, c.Height);
    EXPECT_EQ(shape.RadialSteps, c.Steps);
    EXPECT_EQ(shape.Limited, c.Limited);
    EXPECT_EQ(shape.VertexCount, static_cast<size_t>(c.Steps + 1) * TRingMeshShape::kSegments);
    const auto positions = RingMeshPositions(shape);
    const auto indices = RingMeshIndices(shape);
    ASSERT_EQ(positions.size(), shape.VertexCount);
    ASSERT_EQ(indices.size(), shape.IndexCount);
    for (const Ogre::Vector3& p : positions) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.z));
    if (!indices.empty()) {
      EXPECT_LT(*std::max_element(indices.begin(), indices.end()), positions.size());
    }
  }
}

TEST(ScatteringRingMeshTest, CirclesRunFromTheOuterRadiusToJustInsideTheGlobe) {
  const TRingMeshShape shape = RingMeshShape(18600.0f, 2.0f);
  const auto positions = RingMeshPositions(shape);
  for (int j : {0, 1, 200, shape.RadialSteps}) {
    const float radius = shape.OuterRadius - j * shape.RadialExtent / shape.RadialSteps;
    for (int i : {0, 25, 50, 99}) {
      const Ogre::Vector3& p = positions[i + j * 100];
      EXPECT_NEAR(p.length(), radius, radius * 1e-5f) << i << " " << j;
      EXPECT_EQ(p.y, 0.0f);
    }
  }
  EXPECT_NEAR(positions[100 * shape.RadialSteps].length(), 0.99f * 18600.0f, 0.5f);
  // Point i lies at i hundredths of a turn about +Y from +X.
  EXPECT_NEAR(positions[25].x, 0.0f, 0.1f);
  EXPECT_NEAR(positions[25].z, -55800.0f, 0.1f);
}

TEST(ScatteringRingMeshTest, StripPairsNeighbouringCirclesAndClosesEachBand) {
  const TRingMeshShape shape = RingMeshShape(18600.0f, 1.0f);  // two bands
  const auto indices = RingMeshIndices(shape);
  ASSERT_EQ(indices.size(), 404u);
  EXPECT_EQ(indices[0], 0u);
  EXPECT_EQ(indices[1], 100u);
  EXPECT_EQ(indices[198], 99u);
  EXPECT_EQ(indices[199], 199u);
  EXPECT_EQ(indices[200], 0u);
  EXPECT_EQ(indices[201], 100u);
  EXPECT_EQ(indices[202], 100u);
  EXPECT_EQ(indices[203], 200u);
  EXPECT_EQ(indices[402], 100u);
  EXPECT_EQ(indices[403], 200u);
}

}  // namespace
