// The batches of an entity manager: small static entities of one material are grouped with
// their nearest neighbours into batches of at most kMaxBatchEntities entities, and each batch
// is merged into one new entity, its vertices baked into world space once, its material a
// clone of theirs. An entity of several sub-entities goes into the batches of each of their
// materials, one record per sub-entity (scene/entities/entity_record.h). Every level of
// detail above 0 has merged entities of its own, one per batch, made from the stand-ins of
// the sources at that level.
//
// All merged entities share one vertex layout, the first entity's; an entity whose layout
// differs is left to draw on its own.
#pragma once

#include "scene/entities/entity_record.h"

#include <OgreMaterial.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
class VertexDeclaration;
}  // namespace Ogre

class CEntityBatches {
 public:
  // Most entities and vertices of a batch: 16-bit indices suffice.
  static constexpr size_t kMaxBatchEntities = 200;
  static constexpr size_t kMaxBatchVertices = 65536;

  // The merged entities hang under child nodes of `parent`; `levelCount` levels of detail
  // (at least one).
  CEntityBatches(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent, size_t levelCount);
  // Destroys the merged entities, their nodes and meshes; the sources kept belong to the scene.
  ~CEntityBatches();
  CEntityBatches(const CEntityBatches&) = delete;
  CEntityBatches& operator=(const CEntityBatches&) = delete;

  // Leaves blend indices and weights out of the layout (set before the first entity).
  void SetStripBlendElements(bool strip) { m_StripBlendElements = strip; }
  // Queues each sub-entity of one entity under its own material. An entity without
  // sub-entities is logged and left out; one whose vertex layout (of any sub-mesh) differs
  // from the first one's is logged and left to draw on its own. `caller` begins the log
  // lines. True when queued.
  bool Add(Ogre::Entity* entity, const char* caller);
  // False (logged, after `caller`) when the vertices of one of the entity's sub-meshes
  // cannot be copied with the batches' layout.
  bool FitsLayout(Ogre::Entity* entity, const char* caller) const;
  size_t AddedCount() const { return m_AddedCount; }
  // The queued sub-entities by material name.
  const std::map<std::string, std::vector<EntityPart>>& Queued() const { return m_Queued; }

  // The names of meshes, entities and nodes made from now on start with `prefix`.
  void SetNamePrefix(const std::string& prefix) { m_NamePrefix = prefix; }
  // The batches that `parts` (of one material) go into, in the order they are built: the
  // last part that is left takes its nearest neighbours, up to kMaxBatchEntities of them and
  // fewer than kMaxBatchVertices vertices; one too large alone is logged (after `caller`)
  // and gets a batch of its own.
  std::vector<std::vector<EntityPart>> Group(const std::vector<EntityPart>& parts, const char* caller) const;
  // Merges `parts` into the level-0 entity of a new batch, its material a clone of
  // `materialName`, and appends it with a record of each part.
  void AddBatch(const std::vector<EntityPart>& parts, const std::string& materialName);
  // Builds the merged entities of levels 1 and above of the last batch (its records'
  // sources, in order) from the entities named like the batch's with "LOD<level>" in place
  // of their last character; such a stand-in, of one sub-entity, stands for a source's
  // first one and is destroyed once used. A missing or unfit stand-in is logged (after
  // `caller`) and the source stands in for itself.
  void AddLevels(const std::vector<Ogre::Entity*>& entities, const char* caller);
  // Every level above 0 draws the entities of level 0.
  void ShareFirstLevel();
  // Detaches and destroys the entity, its node when left empty, and its mesh.
  void DestroyEntity(Ogre::Entity* entity);
  // Brings the bounds of every merged entity's node up to date.
  void UpdateBounds();

  // The merged entities per level, per batch.
  const std::vector<std::vector<Ogre::Entity*>>& Entities() const { return m_Entities; }
  // The records per batch, in the order of their parts.
  const std::vector<std::vector<EntityRecord>>& Records() const { return m_Records; }
  std::vector<std::vector<EntityRecord>>& Records() { return m_Records; }
  size_t LevelCount() const { return m_Entities.size(); }

  // Hides every merged entity of every level.
  void HideAll();
  // Sets the render queue group of every merged entity, now and later.
  void SetRenderQueueGroup(uint8_t group);
  uint8_t RenderQueueGroup() const { return m_RenderQueueGroup; }
  // The materials of the level-0 merged entities.
  std::set<Ogre::MaterialPtr> CollectMaterials() const;

  Ogre::SceneManager* SceneManager() const { return m_SceneManager; }
  Ogre::SceneNode* ParentNode() const { return m_ParentNode; }

 private:
  struct TBatch {
    Ogre::Entity* entity = nullptr;
    std::vector<EntityRecord> records;
  };

  // Merges `parts` into one new entity under a child node of the parent node; its material
  // is a clone of `materialName`.
  TBatch Build(const std::vector<EntityPart>& parts, const std::string& materialName);

  Ogre::SceneManager* m_SceneManager;
  Ogre::SceneNode* m_ParentNode;
  std::vector<std::vector<Ogre::Entity*>> m_Entities;  // per level, per batch; owned
  std::vector<std::vector<EntityRecord>> m_Records;
  std::map<std::string, std::vector<EntityPart>> m_Queued;
  Ogre::VertexDeclaration* m_Layout = nullptr;  // the first entity's; owned
  bool m_StripBlendElements = false;
  size_t m_AddedCount = 0;
  std::string m_NamePrefix;
  uint8_t m_RenderQueueGroup = 49;
  std::vector<uint32_t> m_Scratch;  // the indices on their way to a batch's buffer
};
