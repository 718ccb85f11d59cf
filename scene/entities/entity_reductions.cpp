#include "scene/entities/entity_reductions.h"

#include <OgreMath.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

CEntityReductions::CEntityReductions() = default;

CEntityReductions::~CEntityReductions() = default;

void CEntityReductions::ReleaseBuffers(Ogre::Mesh& mesh) {
  if (mesh.sharedVertexData) mesh.sharedVertexData->vertexBufferBinding->unsetAllBindings();
  for (unsigned short k = 0; k < mesh.getNumSubMeshes(); ++k) {
    Ogre::SubMesh* sub = mesh.getSubMesh(k);
    if (sub->vertexData) sub->vertexData->vertexBufferBinding->unsetAllBindings();
    if (sub->indexData) sub->indexData->indexBuffer.reset();
  }
}

void CEntityReductions::Start(std::vector<std::vector<EntityRecord>>& batches) {
  if (m_Levels.empty()) return;
  // Each mesh once, whatever the number of its entities.
  std::set<Ogre::Mesh*> seen;
  std::vector<Ogre::MeshPtr> meshes;
  for (auto& records : batches) {
    for (EntityRecord& record : records) {
      if (!record.entity || record.noLod || record.lodIndices.empty() || record.lodIndices[0].empty()) continue;
      record.sourceMesh = record.entity->getMesh();
      if (record.sourceMesh && seen.insert(record.sourceMesh.get()).second) meshes.push_back(record.sourceMesh);
    }
  }
  if (meshes.empty()) return;
  m_Work = std::make_unique<CMeshDetailWork>(meshes, m_Levels);
}

bool CEntityReductions::Finish(std::vector<std::vector<EntityRecord>>& batches, bool wait) {
  if (!m_Work) return true;
  const bool done = m_Work->Finish(wait);
  // A record takes its lists as soon as its mesh has its levels, and lets go of the mesh
  // (the source's buffers go with it); once the work is done, every record lets go.
  for (auto& records : batches) {
    for (EntityRecord& record : records) {
      if (!record.sourceMesh || (!done && record.sourceMesh->getNumLodLevels() < 2)) continue;
      const Ogre::MeshPtr mesh = std::move(record.sourceMesh);
      record.sourceMesh.reset();
      TakeCoarseLists(record, *mesh);
    }
  }
  if (done) m_Work.reset();
  return done;
}

void CEntityReductions::TakeCoarseLists(EntityRecord& record, const Ogre::Mesh& mesh) const {
  // The record draws its own sub-mesh: its levels, in the order of the sizes. The levels
  // are the whole mesh's, so that every record of the source changes level at one size.
  const unsigned short levels = mesh.getNumLodLevels();
  if (levels < 2 || static_cast<size_t>(levels - 1) > m_Levels.size()) return;
  if (record.subEntity >= mesh.getNumSubMeshes()) return;
  const Ogre::SubMesh* sub = mesh.getSubMesh(record.subEntity);
  if (sub->mLodFaceList.size() + 1 != levels) return;
  const Ogre::VertexData* vertices = sub->useSharedVertices ? mesh.sharedVertexData : sub->vertexData;
  const size_t end = record.vertexBase + (vertices ? vertices->vertexCount : 0);
  std::vector<EntityRecord::TCoarse> coarse;
  for (unsigned short level = 1; level < levels; ++level) {
    EntityRecord::TCoarse entry;
    // The size from the level's own value: the generator leaves out a level that would keep
    // as many vertices as the one before.
    entry.BelowPixels = std::sqrt(std::max(mesh.getLodLevel(level).userValue, 0.0f) * 4.0f / Ogre::Math::PI);
    ReadIndexList(sub->mLodFaceList[level - 1], record.vertexBase, entry.Indices);
    // A list naming a vertex beyond the source's would draw another record's.
    const bool inside = std::all_of(entry.Indices.begin(), entry.Indices.end(),
                                    [end](uint32_t index) { return index < end; });
    // A part of a mesh of several may shrink to nothing at a coarse level while its
    // siblings still show the model; a mesh's only part that would keeps its full list.
    if ((entry.Indices.empty() && mesh.getNumSubMeshes() < 2) || !inside) return;
    coarse.push_back(std::move(entry));
  }
  record.coarse = std::move(coarse);
}
