// What the entity managers keep of each source entity's sub-entity in their batches.
#pragma once

#include "scene/entities/index_list.h"

#include <OgreAxisAlignedBox.h>
#include <OgreMatrix4.h>
#include <OgreMesh.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ogre {
class Entity;
}

// One sub-entity of a source entity.
struct EntityPart {
  Ogre::Entity* entity = nullptr;
  unsigned short subEntity = 0;
};

// One source entity's sub-entity inside a batch.
struct EntityRecord {
  using TIndexList = ::TIndexList;

  size_t batchIndex = 0;     // position of the batch's merged entity in every level's list
  bool noLod = false;        // the name holds "_noLOD": the same triangles at every level
  bool skinned = false;      // the entity has a skeleton instance
  Ogre::Matrix4 worldTransform = Ogre::Matrix4::IDENTITY;  // of its parent node at build time
  Ogre::AxisAlignedBox localBounds;  // the whole source's, whichever sub-entity it holds
  Ogre::AxisAlignedBox worldBounds;
  std::vector<TIndexList> lodIndices;  // one list per level of detail
  Ogre::Entity* entity = nullptr;      // the source; null once CreateGeometry destroyed it
  unsigned short subEntity = 0;        // the source's sub-entity (and sub-mesh) it holds
  uint32_t vertexBase = 0;             // its first vertex in the batch's merged vertices
  // Coarser triangle lists over the same vertices for level 0, each used below its size
  // in pixels across (largest size first); empty until the reductions have ended.
  struct TCoarse {
    float BelowPixels = 0.0f;
    TIndexList Indices;
  };
  std::vector<TCoarse> coarse;
  Ogre::MeshPtr sourceMesh;  // kept while its reduction runs
  // The sphere around its own box (world units): what the coarse lists are chosen by, as
  // the engine's mesh LOD measures a model.
  Ogre::Vector3 modelCentre = Ogre::Vector3::ZERO;
  float modelRadius = 0.0f;
  // The size of that sphere across on the screen in the last Update's test (infinite
  // without a viewport).
  mutable float screenPixels = 0.0f;
};
