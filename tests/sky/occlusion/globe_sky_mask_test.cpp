// The cut of the globe's mask into triangles: the rim's polygon covered once, without a
// gap or an overlap, by triangles that cross its middle only a few times.
#include "sky/occlusion/globe_sky_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

namespace {

struct TPoint {
  double x, y;
};

TPoint Rim(int point, int points) {
  const double bearing = 2.0 * M_PI * point / points;
  return {std::cos(bearing), std::sin(bearing)};
}

double Area(const TPoint& a, const TPoint& b, const TPoint& c) {
  return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

TEST(GlobeSkyMaskCut, CoversTheRimPolygonOnceWithFewTrianglesThroughItsMiddle) {
  for (const auto& [points, corners] : {std::pair{256, 8}, std::pair{256, 4}, std::pair{12, 3}, std::pair{8, 8}}) {
    const auto triangles = CGlobeSkyMask::RimPolygonTriangles(points, corners);
    // A polygon of n points takes n - 2 triangles...
    ASSERT_EQ(triangles.size(), static_cast<size_t>(points - 2)) << points << "/" << corners;
    double area = 0.0;
    std::map<std::pair<unsigned, unsigned>, int> edges;
    int throughMiddle = 0;
    for (const auto& triangle : triangles) {
      const TPoint a = Rim(triangle[0], points), b = Rim(triangle[1], points), c = Rim(triangle[2], points);
      const double piece = std::abs(Area(a, b, c));
      // ...none of them flat...
      EXPECT_GT(piece, 1e-9) << points << "/" << corners;
      area += piece;
      for (int side = 0; side < 3; ++side) {
        unsigned from = triangle[side], to = triangle[(side + 1) % 3];
        ASSERT_LT(std::max(from, to), static_cast<unsigned>(points));
        if (from > to) std::swap(from, to);
        ++edges[{from, to}];
      }
      // (the triangles that reach within half a radius of the middle)
      const double mx = (a.x + b.x + c.x) / 3.0, my = (a.y + b.y + c.y) / 3.0;
      if (std::hypot(mx, my) < 0.5) ++throughMiddle;
    }
    // ...whose areas add up to the polygon's: with every rim edge in one triangle and every
    // other edge shared by two, they cover it once.
    const double polygon = 0.5 * points * std::sin(2.0 * M_PI / points);
    EXPECT_NEAR(area, polygon, 1e-9 * points) << points << "/" << corners;
    for (const auto& [edge, count] : edges) {
      const bool rim =
          edge.second - edge.first == 1 || (edge.first == 0 && edge.second == static_cast<unsigned>(points - 1));
      EXPECT_EQ(count, rim ? 1 : 2) << points << "/" << corners << " " << edge.first << "-" << edge.second;
    }
    // Only the inner polygon's triangles cross the middle, not one per rim point.
    EXPECT_LE(throughMiddle, corners - 2) << points << "/" << corners;
  }
}

TEST(GlobeSkyMaskCut, GivesNoTrianglesForACornerCountThatDoesNotFit) {
  for (const auto& [points, corners] : {std::pair{256, 7}, std::pair{256, 2}, std::pair{4, 8}, std::pair{2, 2}}) {
    EXPECT_TRUE(CGlobeSkyMask::RimPolygonTriangles(points, corners).empty()) << points << "/" << corners;
  }
}

}  // namespace
