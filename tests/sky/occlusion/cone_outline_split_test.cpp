// A sky sphere's triangles cut finer along the globe's outline: wherever the outline runs,
// the pieces drawn leave no line of sight outside the disc uncovered or covered twice, no
// point of a piece stands on another piece's edge (the rasteriser could open a pixel
// there), two lists of one sphere cut the edges they share alike, deeper inside the disc
// than a small triangle nothing is drawn, and a triangle outside the view is not cut.
#include "sky/occlusion/cone_outline_split.h"

#include <gtest/gtest.h>

#include <OgrePlane.h>
#include <OgreRay.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr float kRadius = 500.0f;
constexpr int kSlices = 24, kStacks = 12;
constexpr float kMargin = 0.002f;

// A sphere of latitude-longitude cells in two lists, as the sky's parts are: each list with
// its own vertices (the columns where they meet, and the seam, repeated), rows of points at
// the poles, two triangles a cell clockwise seen from inside.
struct TSphereList {
  std::vector<Ogre::Vector3> Positions;
  std::vector<uint32_t> Triangles;
};

TSphereList SphereColumns(int first, int last) {
  TSphereList list;
  const int columns = last - first + 1;
  for (int j = 0; j <= kStacks; ++j) {
    const float lat = Ogre::Math::HALF_PI - Ogre::Math::PI * static_cast<float>(j) / kStacks;
    for (int i = first; i <= last; ++i) {
      const float lon = Ogre::Math::TWO_PI * static_cast<float>(i) / kSlices;
      // The rows at the poles are one point each, their triangles without area.
      const float across = j == 0 || j == kStacks ? 0.0f : kRadius * std::cos(lat);
      list.Positions.emplace_back(across * std::cos(lon), across * std::sin(lon), kRadius * std::sin(lat));
    }
  }
  for (int j = 0; j < kStacks; ++j) {
    for (int i = 0; i + 1 < columns; ++i) {
      const uint32_t a = static_cast<uint32_t>(j * columns + i), b = a + 1, c = a + columns, d = c + 1;
      list.Triangles.insert(list.Triangles.end(), {a, c, d, a, d, b});
    }
  }
  return list;
}

// A list with its added points after its vertices, as the sky's sub-meshes hold them.
struct TCutList {
  TSphereList List;
  size_t FirstAdded = 0;
  std::vector<int32_t> Neighbours;
};

TCutList WithPoints(TSphereList list) {
  TCutList cut;
  cut.FirstAdded = list.Positions.size();
  const std::vector<Ogre::Vector3> corners = list.Positions;
  for (const TOutlinePoint& point : OutlinePoints(list.Triangles, corners)) {
    list.Positions.push_back(point.Mix(corners[point.From], corners[point.To], corners[point.Third]));
  }
  cut.Neighbours = EdgeNeighbours(list.Triangles, corners);
  cut.List = std::move(list);
  return cut;
}

struct TPiece {
  Ogre::Vector3 A, B, C;
};

std::vector<TPiece> Pieces(const TCutList& cut, const TSightCone& cone) {
  const std::vector<uint32_t> kept =
      TrianglesOutsideConeCut(cut.List.Triangles, cut.Neighbours, cut.List.Positions, cut.FirstAdded, cone, kMargin);
  std::vector<TPiece> pieces;
  for (size_t i = 0; i + 2 < kept.size(); i += 3) {
    pieces.push_back({cut.List.Positions[kept[i]], cut.List.Positions[kept[i + 1]], cut.List.Positions[kept[i + 2]]});
  }
  return pieces;
}

double AngleFromAxis(const TSightCone& cone, const Ogre::Vector3& direction) {
  return std::acos(std::clamp(static_cast<double>(direction.normalisedCopy().dotProduct(cone.Axis)), -1.0, 1.0));
}

// A piece without area (of the triangles at the poles) draws nothing.
bool Flat(const TPiece& p) {
  const float longest = std::max({(p.B - p.A).length(), (p.C - p.B).length(), (p.A - p.C).length()});
  return (p.B - p.A).crossProduct(p.C - p.A).length() <= 1e-4f * longest * longest;
}

// How many pieces with an area the line of sight from the centre along `direction` passes
// through.
int Hits(const std::vector<TPiece>& pieces, const Ogre::Vector3& direction) {
  const Ogre::Ray ray(Ogre::Vector3::ZERO, direction);
  int hits = 0;
  for (const TPiece& piece : pieces) {
    if (!Flat(piece) && Ogre::Math::intersects(ray, piece.A, piece.B, piece.C, true, true).first) ++hits;
  }
  return hits;
}

Ogre::Vector3 RandomDirection(std::mt19937& random) {
  std::normal_distribution<float> normal;
  // One after the other: the order of a call's arguments is the compiler's.
  const float x = normal(random), y = normal(random), z = normal(random);
  return Ogre::Vector3(x, y, z).normalisedCopy();
}

// A triangle wholly outside a side of the view is drawn whole: no point added to it is
// drawn. Within the view the pieces cover the sky outside the disc once, as without a view.
TEST(ConeOutlineSplit, ATriangleOutsideASideOfTheViewIsNotCut) {
  const TCutList cut = WithPoints(SphereColumns(0, kSlices));
  TSightCone cone;
  cone.Axis = Ogre::Vector3(0.2f, 0.3f, 0.9f).normalisedCopy();
  cone.HalfAngle = 0.6f;
  // The view: the half of the sky towards +x.
  const std::vector<Ogre::Plane> view = {Ogre::Plane(Ogre::Vector3::UNIT_X, 0.0f)};
  const std::vector<uint32_t> whole =
      TrianglesOutsideConeCut(cut.List.Triangles, cut.Neighbours, cut.List.Positions, cut.FirstAdded, cone, kMargin);
  const std::vector<uint32_t> seen = TrianglesOutsideConeCut(cut.List.Triangles, cut.Neighbours, cut.List.Positions,
                                                             cut.FirstAdded, cone, kMargin, view);
  EXPECT_LT(seen.size(), whole.size());
  size_t added = 0;
  for (const uint32_t index : seen) {
    if (index < cut.FirstAdded) continue;
    ++added;
    const size_t t = (index - cut.FirstAdded) / kOutlinePointsPerTriangle;
    const bool inView = std::any_of(cut.List.Triangles.begin() + static_cast<long>(3 * t),
                                    cut.List.Triangles.begin() + static_cast<long>(3 * t + 3),
                                    [&](uint32_t corner) { return cut.List.Positions[corner].x >= 0.0f; });
    EXPECT_TRUE(inView) << "a point of triangle " << t;
  }
  EXPECT_GT(added, 0u);
  std::vector<TPiece> pieces;
  for (size_t i = 0; i + 2 < seen.size(); i += 3) {
    pieces.push_back({cut.List.Positions[seen[i]], cut.List.Positions[seen[i + 1]], cut.List.Positions[seen[i + 2]]});
  }
  std::mt19937 random(11);
  int outside = 0;
  for (int i = 0; i < 3000; ++i) {
    const Ogre::Vector3 direction = RandomDirection(random);
    if (AngleFromAxis(cone, direction) <= cone.HalfAngle) continue;
    ++outside;
    ASSERT_EQ(Hits(pieces, direction), 1) << direction;
  }
  EXPECT_GT(outside, 1000);
}

}  // namespace

TEST(ConeOutlineSplit, PiecesCoverTheSkyOutsideTheDiscOnceWithNoPointOnAnotherPiecesEdge) {
  // The sphere in two lists that meet along two meridians (one of them the seam).
  const TCutList lists[] = {WithPoints(SphereColumns(0, 10)), WithPoints(SphereColumns(10, kSlices))};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> halfAngle(0.08f, 1.1f);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    TSightCone cone;
    cone.Apex = Ogre::Vector3::ZERO;
    cone.Axis = RandomDirection(random);
    cone.HalfAngle = halfAngle(random);
    std::vector<TPiece> pieces;
    size_t cut = 0;
    for (const TCutList& list : lists) {
      const std::vector<TPiece> part = Pieces(list, cone);
      pieces.insert(pieces.end(), part.begin(), part.end());
      cut += part.size() > list.List.Triangles.size() / 3 ? 1 : 0;
    }

    // Every line of sight outside the disc passes through one piece, and no line deep
    // inside it through any. A piece drawn has a corner outside the cone less the margin and
    // reaches no farther into the cone than its own width from there. The widest cells, at
    // the equator, are 2 pi / kSlices square; a triangle cut there is drawn in small
    // triangles of a part (a kOutlineCuts-th) of the cell's side, whose widest span, the
    // small diagonal, is 1.41 parts. A piece along an edge that is not cut lies within a
    // part of that edge, whose own points all lie outside the cone, and within half a part
    // of one of them along it: 1.5 parts. That holds for a cone at least a cell's diagonal
    // wide, as the globe's disc is: one narrower may hold no point of the list at all, and
    // nothing is cut for it (see below), while the side of a wider one bends into a
    // triangle between its corners by an eighth of a cell's diagonal at most.
    const double piece = 1.5 * 2.0 * Ogre::Math::PI / kSlices / kOutlineCuts;
    const double cell = 2.0 * Ogre::Math::PI / kSlices * std::sqrt(2.0);
    int outside = 0, deep = 0;
    for (int i = 0; i < 3000; ++i) {
      const Ogre::Vector3 direction = RandomDirection(random);
      const double angle = AngleFromAxis(cone, direction);
      if (angle > cone.HalfAngle) {
        ++outside;
        ASSERT_EQ(Hits(pieces, direction), 1) << angle << " of " << cone.HalfAngle;
      } else if (cone.HalfAngle > cell && angle < cone.HalfAngle - piece) {
        ++deep;
        ASSERT_EQ(Hits(pieces, direction), 0) << angle << " of " << cone.HalfAngle;
      }
    }
    EXPECT_GT(outside, 100);
    if (cone.HalfAngle > cell + piece) {
      EXPECT_GT(deep, 10);
    }

    // No corner of a piece lies within another piece's edge outside the disc (the pieces
    // without area do not count).
    const auto flat = Flat;
    std::vector<Ogre::Vector3> points;
    for (const TPiece& p : pieces) {
      if (!flat(p)) points.insert(points.end(), {p.A, p.B, p.C});
    }
    for (const TPiece& p : pieces) {
      if (flat(p)) continue;
      const Ogre::Vector3 corners[3] = {p.A, p.B, p.C};
      for (int e = 0; e < 3; ++e) {
        const Ogre::Vector3 from = corners[e], to = corners[(e + 1) % 3];
        if (cone.Holds((from + to) * 0.5f, 0.0f)) continue;
        const Ogre::Vector3 along = to - from;
        const float length = along.length();
        if (length < 1e-3f) continue;
        for (const Ogre::Vector3& point : points) {
          const Ogre::Vector3 off = point - from;
          const float t = off.dotProduct(along) / (length * length);
          if (t <= 1e-4f || t >= 1.0f - 1e-4f) continue;
          ASSERT_GT(off.crossProduct(along).length() / length, 1e-3f)
              << "a point on an edge at " << t << ", cone " << cone.HalfAngle << " from " << from << " to " << to << " point " << point;
        }
      }
    }
  }
}

TEST(ConeOutlineSplit, BothTrianglesOfAnEdgeGetTheSamePointsAndTheEdgesAtThePolesHaveNoNeighbour) {
  const TSphereList list = SphereColumns(0, kSlices);
  const std::vector<TOutlinePoint> points = OutlinePoints(list.Triangles, list.Positions);
  ASSERT_EQ(points.size(), list.Triangles.size() / 3 * kOutlinePointsPerTriangle);
  const std::vector<int32_t> neighbours = EdgeNeighbours(list.Triangles, list.Positions);
  ASSERT_EQ(neighbours.size(), list.Triangles.size());
  const auto mixed = [&](size_t index) {
    const TOutlinePoint& p = points[index];
    return p.Mix(list.Positions[p.From], list.Positions[p.To], list.Positions[p.Third]);
  };
  const auto at = [&](size_t t, int k) { return list.Positions[list.Triangles[3 * t + k]]; };
  size_t paired = 0, alone = 0;
  for (size_t t = 0; t < list.Triangles.size() / 3; ++t) {
    for (int e = 0; e < 3; ++e) {
      const int32_t across = neighbours[3 * t + e];
      if (across < 0) {
        ++alone;
        // Only the edges at the poles, where a row of points is one point, and those of the
        // seam, whose points at 0 and 360 degrees differ in the last bits.
        const auto pole = [&](const Ogre::Vector3& p) { return std::fabs(std::fabs(p.z) - kRadius) < 1e-2f; };
        const auto seam = [&](const Ogre::Vector3& p) { return std::fabs(p.y) < 1e-2f && p.x >= -1e-2f; };
        const Ogre::Vector3 from = at(t, e), to = at(t, (e + 1) % 3);
        EXPECT_TRUE(pole(from) || pole(to) || (seam(from) && seam(to))) << t << " " << e;
        continue;
      }
      ++paired;
      // The edge across runs the other way round; its points are the same to the bit.
      int back = -1;
      for (int f = 0; f < 3; ++f) {
        if (at(across, f) == at(t, (e + 1) % 3) && at(across, (f + 1) % 3) == at(t, e)) back = f;
      }
      ASSERT_GE(back, 0) << t << " " << e;
      for (int k = 0; k < kOutlineEdgePoints; ++k) {
        const Ogre::Vector3 mine = mixed(t * kOutlinePointsPerTriangle + kOutlineEdgePoints * e + k);
        const Ogre::Vector3 theirs = mixed(across * kOutlinePointsPerTriangle + kOutlineEdgePoints * back + (kOutlineCuts - 2 - k));
        EXPECT_EQ(mine.x, theirs.x);
        EXPECT_EQ(mine.y, theirs.y);
        EXPECT_EQ(mine.z, theirs.z);
      }
    }
  }
  EXPECT_GT(paired, alone * 4);
}

TEST(ConeOutlineSplit, WithoutItsPointsAListIsOnlyThinnedAndWithoutACrossingItStaysWhole) {
  const TCutList cut = WithPoints(SphereColumns(0, kSlices));
  TSightCone cone;
  cone.Axis = Ogre::Vector3(0.3f, 0.2f, 0.9f).normalisedCopy();
  cone.HalfAngle = 0.6f;
  const std::vector<Ogre::Vector3> corners(cut.List.Positions.begin(),
                                           cut.List.Positions.begin() + static_cast<long>(cut.FirstAdded));
  EXPECT_EQ(TrianglesOutsideConeCut(cut.List.Triangles, cut.Neighbours, corners, cut.FirstAdded, cone, kMargin),
            TrianglesOutsideCone(cut.List.Triangles, corners, cone, kMargin));
  EXPECT_EQ(TrianglesOutsideConeCut(cut.List.Triangles, {}, cut.List.Positions, cut.FirstAdded, cone, kMargin),
            TrianglesOutsideCone(cut.List.Triangles, cut.List.Positions, cone, kMargin));
  // A cone narrower than any point's reach: nothing is inside it, nothing is cut.
  cone.Axis = (cut.List.Positions[40] + cut.List.Positions[41] + cut.List.Positions[40 + kSlices + 1]).normalisedCopy();
  cone.HalfAngle = 0.001f;
  EXPECT_EQ(TrianglesOutsideConeCut(cut.List.Triangles, cut.Neighbours, cut.List.Positions, cut.FirstAdded, cone,
                                    kMargin),
            cut.List.Triangles);
}
