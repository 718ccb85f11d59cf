// The geometry of the scattering atmosphere: a flat ring of concentric circles in the plane
// y = 0, from the outer radius down to just inside the globe, drawn as one triangle strip.
// The atmosphere turns the ring to face the camera; its vertex program moves each circle,
// in the order of the mesh's radii, to the lines of sight that meet the air for the camera
// where it stands (from just inside the globe's outline to the top of the air), and lifts
// the colour of each point from the scattering constants.
#pragma once

#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct TRingMeshShape {
  static constexpr int kSegments = 100;  // points per circle
  // The most steps a ring gets (409700 vertices): a globe radius from a damaged tuning
  // file (1e12) would ask for more circles than memory holds, or than an int counts.
  static constexpr int kMaxRadialSteps = 4096;

  float OuterRadius = 0.0f;   // b = (2 (h - 1) + 1) R
  float RadialExtent = 0.0f;  // a = b - 0.99 R
  int RadialSteps = 0;        // e = ceil(a / 100); the ring has e + 1 circles
  std::size_t VertexCount = 0;
  std::size_t IndexCount = 0;
  // The largest index does not fit a 16-bit list (engine/geometry/buffer_reading.h): the
  // indices are 32-bit.
  bool WideIndices = false;
  // The steps were cut to kMaxRadialSteps, or the radii were not finite (the ring is
  // then a single circle of radius 0).
  bool Limited = false;
};

// The shape for a globe of radius `earthRadius` and the height scale `heightScale`.
TRingMeshShape RingMeshShape(float earthRadius, float heightScale);

// Vertex (i, j) (point i of circle j, circle 0 outermost) at index i + j * 100.
std::vector<Ogre::Vector3> RingMeshPositions(const TRingMeshShape& shape);

// For each pair of neighbouring circles k and k + 1, the pairs (j + 100k, j + 100(k + 1))
// for j = 0 to 99 and the closing pair (100k, 100(k + 1)).
std::vector<uint32_t> RingMeshIndices(const TRingMeshShape& shape);
