// The entity manager of tree crowns and branches. Its levels of detail are no separate
// meshes: every level draws from the same merged vertices, and a lower level leaves out the
// triangles inside an ellipsoid fitted into each tree's box, where the outer leaves hide
// them anyway. Optionally each tree's triangles are sorted from the inside out and drawn
// without writing depth, for soft, see-through foliage.
#pragma once

#include "scene/entities/earth_entities_manager.h"

#include <OgreVector.h>

#include <vector>

class TreesEntityManager : public EarthEntitiesManager {
 public:
  struct TReduceSetting {
    float radiusFactor = 0.0f;
    bool reduceByCenters = false;
  };

  // Links "<prefix>.LOD.<i>.RadiusFactor" and "<prefix>.LOD.<i>.ReduceByCenters" for the
  // levels 1 and above; each tree chooses its own level.
  TreesEntityManager(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent, TuningControl* tuning,
                     const std::string& tuningPrefix, size_t lodCount);

  // Sorts (with sorted leaves) and reduces the triangle lists; every level then draws the
  // level-0 entities.
  void FinishLods() override;
  // No separate level meshes.
  void PrepareLODs(const std::vector<Ogre::Entity*>&) override {}

  // Sorted leaves are drawn without writing depth.
  void SetDepthSortedLeaves(bool on);

  // The level-`level` list of the record: its level-0 triangles outside the level's ellipsoid.
  // `positions` are the world positions of the vertices of the record's batch.
  void ReduceRecordLod(EntityRecord& record, size_t level, const std::vector<Ogre::Vector3>& positions);
  // Orders the level-0 triangles of every tree by the distance of their centres from the
  // tree's own origin, inner first.
  void SortLeafTriangles();

  std::vector<TReduceSetting> reduceSettings;
  bool sortedLeaves = false;

 private:
  // The world positions of the vertices of the level-0 merged entity of a batch.
  std::vector<Ogre::Vector3> ReadBatchPositions(size_t batch) const;
  // Depth writing of the first pass of the entity's material.
  static void SetDepthWrite(Ogre::Entity* entity, bool on);
};
