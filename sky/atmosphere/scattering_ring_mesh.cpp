/*
 * Computes the ring in three steps: RingMeshShape fixes the radii and counts, and the position and
 * index builders follow that shape, so both must be given the same one.
 */
#include "sky/atmosphere/scattering_ring_mesh.h"

#include "engine/geometry/buffer_reading.h"
#include "services/math/pi.h"

#include <OgreQuaternion.h>

#include <cmath>

namespace {
constexpr float kPi = math::kPiF;
}

TRingMeshShape RingMeshShape(float earthRadius, float heightScale) {
  TRingMeshShape shape;
  // For R = 1000 and h = 2: outer radius 3000, extent 2010, 21 steps, 22 circles, 2200 vertices
  // and 21 * 202 = 4242 indices.
  shape.OuterRadius = (2.0f * (heightScale - 1.0f) + 1.0f) * earthRadius;
  shape.RadialExtent = shape.OuterRadius - 0.99f * earthRadius;
  if (!std::isfinite(shape.OuterRadius) || !std::isfinite(shape.RadialExtent)) {
    shape.OuterRadius = 0.0f;
    shape.RadialExtent = 0.0f;
    shape.Limited = true;
  }
  // Compared as a float first: a step count beyond the int range is no int.
  const float steps = std::ceil(shape.RadialExtent / 100.0f);
  if (steps > static_cast<float>(TRingMeshShape::kMaxRadialSteps)) {
    shape.RadialSteps = TRingMeshShape::kMaxRadialSteps;
    shape.Limited = true;
  } else {
    // A height scale below 0.995 makes the extent negative; the ring is then one circle without
    // indices.
    shape.RadialSteps = steps > 0.0f ? static_cast<int>(steps) : 0;
  }
  shape.VertexCount = static_cast<std::size_t>(shape.RadialSteps + 1) * TRingMeshShape::kSegments;
  shape.IndexCount = static_cast<std::size_t>(shape.RadialSteps) * (2 * TRingMeshShape::kSegments + 2);
  shape.WideIndices = IndexTypeFor(shape.VertexCount) == Ogre::HardwareIndexBuffer::IT_32BIT;
  return shape;
}

std::vector<Ogre::Vector3> RingMeshPositions(const TRingMeshShape& shape) {
  std::vector<Ogre::Vector3> positions;
  positions.reserve(shape.VertexCount);
  const int n = TRingMeshShape::kSegments;
  const float e = static_cast<float>(shape.RadialSteps);
  for (int j = 0; j <= shape.RadialSteps; ++j) {
    // Runs linearly from 1 to 0.99 R / b, so the last circle has radius 0.99 R. With no steps the
    // division is avoided.
    const float shrink = e > 0.0f ? 1.0f - static_cast<float>(j) * shape.RadialExtent / (e * shape.OuterRadius) : 1.0f;
    for (int i = 0; i < n; ++i) {
      const Ogre::Quaternion turn(Ogre::Radian(static_cast<float>(i) * 2.0f * kPi / n), Ogre::Vector3::UNIT_Y);
      positions.push_back((turn * Ogre::Vector3(shape.OuterRadius, 0.0f, 0.0f)) * shrink);
    }
  }
  return positions;
}

std::vector<uint32_t> RingMeshIndices(const TRingMeshShape& shape) {
  std::vector<uint32_t> indices;
  indices.reserve(shape.IndexCount);
  const uint32_t n = TRingMeshShape::kSegments;
  for (uint32_t k = 0; k < static_cast<uint32_t>(shape.RadialSteps); ++k) {
    for (uint32_t j = 0; j < n; ++j) {
      indices.push_back(j + n * k);
      indices.push_back(j + n * (k + 1));
    }
    // Closes the band on its first points. The next band starts with the index just pushed, giving
    // triangles without area, and the even count of 202 keeps the winding.
    indices.push_back(n * k);
    indices.push_back(n * (k + 1));
  }
  return indices;
}
