// A triangle list cut finer where a cone's side crosses it. Left out whole, only the
// triangles whose corners all lie inside the cone draw nothing there; those that straddle
// its side are drawn whole, and seen from afar the sky's cells straddling the globe's
// outline cover a third of its disc. Each triangle of the list gets points of its own
// (added to the mesh's vertices once, at load): kOutlineCuts - 1 on each edge, cutting it
// in kOutlineCuts parts, the points within it where the lines between those meet, a grid
// of kOutlineCuts x kOutlineCuts small triangles, and its centre. For a view, an edge near
// the cone's side is cut at its points, and every piece whose corners all lie inside the
// cone is left out. A triangle with an edge cut is drawn as its small triangles, the points
// of an edge that is not cut taken at the edge's end (the row of small triangles along that
// edge becomes a fan from that corner to the row within, as narrow): none of its pieces
// drawn reaches farther into the cone than a small triangle's width. Where none of a
// triangle's points (its corners and those added) lies inside the cone and only some of its
// edges are cut (beside a triangle that has a corner inside), a fan from its centre round
// its outline, with the points of the edges that are cut, does as well in fewer pieces.
//
// Neighbouring triangles must cut a shared edge alike, or a point of one would stand on the
// other's edge and the rasteriser could leave a pixel open beside it. An edge between two
// triangles of the list is cut where either of them has a corner inside the cone; an edge
// of the list's border (the other triangle belongs to another list) where one of its own
// points lies inside, which the list across decides alike. Both place the points from the
// same end with the same arithmetic, so that the points are the same to the bit.
#pragma once

#include "sky/occlusion/sight_cone.h"

#include <OgrePlane.h>
#include <OgreVector.h>

#include <cstdint>
#include <vector>

// The parts each edge is cut into; the points added on each edge and within each triangle
// (the grid's and the centre), and all the points added per triangle.
constexpr int kOutlineCuts = 4;
static_assert(kOutlineCuts >= 2, "an edge is cut into two parts at least");
constexpr int kOutlineEdgePoints = kOutlineCuts - 1;
constexpr int kOutlineInnerPoints = (kOutlineCuts - 1) * (kOutlineCuts - 2) / 2 + 1;
constexpr int kOutlinePointsPerTriangle = 3 * kOutlineEdgePoints + kOutlineInnerPoints;

// One added point: on an edge, From + (To - From) * T (From the end that sorts first, so
// that both triangles of the edge get the same point), else the mix of three corners
// From * (1 - T - U) + To * T + Third * U.
struct TOutlinePoint {
  uint32_t From = 0, To = 0, Third = 0;
  float T = 0.0f, U = 0.0f;
  bool OnEdge = false;

  // The point between the values of its corners (positions, texture coordinates, any
  // value with + - and * by a float).
  template <typename TValue>
  TValue Mix(const TValue& from, const TValue& to, const TValue& third) const {
    if (OnEdge) return from + (to - from) * T;
    return from * (1.0f - T - U) + to * T + third * U;
  }
};

// The added points of `triangles` (three indices into `positions` each), triangle after
// triangle, kOutlinePointsPerTriangle each: the points of each edge in the triangle's own
// order from corner k to corner k + 1, edge after edge, then the grid's inner points (a, b),
// at a parts of the edge towards the second corner and b towards the third (a, b >= 1,
// a + b < kOutlineCuts), b after b and a after a within each b, then its centre.
std::vector<TOutlinePoint> OutlinePoints(const std::vector<uint32_t>& triangles,
                                         const std::vector<Ogre::Vector3>& positions);

// For each edge of each triangle (from corner k to corner k + 1), the triangle of the list
// on its other side (the same two points, wherever the vertices are repeated), or -1 where
// no other triangle, or more than one, has the edge.
std::vector<int32_t> EdgeNeighbours(const std::vector<uint32_t>& triangles,
                                    const std::vector<Ogre::Vector3>& positions);

// The triangles to draw for `cone`: `world` holds the list's vertices and, from
// `firstAdded` on, its added points in the order OutlinePoints gives (world positions);
// `neighbours` is what EdgeNeighbours gives. `margin` is how far inside the cone a piece's
// corners must lie for it to be left out. A triangle whose corners all lie outside one of
// the planes `view` (the sides of the camera's view, their normals pointing into it) is not
// cut: its pieces would only cost the vertex program, and its edges lie outside the view
// too. A list without its added points (`world` or `neighbours` too short) is only
// thinned, as TrianglesOutsideCone does.
std::vector<uint32_t> TrianglesOutsideConeCut(const std::vector<uint32_t>& triangles,
                                              const std::vector<int32_t>& neighbours,
                                              const std::vector<Ogre::Vector3>& world, size_t firstAdded,
                                              const TSightCone& cone, float margin,
                                              const std::vector<Ogre::Plane>& view = {});
