/*
 * Merges many small scene entities into a few big ones by copying their vertices and triangles
 * into new buffers, so that fewer draw calls are needed. Control runs in a fixed order: Add fixes
 * the vertex layout and queues parts by material, the caller passes a queued list through Group,
 * and AddBatch builds each group. After each AddBatch comes one AddLevels call, or a single
 * ShareFirstLevel once the batches are built. Build does the copying for level 0 and for the
 * higher levels alike. m_Entities[0] and m_Records grow together, so one batch index serves both.
 */
#include "scene/entities/entity_batches.h"

#include "engine/geometry/buffer_reading.h"
#include "engine/materials/material_utilities.h"
#include "engine/scene_objects/object_manager.h"
#include "engine/scene_objects/scene_object.h"
#include "engine/unique_names.h"
#include "services/log/log_line.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The vertex data that sub-mesh `sub` of the entity's mesh draws from.
Ogre::VertexData* SubVertexData(const Ogre::Entity* entity, unsigned short sub) {
  const Ogre::MeshPtr& mesh = entity->getMesh();
  if (!mesh || sub >= mesh->getNumSubMeshes()) return nullptr;
  Ogre::SubMesh* subMesh = mesh->getSubMesh(sub);
  return subMesh->useSharedVertices ? mesh->sharedVertexData : subMesh->vertexData;
}

// A part without vertex data counts as zero, so the sums in Group and Build need no check of their
// own. When the sub-mesh uses the mesh's shared vertices this is the whole shared count, and Build
// copies all of them for each such part: two parts over the same 1000 shared vertices take up 2000
// in a batch.
size_t VertexCount(const EntityPart& part) {
  const Ogre::VertexData* data = SubVertexData(part.entity, part.subEntity);
  return data ? data->vertexCount : 0;
}

// Zero also covers index data without a buffer, which lets ReadPartIndices use this count as its
// guard before it touches indexData.
size_t IndexCount(const EntityPart& part) {
  const Ogre::MeshPtr& mesh = part.entity->getMesh();
  if (!mesh || part.subEntity >= mesh->getNumSubMeshes()) return 0;
  const Ogre::IndexData* data = mesh->getSubMesh(part.subEntity)->indexData;
  return data && data->indexBuffer ? data->indexCount : 0;
}

// An entity that hangs under no node is treated as standing at the origin, so Group can still sort
// it by distance.
Ogre::Vector3 NodePosition(const Ogre::Entity* entity) {
  const Ogre::SceneNode* node = entity->getParentSceneNode();
  return node ? node->_getDerivedPosition() : Ogre::Vector3::ZERO;
}

// The triangle list of the part's sub-mesh plus `base`, read through the index buffer's
// shadow copy when it has one.
void ReadPartIndices(const EntityPart& part, uint32_t base, TIndexList& out) {
  out.clear();
  if (IndexCount(part) == 0) return;
  ReadIndexList(part.entity->getMesh()->getSubMesh(part.subEntity)->indexData, base, out);
}

// Copies byte by byte because p points into the middle of an interleaved vertex, where a cast to
// float* would break aliasing rules. The element at p must begin with three floats, which IsVector
// checks beforehand.
Ogre::Vector3 ReadVector(const uint8_t* p) {
  float v[3];
  std::memcpy(v, p, sizeof v);
  return Ogre::Vector3(v[0], v[1], v[2]);
}

// Takes three floats straight from the vector's storage, so Ogre::Real has to be float. The fourth
// float of a VET_FLOAT4 element is left untouched, which keeps for instance a tangent's w.
void WriteVector(uint8_t* p, const Ogre::Vector3& v) { std::memcpy(p, v.ptr(), 3 * sizeof(float)); }

// These elements are turned by the normal matrix and brought to length 1, while positions go
// through the full transform with its translation.
bool IsDirection(Ogre::VertexElementSemantic semantic) {
  return semantic == Ogre::VES_NORMAL || semantic == Ogre::VES_TANGENT || semantic == Ogre::VES_BINORMAL;
}

// Build transforms elements of these two types only; one of another type goes into the batch
// exactly as the source holds it.
bool IsVector(Ogre::VertexElementType type) { return type == Ogre::VET_FLOAT3 || type == Ogre::VET_FLOAT4; }

}  // namespace

// At least one level is kept even for a levelCount of 0, because m_Entities[0] is used without a
// check elsewhere. Without a parent the root node is taken, so sceneManager must not be null.
CEntityBatches::CEntityBatches(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent, size_t levelCount)
    : m_SceneManager(sceneManager),
      m_ParentNode(parent ? parent : sceneManager->getRootSceneNode()),
      m_Entities(std::max<size_t>(levelCount, 1)) {}

CEntityBatches::~CEntityBatches() {
  // Levels may share entities (the trees manager's do): each goes once.
  std::set<Ogre::Entity*> destroyed;
  for (const auto& level : m_Entities) {
    for (Ogre::Entity* entity : level) {
      if (entity && destroyed.insert(entity).second) DestroyEntity(entity);
    }
  }
  // The declaration belongs to the buffer manager, which may already be gone at shutdown. The
  // merged meshes have declarations of their own, so destroying this one does not affect them.
  if (m_Layout && Ogre::HardwareBufferManager::getSingletonPtr()) {
    Ogre::HardwareBufferManager::getSingleton().destroyVertexDeclaration(m_Layout);
  }
}

// Decides whether Build may copy whole vertices with memcpy. Every element of m_Layout must sit in
// the same source, at the same offset and with the same type in each sub-mesh; further elements
// are tolerated as long as the vertex sizes still agree. m_Layout must be set before the call.
bool CEntityBatches::FitsLayout(Ogre::Entity* entity, const char* caller) const {
  const Ogre::MeshPtr& mesh = entity->getMesh();
  const unsigned short subMeshes = mesh ? mesh->getNumSubMeshes() : 0;
  bool fits = subMeshes > 0;
  for (unsigned short sub = 0; fits && sub < subMeshes; ++sub) {
    const Ogre::VertexData* data = SubVertexData(entity, sub);
    fits = data != nullptr;
    if (!fits) break;
    const Ogre::VertexDeclaration* own = data->vertexDeclaration;
    for (const Ogre::VertexElement& element : m_Layout->getElements()) {
      const Ogre::VertexElement* match = own->findElementBySemantic(element.getSemantic(), element.getIndex());
      if (!match || match->getSource() != element.getSource() || match->getOffset() != element.getOffset() ||
          match->getType() != element.getType()) {
        fits = false;
        break;
      }
    }
    for (unsigned short source = 0; fits && !m_Layout->getElements().empty() &&
                                    source <= m_Layout->getMaxSource();
         ++source) {
      // The size is the sum of the layout's elements in that source, and 0 marks a gap. Stripped
      // blend elements therefore need a buffer of their own: with 24 bytes of position and normal
      // in source 0 and the blend data in source 1, source 0 still matches. Were they all in one
      // buffer, the layout would say 24 while the buffer's vertices are larger, and the entity
      // would not fit.
      const size_t size = m_Layout->getVertexSize(source);
      if (size == 0) continue;
      if (!data->vertexBufferBinding->isBufferBound(source)) {
        fits = false;
        break;
      }
      const Ogre::HardwareVertexBufferSharedPtr& buffer = data->vertexBufferBinding->getBuffer(source);
      // The second condition keeps the range that Build locks, vertexStart to vertexStart +
      // vertexCount, inside the buffer.
      fits = buffer->getVertexSize() == size && buffer->getNumVertices() >= data->vertexStart + data->vertexCount;
    }
  }
  if (!fits) {
    LogMessage(FormatString("%s: Entity \"%s\" has another vertex layout than the batches.", caller,
                            entity->getName().c_str()));
  }
  return fits;
}

// The first entity that gets past the sub-entity check supplies m_Layout from its sub-mesh 0, and
// later ones are measured against it. Entities are only queued here; nothing is merged until
// AddBatch.
bool CEntityBatches::Add(Ogre::Entity* entity, const char* caller) {
  if (entity->getNumSubEntities() == 0) {
    // Nothing to batch: the layer goes on with the others.
    LogMessage(FormatString("%s: Entity \"%s\" has no sub-entities and is left out.", caller,
                            entity->getName().c_str()));
    return false;
  }
  if (!m_Layout) {
    const Ogre::VertexData* data = SubVertexData(entity, 0);
    if (!data) {
      LogMessage(FormatString("%s: Entity \"%s\" has no vertices.", caller, entity->getName().c_str()));
      return false;
    }
    // A clone, because elements may be removed from it below and the source mesh must keep its own
    // declaration.
    m_Layout = data->vertexDeclaration->clone();
    const Ogre::VertexDeclaration* own = data->vertexDeclaration;
    if (m_StripBlendElements && own->findElementBySemantic(Ogre::VES_BLEND_INDICES) &&
        own->findElementBySemantic(Ogre::VES_BLEND_WEIGHTS)) {
      m_Layout->removeElement(Ogre::VES_BLEND_INDICES);
      m_Layout->removeElement(Ogre::VES_BLEND_WEIGHTS);
    }
  }
  if (!FitsLayout(entity, caller)) {
    // The first entity can fail its own layout, for example when its second sub-mesh is laid out
    // differently. Keeping the layout would then turn away later entities on behalf of one that is
    // not in any batch, so the next entity gets to set it.
    if (m_AddedCount == 0) {
      // The first entity decides the layout only when its own vertices can be copied with it.
      Ogre::HardwareBufferManager::getSingleton().destroyVertexDeclaration(m_Layout);
      m_Layout = nullptr;
    }
    return false;
  }
  // Refreshes the world boxes cached by the node's objects, since Build later reads this entity's
  // box with getWorldBoundingBox(false), which does not derive it again.
  if (Ogre::SceneNode* node = entity->getParentSceneNode()) node->_updateBounds();
  for (unsigned short sub = 0; sub < entity->getNumSubEntities(); ++sub) {
    // An entity with two materials lands in two lists, one part in each, yet raises m_AddedCount
    // by one only.
    m_Queued[entity->getSubEntity(sub)->getMaterialName()].push_back(EntityPart{entity, sub});
  }
  ++m_AddedCount;
  return true;
}

// Works greedily on a copy of the parts: each round takes one seed from the back, sorts the others
// by distance to it and cuts a run off the front. A round removes at least the seed, so the loop
// ends. With 450 small parts the batches hold 200, 200 and 50.
std::vector<std::vector<EntityPart>> CEntityBatches::Group(const std::vector<EntityPart>& parts,
                                                           const char* caller) const {
  std::vector<std::vector<EntityPart>> groups;
  std::vector<std::pair<float, EntityPart>> byDistance;
  std::vector<EntityPart> rest = parts;
  while (!rest.empty()) {
    const EntityPart first = rest.back();
    rest.pop_back();

    // The nearest neighbours of the last entity join it.
    const Ogre::Vector3 origin = NodePosition(first.entity);
    byDistance.clear();
    for (const EntityPart& part : rest) {
      // Squared distances give the same order as real ones and save the square root.
      byDistance.emplace_back(origin.squaredDistance(NodePosition(part.entity)), part);
    }
    std::sort(byDistance.begin(), byDistance.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Stores the sorted order back, so the nearest parts are at the front, where the batch takes
    // them. The farthest part is at the back, and if it is not taken it becomes the seed of the
    // next round.
    for (size_t k = 0; k < rest.size(); ++k) rest[k] = byDistance[k].second;

    std::vector<EntityPart> batch{first};
    size_t vertices = VertexCount(first);
    size_t taken = 0;
    if (vertices < kMaxBatchVertices) {
      while (batch.size() < kMaxBatchEntities && taken < rest.size()) {
        vertices += VertexCount(rest[taken]);
        // Stops at the first neighbour that does not fit, without trying smaller ones farther
        // away. With 30000 vertices in the seed and neighbours of 20000 each, the first brings
        // 50000 and joins; the second would bring 70000 and stays in rest. A batch of several
        // parts thus has at most 65535 vertices, and its highest index is 65534.
        if (vertices >= kMaxBatchVertices) break;
        batch.push_back(rest[taken++]);
      }
    } else {
      // Alone too large for 16-bit indices: its batch gets 32-bit indices.
      LogMessage(FormatString("%s: Entity \"%s\" has too many vertices (%lu).", caller, first.entity->getName().c_str(),
                              static_cast<unsigned long>(vertices)));
    }
    rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(taken));
    groups.push_back(std::move(batch));
  }
  return groups;
}

void CEntityBatches::AddBatch(const std::vector<EntityPart>& parts, const std::string& materialName) {
  TBatch built = Build(parts, materialName);
  // Read before the push, so it is the position that the new entity takes in m_Entities[0] and its
  // records take in m_Records.
  const size_t index = m_Entities[0].size();
  m_Entities[0].push_back(built.entity);
  for (EntityRecord& record : built.records) record.batchIndex = index;
  m_Records.push_back(std::move(built.records));
}

// Runs over the parts twice: first to size the buffers, then to fill them. Both passes skip the
// data of a part whose sub-entity does not exist, so the totals match what is written. Such a part
// still gets a record, which keeps records and parts aligned by position. The result is not
// entered in m_Entities; that is left to AddBatch and AddLevels.
CEntityBatches::TBatch CEntityBatches::Build(const std::vector<EntityPart>& parts, const std::string& materialName) {
  size_t totalVertices = 0;
  size_t totalIndices = 0;
  for (const EntityPart& part : parts) {
    if (part.subEntity >= part.entity->getNumSubEntities()) continue;
    totalVertices += VertexCount(part);
    totalIndices += IndexCount(part);
  }

  const std::string meshName = MakeUniqueName(m_NamePrefix);
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(meshName, "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  const std::string clone = MakeUniqueName(materialName);
  // If the clone cannot be made, the batch uses the original material itself and shares it with
  // the sources.
  sub->setMaterialName(CloneMaterial(materialName, clone, "General") ? clone : materialName,
                       Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  sub->useSharedVertices = false;
  if (!parts.empty() && parts.front().entity->getMesh()->getNumSubMeshes() > parts.front().subEntity) {
    sub->operationType = parts.front().entity->getMesh()->getSubMesh(parts.front().subEntity)->operationType;
  }

  // Vertex buffers of the batches' layout, one per source.
  sub->vertexData = new Ogre::VertexData();
  Ogre::VertexData* data = sub->vertexData;
  data->vertexStart = 0;
  data->vertexCount = totalVertices;
  for (const Ogre::VertexElement& element : m_Layout->getElements()) {
    data->vertexDeclaration->addElement(element.getSource(), element.getOffset(), element.getType(),
                                        element.getSemantic(), element.getIndex());
  }
  const unsigned short sources =
      m_Layout->getElements().empty() ? 0 : static_cast<unsigned short>(m_Layout->getMaxSource() + 1);
  // One write pointer per source, null where the layout has a gap: elements in sources 0 and 2
  // give three slots with slot 1 null.
  std::vector<uint8_t*> targets(sources, nullptr);
  for (unsigned short source = 0; source < sources; ++source) {
    const size_t size = m_Layout->getVertexSize(source);
    if (size == 0) continue;
    Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        size, std::max<size_t>(totalVertices, 1), Ogre::HardwareBuffer::HBU_STATIC, false);
    data->vertexBufferBinding->setBinding(source, buffer);
    // The buffers stay locked while all parts are written and are unlocked after the index buffer
    // is filled, before the mesh is loaded and gets its entity.
    targets[source] = static_cast<uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  }

  Ogre::IndexData* indexData = sub->indexData;
  indexData->indexStart = 0;
  indexData->indexCount = totalIndices;
  // The index width follows the number of vertices, not of indices, since it is vertex numbers
  // that have to fit.
  indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      IndexTypeFor(totalVertices), std::max<size_t>(totalIndices, 1),
      Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false);

  Ogre::AxisAlignedBox bounds;
  // The number of vertices written so far, which is where the next part starts. After a part of
  // 100 vertices the next one has base 100: its index 3 becomes 103, and its bytes start at 100
  // times the vertex size.
  uint32_t base = 0;
  TBatch batch;
  batch.records.reserve(parts.size());
  for (const EntityPart& part : parts) {
    Ogre::Entity* entity = part.entity;
    EntityRecord record;
    record.subEntity = part.subEntity;
    record.noLod = entity->getName().find("_noLOD") != std::string::npos;
    record.skinned = entity->getSkeleton() != nullptr;
    record.entity = entity;
    record.localBounds = entity->getBoundingBox();
    record.worldBounds = entity->getWorldBoundingBox(false);
    // One index list per level of detail. Build fills only list 0, whatever level it is building
    // for, and AddLevels moves that list to its proper place.
    record.lodIndices.resize(m_Entities.size());
    record.vertexBase = base;
    if (part.subEntity < entity->getNumSubEntities()) {
      ReadPartIndices(part, base, record.lodIndices[0]);
      if (Ogre::SceneNode* node = entity->getParentSceneNode()) node->_updateBounds();
      record.worldTransform = Ogre::Matrix4(entity->_getParentNodeFullTransform());
      const Ogre::Matrix3 linear = record.worldTransform.linear();
      // Normals need the inverse transpose to stay perpendicular under uneven scale. With a scale
      // of (2, 1, 1), the normal (1, 1, 0) becomes (0.5, 1, 0), which is still at right angles to
      // the surface direction (1, -1, 0) turned into (2, -1, 0).
      const Ogre::Matrix3 normalMatrix = linear.Inverse().Transpose();
      if (record.localBounds.isFinite()) {
        // The length of a column is the scale along that axis, and the largest one makes the
        // sphere big enough for all three. A half size of (1, 2, 2) has length 3, so a scale of
        // (1, 1, 2) gives radius 6.
        const float scale = std::max({linear.GetColumn(0).length(), linear.GetColumn(1).length(),
                                      linear.GetColumn(2).length()});
        record.modelCentre = record.worldTransform * record.localBounds.getCenter();
        record.modelRadius = record.localBounds.getHalfSize().length() * scale;
      }

      const Ogre::VertexData* own = SubVertexData(entity, part.subEntity);
      const size_t count = own ? own->vertexCount : 0;
      for (unsigned short source = 0; source < sources && count > 0; ++source) {
        if (!targets[source]) continue;
        const size_t size = m_Layout->getVertexSize(source);
        uint8_t* out = targets[source] + base * size;
        // From the shadow copy when the source has one, else from the card's buffer.
        const Ogre::HardwareVertexBufferSharedPtr& input = own->vertexBufferBinding->getBuffer(source);
        // The offset is in bytes: with a vertexStart of 10 and 32 bytes per vertex, reading begins
        // at byte 320. FitsLayout has made sure that the source is bound and its vertices have
        // this size.
        const void* in = input->lock(own->vertexStart * size, count * size, Ogre::HardwareBuffer::HBL_READ_ONLY);
        std::memcpy(out, in, count * size);
        input->unlock();

        // The copied vertices are now converted in place; elements such as texture coordinates and
        // colours stay as they were copied.
        for (const Ogre::VertexElement& element : m_Layout->findElementsBySource(source)) {
          if (!IsVector(element.getType())) continue;
          const size_t offset = element.getOffset();
          if (element.getSemantic() == Ogre::VES_POSITION) {
            for (size_t v = 0; v < count; ++v) {
              uint8_t* p = out + v * size + offset;
              const Ogre::Vector3 position = record.worldTransform * ReadVector(p);
              bounds.merge(position);
              WriteVector(p, position);
            }
          } else if (IsDirection(element.getSemantic())) {
            for (size_t v = 0; v < count; ++v) {
              uint8_t* p = out + v * size + offset;
              WriteVector(p, (normalMatrix * ReadVector(p)).normalisedCopy());
            }
          }
        }
      }
      // Must come after every source is written, since each of them places this part's vertices by
      // the old base.
      base += static_cast<uint32_t>(count);
    }
    batch.records.push_back(std::move(record));
  }

  // Until the first update the index buffer holds every triangle of the batch.
  m_Scratch.clear();
  for (const EntityRecord& record : batch.records) record.lodIndices[0].AppendTo(m_Scratch);
  // Never hands over more indices than the buffer was created for.
  m_Scratch.resize(std::min(m_Scratch.size(), totalIndices));
  // If the write fails, the count becomes 0 and the batch draws nothing rather than reading
  // undefined indices.
  indexData->indexCount = WriteIndices(*indexData->indexBuffer, m_Scratch) ? m_Scratch.size() : 0;
  for (unsigned short source = 0; source < sources; ++source) {
    if (targets[source]) data->vertexBufferBinding->getBuffer(source)->unlock();
  }

  // The box is passed on without padding. With no vertices it was never merged with a point and is
  // not finite, so the radius falls back to 0.
  mesh->_setBounds(bounds, false);
  mesh->_setBoundingSphereRadius(bounds.isFinite() ? bounds.getHalfSize().length() : 0.0f);
  mesh->load();
  batch.entity = m_SceneManager->createEntity(meshName, mesh);
  batch.entity->setRenderQueueGroup(m_RenderQueueGroup);
  // The vertices are already in world space, so the new node keeps its default transform. A
  // transform on m_ParentNode would be applied on top of that.
  m_ParentNode->createChildSceneNode(meshName)->attachObject(batch.entity);
  return batch;
}

// Works on the last batch only, so it has to follow that batch's AddBatch before the next one is
// added, with entities in the order of its parts. Calling it once per batch keeps the positions in
// m_Entities[level] equal to batchIndex.
void CEntityBatches::AddLevels(const std::vector<Ogre::Entity*>& entities, const char* caller) {
  if (entities.empty() || m_Records.empty()) return;
  // The records of the last batch name the sub-entity each of its sources takes part with.
  const std::vector<EntityRecord>& built = m_Records.back();
  auto subEntityOf = [&built](size_t k) -> unsigned short { return k < built.size() ? built[k].subEntity : 0; };
  const std::string material = entities.front()->getSubEntity(subEntityOf(0))->getMaterialName();
  for (size_t level = 1; level < m_Entities.size(); ++level) {
    std::vector<EntityPart> levelParts;
    std::set<Ogre::Entity*> replacements;
    for (size_t k = 0; k < entities.size(); ++k) {
      Ogre::Entity* entity = entities[k];
      EntityPart standIn{entity, subEntityOf(k)};
      const std::string& name = entity->getName();
      if (standIn.subEntity == 0 && name.find("LOD") != std::string::npos) {
        const std::string candidate =
            FormatString("%s%i", name.substr(0, name.size() - 1).c_str(), static_cast<int>(level));
        if (m_SceneManager->hasEntity(candidate)) {
          Ogre::Entity* found = m_SceneManager->getEntity(candidate);
          if (found->getNumSubEntities() != 1) {
            LogMessage(FormatString("%s: Entity %s has more than one subentity.", caller, candidate.c_str()));
          } else if (FitsLayout(found, caller)) {
            standIn = EntityPart{found, 0};
            replacements.insert(found);
          }
        } else {
          LogMessage(FormatString("%s: Can't find %s.", caller, candidate.c_str()));
        }
      }
      levelParts.push_back(standIn);
    }

    TBatch levelBatch = Build(levelParts, material);
    m_Entities[level].push_back(levelBatch.entity);
    std::vector<EntityRecord>& records = m_Records.back();
    for (size_t k = 0; k < records.size() && k < levelBatch.records.size(); ++k) {
      records[k].lodIndices[level] = std::move(levelBatch.records[k].lodIndices[0]);
    }
    for (Ogre::Entity* replaced : replacements) DestroyEntity(replaced);
  }
}

// Copies the entity pointers as they are now, so batches added later are missing from the higher
// levels. The old lists are overwritten without destroying their entities, so this takes the place
// of AddLevels and does not follow it. The records' index lists are not changed.
void CEntityBatches::ShareFirstLevel() {
  if (m_Entities[0].empty()) return;
  for (size_t level = 1; level < m_Entities.size(); ++level) m_Entities[level] = m_Entities[0];
}

void CEntityBatches::UpdateBounds() {
  for (const auto& level : m_Entities) {
    for (Ogre::Entity* entity : level) {
      if (Ogre::SceneNode* node = entity->getParentSceneNode()) node->_updateBounds();
    }
  }
}

void CEntityBatches::HideAll() {
  for (const auto& level : m_Entities) {
    for (Ogre::Entity* entity : level) entity->setVisible(false);
  }
}

void CEntityBatches::SetRenderQueueGroup(uint8_t group) {
  m_RenderQueueGroup = group;
  for (const auto& level : m_Entities) {
    for (Ogre::Entity* entity : level) entity->setRenderQueueGroup(group);
  }
}

// Materials that AddLevels cloned for higher levels are not included.
std::set<Ogre::MaterialPtr> CEntityBatches::CollectMaterials() const {
  std::set<Ogre::MaterialPtr> materials;
  for (Ogre::Entity* entity : m_Entities[0]) {
    for (size_t k = 0; k < entity->getNumSubEntities(); ++k) materials.insert(entity->getSubEntity(k)->getMaterial());
  }
  return materials;
}

// Does not take the entity out of m_Entities or m_Records, so a merged entity still listed there
// must not be used afterwards. Mesh and node are fetched first because the entity cannot be asked
// once it is destroyed.
void CEntityBatches::DestroyEntity(Ogre::Entity* entity) {
  if (!entity) return;
  Ogre::MeshPtr mesh = entity->getMesh();
  Ogre::SceneNode* node = entity->getParentSceneNode();
  // Wrappers of what goes away must not outlive it.
  ObjectManager* objects = ObjectManager::getSingletonPtr();
  if (objects) {
    auto wrapper = objects->EntityObjects.find(entity);
    if (wrapper != objects->EntityObjects.end()) delete wrapper->second;
  }
  if (node) node->detachObject(entity);
  m_SceneManager->destroyEntity(entity);
  // A node that still holds children or other objects stays, and so does the root node, which has
  // no parent.
  if (node && node->numChildren() == 0 && node->numAttachedObjects() == 0) {
    if (Ogre::SceneNode* parent = node->getParentSceneNode()) {
      // Copied beforehand, so that the log line does not have to ask a node that may already be
      // partly destroyed.
      const std::string nodeName = node->getName();
      if (objects) {
        auto wrapper = objects->NodeObjects.find(node);
        if (wrapper != objects->NodeObjects.end()) delete wrapper->second;
      }
      try {
        parent->removeAndDestroyChild(node);
      } catch (const Ogre::Exception& e) {
        LogMessage(FormatString("%s: %s", nodeName.c_str(), e.getDescription().c_str()));
      }
    }
  }
  // Drops the manager's reference; the mesh itself lives on for as long as another pointer holds
  // it.
  if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
}
