// The reductions of an entity manager's sources: with levels set before the batches are
// built, the sources' meshes are reduced on a worker thread (engine/geometry/mesh_detail.h)
// and each record of level 0 gains coarser triangle lists over its own vertices, drawn
// while the sphere of its model measures fewer pixels across on the screen than the
// level's size (scene/entities/detail_levels.h). A record keeps its source's mesh while the
// reduction runs; the source itself may go before.
#pragma once

#include "engine/geometry/mesh_detail.h"
#include "scene/entities/entity_record.h"

#include <OgreMesh.h>

#include <memory>
#include <vector>

class CEntityReductions {
 public:
  CEntityReductions();
  // Waits for the reductions still running.
  ~CEntityReductions();
  CEntityReductions(const CEntityReductions&) = delete;
  CEntityReductions& operator=(const CEntityReductions&) = delete;

  // The coarser levels of the sources' meshes, by size on the screen (none when empty).
  const std::vector<TMeshDetailLevel>& Levels() const { return m_Levels; }
  void SetLevels(std::vector<TMeshDetailLevel> levels) { m_Levels = std::move(levels); }

  // Starts the reductions of the meshes of the records' sources, each mesh once (nothing
  // without levels); each record keeps its source's mesh.
  void Start(std::vector<std::vector<EntityRecord>>& batches);
  // Hands the coarse lists of the reductions that have ended to their records (with
  // `wait`, waits for all) and lets go of their meshes. True once none runs any more.
  bool Finish(std::vector<std::vector<EntityRecord>>& batches, bool wait);
  // Waits for the reductions still running and drops what they made.
  void Stop() { m_Work.reset(); }

  // Lets go of the vertex and index buffers of a source's mesh that no entity draws.
  static void ReleaseBuffers(Ogre::Mesh& mesh);

 private:
  // Reads the coarse lists of `record` from the levels of its source's mesh.
  void TakeCoarseLists(EntityRecord& record, const Ogre::Mesh& mesh) const;

  std::vector<TMeshDetailLevel> m_Levels;
  std::unique_ptr<CMeshDetailWork> m_Work;
};
