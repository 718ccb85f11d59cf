#include "sky/occlusion/cone_outline_split.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

namespace {

bool SortsFirst(const std::vector<Ogre::Vector3>& positions, uint32_t a, uint32_t b) {
  const Ogre::Vector3& p = positions[a];
  const Ogre::Vector3& q = positions[b];
  return std::tie(p.x, p.y, p.z, a) < std::tie(q.x, q.y, q.z, b);
}

}  // namespace

std::vector<TOutlinePoint> OutlinePoints(const std::vector<uint32_t>& triangles,
                                         const std::vector<Ogre::Vector3>& positions) {
  std::vector<TOutlinePoint> points;
  points.reserve(triangles.size() / 3 * kOutlinePointsPerTriangle);
  const float step = 1.0f / kOutlineCuts;
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const std::array<uint32_t, 3> corner = {triangles[t], triangles[t + 1], triangles[t + 2]};
    const bool readable = std::all_of(corner.begin(), corner.end(), [&](uint32_t i) { return i < positions.size(); });
    for (int edge = 0; edge < 3; ++edge) {
      const uint32_t from = corner[edge], to = corner[(edge + 1) % 3];
      const bool forward = !readable || SortsFirst(positions, from, to);
      for (int k = 1; k < kOutlineCuts; ++k) {
        TOutlinePoint point;
        point.OnEdge = true;
        point.From = forward ? from : to;
        point.To = forward ? to : from;
        point.T = static_cast<float>(forward ? k : kOutlineCuts - k) * step;
        points.push_back(point);
      }
    }
    // The inner points (a, b): a parts towards the second corner, b towards the third.
    for (int b = 1; b < kOutlineCuts; ++b) {
      for (int a = 1; a + b < kOutlineCuts; ++a) {
        TOutlinePoint point;
        point.From = corner[0];
        point.To = corner[1];
        point.Third = corner[2];
        point.T = static_cast<float>(a) * step;
        point.U = static_cast<float>(b) * step;
        points.push_back(point);
      }
    }
    TOutlinePoint centre;
    centre.From = corner[0];
    centre.To = corner[1];
    centre.Third = corner[2];
    centre.T = centre.U = 1.0f / 3.0f;
    points.push_back(centre);
  }
  return points;
}

std::vector<int32_t> EdgeNeighbours(const std::vector<uint32_t>& triangles,
                                    const std::vector<Ogre::Vector3>& positions) {
  const size_t count = triangles.size() / 3;
  std::vector<int32_t> neighbours(3 * count, -1);
  // Each edge by its two points, the one that sorts first first.
  using TKey = std::array<float, 6>;
  std::map<TKey, std::vector<size_t>> edges;
  for (size_t t = 0; t < count; ++t) {
    for (int edge = 0; edge < 3; ++edge) {
      uint32_t a = triangles[3 * t + edge], b = triangles[3 * t + (edge + 1) % 3];
      if (a >= positions.size() || b >= positions.size()) continue;
      if (SortsFirst(positions, b, a)) std::swap(a, b);
      const TKey key = {positions[a].x, positions[a].y, positions[a].z, positions[b].x, positions[b].y, positions[b].z};
      edges[key].push_back(3 * t + edge);
    }
  }
  // Only an edge of exactly two triangles has a neighbour; one of more (at a pole, where
  // a row of points meets in one) decides by its own points, alike for all of them.
  for (const auto& [key, sides] : edges) {
    if (sides.size() != 2) continue;
    neighbours[sides[0]] = static_cast<int32_t>(sides[1] / 3);
    neighbours[sides[1]] = static_cast<int32_t>(sides[0] / 3);
  }
  return neighbours;
}

std::vector<uint32_t> TrianglesOutsideConeCut(const std::vector<uint32_t>& triangles,
                                              const std::vector<int32_t>& neighbours,
                                              const std::vector<Ogre::Vector3>& world, size_t firstAdded,
                                              const TSightCone& cone, float margin,
                                              const std::vector<Ogre::Plane>& view) {
  const size_t count = triangles.size() / 3;
  const bool added = firstAdded <= world.size() &&
                     (world.size() - firstAdded) / kOutlinePointsPerTriangle >= count && neighbours.size() >= 3 * count;
  if (!added) return TrianglesOutsideCone(triangles, world, cone, margin);

  std::vector<uint32_t> kept;
  kept.reserve(triangles.size());
  // Per point: unknown, 0 or 1; within the cone less the margin, and within the cone.
  std::vector<int8_t> inside(world.size(), -1), within(world.size(), -1);
  const auto holds = [&](uint32_t index) {
    if (index >= world.size()) return false;
    if (inside[index] < 0) inside[index] = cone.Holds(world[index], margin) ? 1 : 0;
    return inside[index] == 1;
  };
  const auto reaches = [&](uint32_t index) {
    if (index >= world.size()) return false;
    if (within[index] < 0) within[index] = cone.Holds(world[index], 0.0f) ? 1 : 0;
    return within[index] == 1;
  };
  // The triangles with a corner inside the cone.
  std::vector<uint8_t> touched(count, 0);
  for (size_t t = 0; t < count; ++t) {
    touched[t] = reaches(triangles[3 * t]) || reaches(triangles[3 * t + 1]) || reaches(triangles[3 * t + 2]);
  }
  const auto cuts = [&](size_t t, int edge) {
    const int32_t across = neighbours[3 * t + edge];
    if (across >= 0) return touched[t] != 0 || (static_cast<size_t>(across) < count && touched[across] != 0);
    // The list's border: the edge's own points decide.
    if (reaches(triangles[3 * t + edge]) || reaches(triangles[3 * t + (edge + 1) % 3])) return true;
    const uint32_t first = static_cast<uint32_t>(firstAdded + t * kOutlinePointsPerTriangle + kOutlineEdgePoints * edge);
    for (uint32_t k = 0; k < static_cast<uint32_t>(kOutlineEdgePoints); ++k) {
      if (reaches(first + k)) return true;
    }
    return false;
  };
  const auto keep = [&](uint32_t a, uint32_t b, uint32_t c) {
    if (holds(a) && holds(b) && holds(c)) return;
    kept.push_back(a);
    kept.push_back(b);
    kept.push_back(c);
  };

  for (size_t t = 0; t < count; ++t) {
    const std::array<uint32_t, 3> corner = {triangles[3 * t], triangles[3 * t + 1], triangles[3 * t + 2]};
    if (holds(corner[0]) && holds(corner[1]) && holds(corner[2])) continue;
    const bool seen = std::none_of(view.begin(), view.end(), [&](const Ogre::Plane& side) {
      return std::all_of(corner.begin(), corner.end(),
                         [&](uint32_t i) { return i < world.size() && side.getDistance(world[i]) < 0.0f; });
    });
    const std::array<bool, 3> cut = {seen && cuts(t, 0), seen && cuts(t, 1), seen && cuts(t, 2)};
    if (!cut[0] && !cut[1] && !cut[2]) {
      kept.insert(kept.end(), corner.begin(), corner.end());
      continue;
    }
    const uint32_t first = static_cast<uint32_t>(firstAdded + t * kOutlinePointsPerTriangle);
    // A triangle with its corners outside the cone and some edges cut: a fan from the centre
    // round the outline, with the points of the edges that are cut, where none of its own
    // points lies inside the cone either.
    const auto within = [&] {
      for (uint32_t k = 0; k < static_cast<uint32_t>(kOutlinePointsPerTriangle); ++k) {
        if (reaches(first + k)) return true;
      }
      return false;
    };
    if (!touched[t] && !(cut[0] && cut[1] && cut[2]) && !within()) {
      std::array<uint32_t, 3 * kOutlineCuts> outline{};
      size_t points = 0;
      for (int edge = 0; edge < 3; ++edge) {
        outline[points++] = corner[edge];
        if (!cut[edge]) continue;
        for (int k = 0; k < kOutlineEdgePoints; ++k) {
          outline[points++] = first + static_cast<uint32_t>(kOutlineEdgePoints * edge + k);
        }
      }
      const uint32_t centre = first + static_cast<uint32_t>(kOutlinePointsPerTriangle - 1);
      for (size_t i = 0; i < points; ++i) keep(centre, outline[i], outline[(i + 1) % points]);
      continue;
    }
    // Point (a, b) of the grid: a parts towards the second corner, b towards the third. A
    // point on an edge that is not cut is the corner that edge runs to (from corner k to
    // corner k + 1): the small triangles along that edge then either lose their area or
    // reach from that corner to the row of points within, wound the same way.
    const auto grid = [&](int a, int b) -> uint32_t {
      if (a == 0 && b == 0) return corner[0];
      if (a == kOutlineCuts) return corner[1];
      if (b == kOutlineCuts) return corner[2];
      if (b == 0) return cut[0] ? first + static_cast<uint32_t>(a - 1) : corner[1];
      if (a + b == kOutlineCuts) {
        return cut[1] ? first + static_cast<uint32_t>(kOutlineEdgePoints + b - 1) : corner[2];
      }
      if (a == 0) {
        return cut[2] ? first + static_cast<uint32_t>(2 * kOutlineEdgePoints + kOutlineCuts - 1 - b) : corner[0];
      }
      // The inner points of the rows before row b, then a - 1 of row b.
      const int before = (b - 1) * (kOutlineCuts - 1) - (b - 1) * b / 2;
      return first + static_cast<uint32_t>(3 * kOutlineEdgePoints + before + a - 1);
    };
    const auto piece = [&](uint32_t a, uint32_t b, uint32_t c) {
      if (a != b && b != c && a != c) keep(a, b, c);
    };
    for (int a = 0; a < kOutlineCuts; ++a) {
      for (int b = 0; a + b < kOutlineCuts; ++b) {
        piece(grid(a, b), grid(a + 1, b), grid(a, b + 1));
        if (a + b + 2 <= kOutlineCuts) piece(grid(a + 1, b), grid(a + 1, b + 1), grid(a, b + 1));
      }
    }
  }
  return kept;
}
