/*
 * Cuts a one-piece sphere into longitude-latitude patches by sorting its triangles into index
 * lists, while the vertices stay as they are. Checks and sorting come first and the mesh is
 * touched only afterwards, so a false return leaves it unchanged. The sub-meshes then follow row
 * by row from +Z.
 */
#include "scene/layers/globe_patches.h"

#include "engine/geometry/buffer_reading.h"
#include "services/math/pi.h"

#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
using math::kPi;
}

bool SplitIntoPatches(const Ogre::MeshPtr& mesh, int columns, int rows) {
  // The shared vertex slot must be free, since the sphere's own vertices move into it below.
  if (!mesh || columns <= 0 || rows <= 0 || mesh->getNumSubMeshes() != 1 || mesh->getNumLodLevels() != 1 ||
      mesh->sharedVertexData != nullptr) {
    return false;
  }
  Ogre::SubMesh* sphere = mesh->getSubMesh(0);
  Ogre::VertexData* vertices = sphere->vertexData;
  Ogre::IndexData* triangles = sphere->indexData;
  if (sphere->useSharedVertices || vertices == nullptr || triangles == nullptr || !triangles->indexBuffer ||
      sphere->operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST || triangles->indexCount < 3 ||
      triangles->indexCount % 3 != 0) {
    return false;
  }
  std::vector<Ogre::Vector3> positions;
  if (!ReadPositions(*vertices, positions)) return false;
  const std::vector<uint32_t> indices = ReadIndices(*triangles);
  const auto position = [&](uint32_t v) { return positions[v]; };

  // Each triangle by the patch of its middle (longitude from the sphere's -Y axis towards +X,
  // latitude towards +Z, as the packs lay out their spheres).
  std::vector<std::vector<uint32_t>> patches(static_cast<size_t>(columns) * rows);
  for (size_t t = 0; t < indices.size(); t += 3) {
    if (indices[t] >= vertices->vertexCount || indices[t + 1] >= vertices->vertexCount ||
        indices[t + 2] >= vertices->vertexCount) {
      return false;
    }
    // The sum points the same way as the mean, and only its direction counts.
    const Ogre::Vector3 middle = position(indices[t]) + position(indices[t + 1]) + position(indices[t + 2]);
    const double length = middle.length();
    // A middle at the origin or not finite has no direction, so its triangle goes to the central
    // patch.
    double along = 0.5, down = 0.5;
    if (length > 0.0 && std::isfinite(length)) {
      along = (std::atan2(static_cast<double>(middle.x), -static_cast<double>(middle.y)) + kPi) / (2.0 * kPi);
      // With 8 columns and 4 rows, a middle on +X gives along 0.75 and down 0.5, so column 6 and
      // row 2.
      down = (kPi / 2.0 - std::asin(std::clamp(middle.z / length, -1.0, 1.0))) / kPi;
    }
    // An angle of exactly pi makes along 1, one column too far without the clamp; the south pole
    // does the same to the row.
    const int column = std::clamp(static_cast<int>(along * columns), 0, columns - 1);
    const int row = std::clamp(static_cast<int>(down * rows), 0, rows - 1);
    std::vector<uint32_t>& patch = patches[static_cast<size_t>(row) * columns + column];
    patch.insert(patch.end(), {indices[t], indices[t + 1], indices[t + 2]});
  }

  // The sphere's vertices become the mesh's shared ones; its first patch keeps its sub-mesh.
  const std::string material = sphere->getMaterialName();
  const std::string group = mesh->getGroup();
  // Read now, because the first patch replaces this index buffer below.
  const bool shadow = triangles->indexBuffer->hasShadowBuffer();
  // Ownership passes to the mesh; the sub-mesh's pointer is cleared so that the vertices are not
  // freed twice.
  mesh->sharedVertexData = vertices;
  sphere->vertexData = nullptr;
  sphere->useSharedVertices = true;
  bool first = true;
  for (const std::vector<uint32_t>& list : patches) {
    // Empty patches get no sub-mesh, so a sub-mesh's number need not be its patch's.
    if (list.empty()) continue;
    Ogre::SubMesh* sub = first ? sphere : mesh->createSubMesh();
    if (!first) {
      sub->useSharedVertices = true;
      sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
      sub->setMaterialName(material, group);
    }
    first = false;
    // The indices still number the whole sphere's vertices, so the full vertex count goes with
    // every list.
    sub->indexData->indexBuffer =
        MakeIndexBuffer(list, vertices->vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, shadow);
    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = list.size();
  }
  return true;
}
