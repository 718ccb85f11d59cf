#include "scene/entities/earth_entities_manager.h"

#include "engine/geometry/buffer_reading.h"
#include "engine/materials/material_utilities.h"
#include "engine/scene_objects/object_manager.h"
#include "engine/scene_objects/scene_object.h"
#include "engine/unique_names.h"
#include "services/log/log_line.h"
#include "sky/occlusion/globe_horizon.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMath.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSphere.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

namespace {

// The vertex data that sub-mesh `sub` of the entity's mesh draws from.
Ogre::VertexData* SubVertexData(const Ogre::Entity* entity, unsigned short sub) {
  const Ogre::MeshPtr& mesh = entity->getMesh();
  if (!mesh || sub >= mesh->getNumSubMeshes()) return nullptr;
  Ogre::SubMesh* subMesh = mesh->getSubMesh(sub);
  return subMesh->useSharedVertices ? mesh->sharedVertexData : subMesh->vertexData;
}

size_t VertexCount(const EntityPart& part) {
  const Ogre::VertexData* data = SubVertexData(part.entity, part.subEntity);
  return data ? data->vertexCount : 0;
}

size_t IndexCount(const EntityPart& part) {
  const Ogre::MeshPtr& mesh = part.entity->getMesh();
  if (!mesh || part.subEntity >= mesh->getNumSubMeshes()) return 0;
  const Ogre::IndexData* data = mesh->getSubMesh(part.subEntity)->indexData;
  return data && data->indexBuffer ? data->indexCount : 0;
}

Ogre::Vector3 NodePosition(const Ogre::Entity* entity) {
  const Ogre::SceneNode* node = entity->getParentSceneNode();
  return node ? node->_getDerivedPosition() : Ogre::Vector3::ZERO;
}

// The triangle list of `data` plus `base`.
void ReadIndexData(const Ogre::IndexData* data, uint32_t base, EntityRecord::TIndexList& out) {
  out.clear();
  if (!data) return;
  const std::vector<uint32_t> indices = ReadIndices(*data);
  out.reserve(indices.size());
  for (uint32_t index : indices) out.push_back(base + index);
}

// The triangle list of the part's sub-mesh plus `base`, read through the index buffer's
// shadow copy when it has one.
void ReadPartIndices(const EntityPart& part, uint32_t base, EntityRecord::TIndexList& out) {
  out.clear();
  if (IndexCount(part) == 0) return;
  ReadIndexData(part.entity->getMesh()->getSubMesh(part.subEntity)->indexData, base, out);
}

Ogre::Vector3 ReadVector(const uint8_t* p) {
  float v[3];
  std::memcpy(v, p, sizeof v);
  return Ogre::Vector3(v[0], v[1], v[2]);
}

void WriteVector(uint8_t* p, const Ogre::Vector3& v) { std::memcpy(p, v.ptr(), 3 * sizeof(float)); }

bool IsDirection(Ogre::VertexElementSemantic semantic) {
  return semantic == Ogre::VES_NORMAL || semantic == Ogre::VES_TANGENT || semantic == Ogre::VES_BINORMAL;
}

bool IsVector(Ogre::VertexElementType type) { return type == Ogre::VET_FLOAT3 || type == Ogre::VET_FLOAT4; }

}  // namespace

TIndexList::TIndexList(std::initializer_list<uint32_t> values) {
  reserve(values.size());
  for (uint32_t value : values) push_back(value);
}

void TIndexList::clear() {
  m_Narrows.clear();
  m_Wides.clear();
  m_Wide = false;
}

void TIndexList::reserve(size_t count) {
  if (m_Wide) {
    m_Wides.reserve(count);
  } else {
    m_Narrows.reserve(count);
  }
}

void TIndexList::push_back(uint32_t index) {
  if (!m_Wide && index > std::numeric_limits<uint16_t>::max()) {
    m_Wides.reserve(std::max(m_Narrows.capacity(), m_Narrows.size() + 1));
    m_Wides.assign(m_Narrows.begin(), m_Narrows.end());
    std::vector<uint16_t>().swap(m_Narrows);
    m_Wide = true;
  }
  if (m_Wide) {
    m_Wides.push_back(index);
  } else {
    m_Narrows.push_back(static_cast<uint16_t>(index));
  }
}

void TIndexList::shrink_to_fit() {
  m_Narrows.shrink_to_fit();
  m_Wides.shrink_to_fit();
}

void TIndexList::swap(TIndexList& other) noexcept {
  m_Narrows.swap(other.m_Narrows);
  m_Wides.swap(other.m_Wides);
  std::swap(m_Wide, other.m_Wide);
}

void TIndexList::AppendTo(std::vector<uint32_t>& out) const {
  if (m_Wide) {
    out.insert(out.end(), m_Wides.begin(), m_Wides.end());
  } else {
    out.insert(out.end(), m_Narrows.begin(), m_Narrows.end());
  }
}

bool operator==(const TIndexList& a, const TIndexList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

EarthEntitiesManager::EarthEntitiesManager(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                           TuningControl* tuning, const std::string& tuningPrefix, size_t lodCount)
    : CTuningControlListener(tuning),
      sceneManager(sceneManager),
      lodCount(std::max<size_t>(lodCount, 1)),
      parentNode(parent ? parent : sceneManager->getRootSceneNode()) {
  batchEntities.resize(this->lodCount);
  lodDistances.assign(this->lodCount, 0.0f);
  for (size_t i = 1; i < this->lodCount; ++i) {
    const std::string name = FormatString("%s.LOD.%i.", tuningPrefix.c_str(), static_cast<int>(i)) + "Distance";
    GetParameter(name, static_cast<float>(i + 1) * 15000.0f);
    AddParameterLink(name, [this, i](float value) { lodDistances[i] = value; });
  }
  const std::string overrideName = FormatString("%s.LOD.Override", tuningPrefix.c_str());
  GetParameter(overrideName, -1.0f);
  AddParameterLink(overrideName, [this](float value) { lodOverride = value; });
  const std::string orderName = FormatString("%s.DrawNearestFirst", tuningPrefix.c_str());
  GetParameter(orderName, 1.0f);
  AddParameterLink(orderName, [this](float value) { drawNearestFirst = value > 0.1f; });
}

EarthEntitiesManager::~EarthEntitiesManager() {
  if (m_Followed != nullptr) m_Followed->removeListener(this);
  ClearAllParameterLinks();
  m_DetailWork.reset();  // waits for the reductions still running
  // Levels may share entities (the trees manager's do): each goes once.
  std::set<Ogre::Entity*> destroyed;
  for (const auto& level : batchEntities) {
    for (Ogre::Entity* entity : level) {
      if (entity && destroyed.insert(entity).second) DestroyEntity(entity);
    }
  }
  if (vertexDeclaration && Ogre::HardwareBufferManager::getSingletonPtr()) {
    Ogre::HardwareBufferManager::getSingleton().destroyVertexDeclaration(vertexDeclaration);
  }
}

bool EarthEntitiesManager::FitsVertexLayout(Ogre::Entity* entity, const char* caller) const {
  const Ogre::MeshPtr& mesh = entity->getMesh();
  const unsigned short subMeshes = mesh ? mesh->getNumSubMeshes() : 0;
  bool fits = subMeshes > 0;
  for (unsigned short sub = 0; fits && sub < subMeshes; ++sub) {
    const Ogre::VertexData* data = SubVertexData(entity, sub);
    fits = data != nullptr;
    if (!fits) break;
    const Ogre::VertexDeclaration* own = data->vertexDeclaration;
    for (const Ogre::VertexElement& element : vertexDeclaration->getElements()) {
      const Ogre::VertexElement* match = own->findElementBySemantic(element.getSemantic(), element.getIndex());
      if (!match || match->getSource() != element.getSource() || match->getOffset() != element.getOffset() ||
          match->getType() != element.getType()) {
        fits = false;
        break;
      }
    }
    for (unsigned short source = 0; fits && !vertexDeclaration->getElements().empty() &&
                                    source <= vertexDeclaration->getMaxSource();
         ++source) {
      const size_t size = vertexDeclaration->getVertexSize(source);
      if (size == 0) continue;
      if (!data->vertexBufferBinding->isBufferBound(source)) {
        fits = false;
        break;
      }
      const Ogre::HardwareVertexBufferSharedPtr& buffer = data->vertexBufferBinding->getBuffer(source);
      fits = buffer->getVertexSize() == size && buffer->getNumVertices() >= data->vertexStart + data->vertexCount;
    }
  }
  if (!fits) {
    LogMessage(FormatString("%s: Entity \"%s\" has another vertex layout than the batches.", caller,
                            entity->getName().c_str()));
  }
  return fits;
}

void EarthEntitiesManager::AddEntity(Ogre::Entity* entity) {
  if (entity->getNumSubEntities() == 0) {
    // Nothing to batch: the layer goes on with the others.
    LogMessage(FormatString("%s: Entity \"%s\" has no sub-entities and is left out.", __PRETTY_FUNCTION__,
                            entity->getName().c_str()));
    return;
  }
  if (!vertexDeclaration) {
    const Ogre::VertexData* data = SubVertexData(entity, 0);
    if (!data) {
      LogMessage(FormatString("%s: Entity \"%s\" has no vertices.", __PRETTY_FUNCTION__, entity->getName().c_str()));
      return;
    }
    vertexDeclaration = data->vertexDeclaration->clone();
    const Ogre::VertexDeclaration* own = data->vertexDeclaration;
    if (stripBlendElements && own->findElementBySemantic(Ogre::VES_BLEND_INDICES) &&
        own->findElementBySemantic(Ogre::VES_BLEND_WEIGHTS)) {
      vertexDeclaration->removeElement(Ogre::VES_BLEND_INDICES);
      vertexDeclaration->removeElement(Ogre::VES_BLEND_WEIGHTS);
    }
  }
  if (!FitsVertexLayout(entity, __PRETTY_FUNCTION__)) {
    if (addedCount == 0) {
      // The first entity decides the layout only when its own vertices can be copied with it.
      Ogre::HardwareBufferManager::getSingleton().destroyVertexDeclaration(vertexDeclaration);
      vertexDeclaration = nullptr;
    }
    return;
  }
  if (Ogre::SceneNode* node = entity->getParentSceneNode()) node->_updateBounds();
  for (unsigned short sub = 0; sub < entity->getNumSubEntities(); ++sub) {
    entitiesByMaterial[entity->getSubEntity(sub)->getMaterialName()].push_back(EntityPart{entity, sub});
  }
  ++addedCount;
}

void EarthEntitiesManager::CreateGeometry(const std::string& name, bool destroyOriginals, bool keepSkinned) {
  namePrefix = name;
  // New records take new cells.
  recordCells.clear();
  // Without reductions, which read the sources' meshes once every batch is built, a source
  // goes as soon as the batches of all of its sub-entities are: the sources of a layer and
  // all of its batches never lie in memory together.
  const bool destroyAsBuilt = destroyOriginals && detailLevels.empty();
  std::map<Ogre::Entity*, size_t> partsLeft;
  if (destroyAsBuilt) {
    for (const auto& entry : entitiesByMaterial) {
      for (const EntityPart& part : entry.second) ++partsLeft[part.entity];
    }
  }
  // An entity of several sub-entities has a record for each: it goes once.
  std::set<Ogre::Entity*> destroyed;
  std::vector<std::pair<float, EntityPart>> byDistance;
  for (const auto& entry : entitiesByMaterial) {
    std::vector<EntityPart> rest = entry.second;
    while (!rest.empty()) {
      const EntityPart first = rest.back();
      rest.pop_back();

      // The nearest neighbours of the last entity join it.
      const Ogre::Vector3 origin = NodePosition(first.entity);
      byDistance.clear();
      for (const EntityPart& part : rest) {
        byDistance.emplace_back(origin.squaredDistance(NodePosition(part.entity)), part);
      }
      std::sort(byDistance.begin(), byDistance.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t k = 0; k < rest.size(); ++k) rest[k] = byDistance[k].second;

      std::vector<EntityPart> batch{first};
      size_t vertices = VertexCount(first);
      size_t taken = 0;
      if (vertices < kMaxBatchVertices) {
        while (batch.size() < kMaxBatchEntities && taken < rest.size()) {
          vertices += VertexCount(rest[taken]);
          if (vertices >= kMaxBatchVertices) break;
          batch.push_back(rest[taken++]);
        }
      } else {
        // Alone too large for 16-bit indices: its batch gets 32-bit indices.
        LogMessage(FormatString("%s: Entity \"%s\" has too many vertices (%lu).", __PRETTY_FUNCTION__,
                                first.entity->getName().c_str(), static_cast<unsigned long>(vertices)));
      }
      rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(taken));

      TBatch built = BuildBatch(batch, entry.first);
      const size_t index = batchEntities[0].size();
      batchEntities[0].push_back(built.entity);
      for (EntityRecord& record : built.records) record.batchIndex = index;
      batches.push_back(std::move(built.records));

      if (lodEnabled) {
        std::vector<Ogre::Entity*> sources;
        sources.reserve(batch.size());
        for (const EntityPart& part : batch) sources.push_back(part.entity);
        PrepareLODs(sources);
      }
      if (destroyAsBuilt) {
        for (EntityRecord& record : batches.back()) {
          Ogre::Entity* source = record.entity;
          if (!source || --partsLeft[source] > 0 || (keepSkinned && record.skinned)) continue;
          if (destroyed.insert(source).second) DestroyEntity(source);
        }
      }
    }
  }
  // The reductions copy the sources' buffers before the sources go.
  StartDetail();
  if (destroyOriginals) {
    std::set<Ogre::Mesh*> kept;  // the meshes of the sources that stay
    for (auto& records : batches) {
      for (EntityRecord& record : records) {
        if (record.entity && keepSkinned && record.skinned) kept.insert(record.entity->getMesh().get());
      }
    }
    std::set<Ogre::Mesh*> released;
    for (auto& records : batches) {
      for (EntityRecord& record : records) {
        if (!record.entity || (keepSkinned && record.skinned)) continue;
        if (destroyed.insert(record.entity).second) DestroyEntity(record.entity);
        record.entity = nullptr;
        // A mesh kept only for its levels needs no buffers of its own any more: the batch and
        // the reduction have their copies.
        if (record.sourceMesh && kept.count(record.sourceMesh.get()) == 0 &&
            released.insert(record.sourceMesh.get()).second) {
          ReleaseBuffers(*record.sourceMesh);
        }
      }
    }
  }
  if (lodEnabled) FinishLods();
  for (const auto& level : batchEntities) {
    for (Ogre::Entity* entity : level) {
      if (Ogre::SceneNode* node = entity->getParentSceneNode()) node->_updateBounds();
    }
  }
  created = true;
}

EarthEntitiesManager::TBatch EarthEntitiesManager::BuildBatch(const std::vector<EntityPart>& parts,
                                                              const std::string& materialName) {
  size_t totalVertices = 0;
  size_t totalIndices = 0;
  for (const EntityPart& part : parts) {
    if (part.subEntity >= part.entity->getNumSubEntities()) continue;
    totalVertices += VertexCount(part);
    totalIndices += IndexCount(part);
  }

  const std::string meshName = MakeUniqueName(namePrefix);
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(meshName, "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  const std::string clone = MakeUniqueName(materialName);
  sub->setMaterialName(CloneMaterial(materialName, clone, "General") ? clone : materialName,
                       Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  sub->useSharedVertices = false;
  if (!parts.empty() && parts.front().entity->getMesh()->getNumSubMeshes() > parts.front().subEntity) {
    sub->operationType = parts.front().entity->getMesh()->getSubMesh(parts.front().subEntity)->operationType;
  }

  // Vertex buffers of the manager's layout, one per source.
  sub->vertexData = new Ogre::VertexData();
  Ogre::VertexData* data = sub->vertexData;
  data->vertexStart = 0;
  data->vertexCount = totalVertices;
  for (const Ogre::VertexElement& element : vertexDeclaration->getElements()) {
    data->vertexDeclaration->addElement(element.getSource(), element.getOffset(), element.getType(),
                                        element.getSemantic(), element.getIndex());
  }
  const unsigned short sources =
      vertexDeclaration->getElements().empty() ? 0 : static_cast<unsigned short>(vertexDeclaration->getMaxSource() + 1);
  std::vector<uint8_t*> targets(sources, nullptr);
  for (unsigned short source = 0; source < sources; ++source) {
    const size_t size = vertexDeclaration->getVertexSize(source);
    if (size == 0) continue;
    Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        size, std::max<size_t>(totalVertices, 1), Ogre::HardwareBuffer::HBU_STATIC, false);
    data->vertexBufferBinding->setBinding(source, buffer);
    targets[source] = static_cast<uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  }

  Ogre::IndexData* indexData = sub->indexData;
  indexData->indexStart = 0;
  indexData->indexCount = totalIndices;
  indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      IndexTypeFor(totalVertices), std::max<size_t>(totalIndices, 1),
      Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false);

  Ogre::AxisAlignedBox bounds;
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
    record.lodIndices.resize(lodCount);
    record.vertexBase = base;
    if (part.subEntity < entity->getNumSubEntities()) {
      ReadPartIndices(part, base, record.lodIndices[0]);
      if (Ogre::SceneNode* node = entity->getParentSceneNode()) node->_updateBounds();
      record.worldTransform = Ogre::Matrix4(entity->_getParentNodeFullTransform());
      const Ogre::Matrix3 linear = record.worldTransform.linear();
      const Ogre::Matrix3 normalMatrix = linear.Inverse().Transpose();
      if (record.localBounds.isFinite()) {
        const float scale = std::max({linear.GetColumn(0).length(), linear.GetColumn(1).length(),
                                      linear.GetColumn(2).length()});
        record.modelCentre = record.worldTransform * record.localBounds.getCenter();
        record.modelRadius = record.localBounds.getHalfSize().length() * scale;
      }

      const Ogre::VertexData* own = SubVertexData(entity, part.subEntity);
      const size_t count = own ? own->vertexCount : 0;
      for (unsigned short source = 0; source < sources && count > 0; ++source) {
        if (!targets[source]) continue;
        const size_t size = vertexDeclaration->getVertexSize(source);
        uint8_t* out = targets[source] + base * size;
        // From the shadow copy when the source has one, else from the card's buffer.
        const Ogre::HardwareVertexBufferSharedPtr& input = own->vertexBufferBinding->getBuffer(source);
        const void* in = input->lock(own->vertexStart * size, count * size, Ogre::HardwareBuffer::HBL_READ_ONLY);
        std::memcpy(out, in, count * size);
        input->unlock();

        for (const Ogre::VertexElement& element : vertexDeclaration->findElementsBySource(source)) {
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
      base += static_cast<uint32_t>(count);
    }
    batch.records.push_back(std::move(record));
  }

  // Until the first update the index buffer holds every triangle of the batch.
  m_Scratch.clear();
  for (const EntityRecord& record : batch.records) record.lodIndices[0].AppendTo(m_Scratch);
  m_Scratch.resize(std::min(m_Scratch.size(), totalIndices));
  indexData->indexCount = WriteIndices(*indexData->indexBuffer, m_Scratch) ? m_Scratch.size() : 0;
  for (unsigned short source = 0; source < sources; ++source) {
    if (targets[source]) data->vertexBufferBinding->getBuffer(source)->unlock();
  }

  mesh->_setBounds(bounds, false);
  mesh->_setBoundingSphereRadius(bounds.isFinite() ? bounds.getHalfSize().length() : 0.0f);
  mesh->load();
  batch.entity = sceneManager->createEntity(meshName, mesh);
  batch.entity->setRenderQueueGroup(renderQueueGroup);
  parentNode->createChildSceneNode(meshName)->attachObject(batch.entity);
  return batch;
}

void EarthEntitiesManager::PrepareLODs(const std::vector<Ogre::Entity*>& entities) {
  if (entities.empty() || batches.empty()) return;
  // The records of the last batch name the sub-entity each of its sources takes part with.
  const std::vector<EntityRecord>& built = batches.back();
  auto subEntityOf = [&built](size_t k) -> unsigned short { return k < built.size() ? built[k].subEntity : 0; };
  const std::string material = entities.front()->getSubEntity(subEntityOf(0))->getMaterialName();
  for (size_t level = 1; level < lodCount; ++level) {
    std::vector<EntityPart> levelParts;
    std::set<Ogre::Entity*> replacements;
    for (size_t k = 0; k < entities.size(); ++k) {
      Ogre::Entity* entity = entities[k];
      EntityPart standIn{entity, subEntityOf(k)};
      const std::string& name = entity->getName();
      if (standIn.subEntity == 0 && name.find("LOD") != std::string::npos) {
        const std::string candidate =
            FormatString("%s%i", name.substr(0, name.size() - 1).c_str(), static_cast<int>(level));
        if (sceneManager->hasEntity(candidate)) {
          Ogre::Entity* found = sceneManager->getEntity(candidate);
          if (found->getNumSubEntities() != 1) {
            LogMessage(FormatString("%s: Entity %s has more than one subentity.", __PRETTY_FUNCTION__,
                                    candidate.c_str()));
          } else if (FitsVertexLayout(found, __PRETTY_FUNCTION__)) {
            standIn = EntityPart{found, 0};
            replacements.insert(found);
          }
        } else {
          LogMessage(FormatString("%s: Can't find %s.", __PRETTY_FUNCTION__, candidate.c_str()));
        }
      }
      levelParts.push_back(standIn);
    }

    TBatch levelBatch = BuildBatch(levelParts, material);
    batchEntities[level].push_back(levelBatch.entity);
    std::vector<EntityRecord>& records = batches.back();
    for (size_t k = 0; k < records.size() && k < levelBatch.records.size(); ++k) {
      records[k].lodIndices[level] = std::move(levelBatch.records[k].lodIndices[0]);
    }
    for (Ogre::Entity* replaced : replacements) DestroyEntity(replaced);
  }
}

void EarthEntitiesManager::ReleaseBuffers(Ogre::Mesh& mesh) {
  if (mesh.sharedVertexData) mesh.sharedVertexData->vertexBufferBinding->unsetAllBindings();
  for (unsigned short k = 0; k < mesh.getNumSubMeshes(); ++k) {
    Ogre::SubMesh* sub = mesh.getSubMesh(k);
    if (sub->vertexData) sub->vertexData->vertexBufferBinding->unsetAllBindings();
    if (sub->indexData) sub->indexData->indexBuffer.reset();
  }
}

void EarthEntitiesManager::StartDetail() {
  if (detailLevels.empty()) return;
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
  m_DetailWork = std::make_unique<CMeshDetailWork>(meshes, detailLevels);
}

bool EarthEntitiesManager::FinishDetail(bool wait) {
  if (!m_DetailWork) return true;
  const bool done = m_DetailWork->Finish(wait);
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
  if (done) m_DetailWork.reset();
  return done;
}

void EarthEntitiesManager::TakeCoarseLists(EntityRecord& record, const Ogre::Mesh& mesh) const {
  // The record draws its own sub-mesh: its levels, in the order of the sizes. The levels
  // are the whole mesh's, so that every record of the source changes level at one size.
  const unsigned short levels = mesh.getNumLodLevels();
  if (levels < 2 || static_cast<size_t>(levels - 1) > detailLevels.size()) return;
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
    ReadIndexData(sub->mLodFaceList[level - 1], record.vertexBase, entry.Indices);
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

const EntityRecord::TIndexList& EarthEntitiesManager::IndicesFor(const EntityRecord& record, size_t level) {
  const EntityRecord::TIndexList* list = &record.lodIndices[level];
  if (level != 0) return *list;
  for (const EntityRecord::TCoarse& coarse : record.coarse) {
    if (record.screenPixels < coarse.BelowPixels) list = &coarse.Indices;
  }
  return *list;
}

void EarthEntitiesManager::HideBatches() {
  for (const auto& level : batchEntities) {
    for (Ogre::Entity* entity : level) entity->setVisible(false);
  }
}

bool EarthEntitiesManager::IsDrawn(const EntityRecord& record, Ogre::Camera* camera,
                                   const Ogre::Vector3& cameraPosition, bool hidden) {
  if (!camera->isVisible(record.worldBounds)) return false;
  ++visibleCount;
  if (hidden || !IsAboveHorizon(record, cameraPosition, occluderRadius)) return false;
  ++aboveHorizonCount;
  record.screenPixels = std::numeric_limits<float>::infinity();
  if (const Ogre::Viewport* viewport = camera->getViewport()) {
    const float height = static_cast<float>(viewport->getActualHeight());
    if (ScreenPixels(record.worldBounds, *camera, cameraPosition, height) < kSmallestDrawnPixels) {
      ++tooSmallCount;
      return false;
    }
    if (!record.coarse.empty() && record.modelRadius > 0.0f) {
      record.screenPixels = SpherePixels(record.modelCentre, record.modelRadius, *camera, cameraPosition, height);
    }
  }
  return true;
}

float EarthEntitiesManager::ScreenPixels(const Ogre::AxisAlignedBox& box, const Ogre::Camera& camera,
                                         const Ogre::Vector3& cameraPosition, float viewportHeight) {
  constexpr float kInfinite = std::numeric_limits<float>::infinity();
  if (!box.isFinite() || camera.getProjectionType() != Ogre::PT_PERSPECTIVE) return kInfinite;
  return SpherePixels(box.getCenter(), box.getHalfSize().length(), camera, cameraPosition, viewportHeight);
}

float EarthEntitiesManager::SpherePixels(const Ogre::Vector3& centre, float radius, const Ogre::Camera& camera,
                                         const Ogre::Vector3& cameraPosition, float viewportHeight) {
  constexpr float kInfinite = std::numeric_limits<float>::infinity();
  if (camera.getProjectionType() != Ogre::PT_PERSPECTIVE || !(radius >= 0.0f)) return kInfinite;
  const float distance = cameraPosition.distance(centre);
  const float halfAngle = std::tan(camera.getFOVy().valueRadians() * 0.5f);
  if (distance <= radius || halfAngle <= 0.0f) return kInfinite;
  return radius / distance / halfAngle * viewportHeight;
}

bool EarthEntitiesManager::BeginUpdate(Ogre::Camera* camera) {
  if (!created) return false;
  FinishDetail(false);
  BeginView();
  return enabled && camera;
}

void EarthEntitiesManager::BeginView() {
  visibleCount = aboveHorizonCount = tooSmallCount = triangleCount = 0;
  HideBatches();
}

void EarthEntitiesManager::ChoseFor(Ogre::Camera* camera, float distanceFactor) {
  if (m_Followed != camera) {
    if (m_Followed != nullptr) m_Followed->removeListener(this);
    m_Followed = camera;
    m_Followed->addListener(this);
  }
  m_ChosenFor = camera->getViewport();
  m_DistanceFactor = distanceFactor;
}

void EarthEntitiesManager::cameraPreRenderScene(Ogre::Camera* camera) {
  if (camera != m_Followed || !created || !enabled) return;
  const Ogre::Viewport* viewport = camera->getViewport();
  if (viewport == m_ChosenFor) return;
  BeginView();
  ChooseView(camera, m_DistanceFactor);
  m_ChosenFor = viewport;
}

void EarthEntitiesManager::cameraDestroyed(Ogre::Camera* camera) {
  if (camera != m_Followed) return;
  m_Followed = nullptr;
  m_ChosenFor = nullptr;
}

void EarthEntitiesManager::Update(Ogre::Camera* camera, float distanceFactor) {
  if (!BeginUpdate(camera)) return;
  ChooseView(camera, distanceFactor);
  ChoseFor(camera, distanceFactor);
}

void EarthEntitiesManager::ChooseView(Ogre::Camera* camera, float distanceFactor) {
  const Ogre::Vector3 cameraPosition = camera->getDerivedPosition();
  HideCells(cameraPosition);
  std::vector<Ogre::Entity*> drawn;
  std::vector<const EntityRecord*> visible;
  for (size_t batch = 0; batch < batches.size(); ++batch) {
    visible.clear();
    const std::vector<EntityRecord>& records = batches[batch];
    for (size_t i = 0; i < records.size(); ++i) {
      if (IsDrawn(records[i], camera, cameraPosition, IsHidden(batch, i))) visible.push_back(&records[i]);
    }
    DrawBatch(batch, visible, cameraPosition, distanceFactor, drawn);
  }
  OrderDrawn(drawn, cameraPosition);
}

void EarthEntitiesManager::DrawBatch(size_t batch, std::vector<const EntityRecord*>& records,
                                     const Ogre::Vector3& cameraPosition, float distanceFactor,
                                     std::vector<Ogre::Entity*>& drawn) {
  if (records.empty()) return;
  std::vector<std::pair<float, const EntityRecord*>> keyed;
  keyed.reserve(records.size());
  for (const EntityRecord* record : records) {
    keyed.emplace_back(cameraPosition.squaredDistance(record->worldBounds.getCenter()), record);
  }
  if (drawNearestFirst) {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  }

  size_t level = ChooseLod(batchEntities[0][batch]->getWorldBoundingBox(true).getCenter(), cameraPosition,
                           distanceFactor);
  if (level >= batchEntities.size() || batch >= batchEntities[level].size()) level = 0;
  Ogre::Entity* target = batchEntities[level][batch];
  target->setVisible(true);
  drawn.push_back(target);

  Ogre::IndexData* indexData = target->getMesh()->getSubMesh(0)->indexData;
  const Ogre::HardwareIndexBufferSharedPtr& buffer = indexData->indexBuffer;
  const size_t capacity = buffer->getNumIndexes();
  m_Scratch.clear();
  for (const auto& entry : keyed) {
    const EntityRecord& record = *entry.second;
    const size_t l = perBatchLevel ? level : ChooseLod(record.worldTransform.getTrans(), cameraPosition, distanceFactor);
    if (l >= record.lodIndices.size()) continue;
    // The coarse lists name the vertices of level 0's merged entity.
    const EntityRecord::TIndexList& list = level == 0 ? IndicesFor(record, l) : record.lodIndices[l];
    if (m_Scratch.size() + list.size() > capacity) continue;
    list.AppendTo(m_Scratch);
  }
  const size_t count = WriteIndices(*buffer, m_Scratch) ? m_Scratch.size() : 0;
  indexData->indexStart = 0;
  indexData->indexCount = count;
  triangleCount += count / 3;
}

void EarthEntitiesManager::OrderDrawn(std::vector<Ogre::Entity*>& drawn, const Ogre::Vector3& cameraPosition) const {
  std::vector<std::pair<float, Ogre::Entity*>> keyed;
  keyed.reserve(drawn.size());
  for (Ogre::Entity* entity : drawn) {
    keyed.emplace_back(cameraPosition.squaredDistance(entity->getWorldBoundingBox(true).getCenter()), entity);
  }
  if (drawNearestFirst) {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  }
  for (size_t k = 0; k < keyed.size(); ++k) {
    drawn[k] = keyed[k].second;
    drawn[k]->setRenderQueueGroupAndPriority(renderQueueGroup, static_cast<Ogre::ushort>(k));
  }
}

size_t EarthEntitiesManager::ChooseLod(const Ogre::Vector3& point, const Ogre::Vector3& cameraPosition,
                                       float distanceFactor) const {
  if (!lodEnabled) return 0;
  if (lodOverride > -1.1920929e-7f) {
    const long level = static_cast<long>(lodOverride);
    return level >= 0 && static_cast<size_t>(level) < lodCount ? static_cast<size_t>(level) : 0;
  }
  float distance = cameraPosition.distance(point);
  if (distanceFactor > 0.0f) distance *= 1.0f - distanceFactor;
  size_t level = 0;
  for (size_t i = 0; i < lodCount && distance > lodDistances[i]; ++i) level = i;
  return level;
}

bool EarthEntitiesManager::IsAboveHorizon(const EntityRecord& record, const Ogre::Vector3& cameraPosition,
                                          float occluder) {
  // A box without finite extent cannot be tested: it is never hidden.
  if (!record.worldBounds.isFinite() || !record.localBounds.isFinite()) return true;
  if (cameraPosition.distance(record.worldBounds.getCenter()) < cameraPosition.length()) return true;
  for (const Ogre::Vector3& corner : record.localBounds.getAllCorners()) {
    if (!BeyondHorizon(cameraPosition, record.worldTransform * corner, 0.0f, occluder)) return true;
  }
  return false;
}

namespace {

// The cells of the records: squares of this many degrees of latitude and longitude.
constexpr double kCellDegrees = 5.0;

}  // namespace

bool EarthEntitiesManager::HiddenBehindGlobe(const Ogre::AxisAlignedBox& box, const Ogre::Vector3& cameraPosition,
                                             float occluder) {
  if (!box.isFinite()) return false;
  const double r2 = static_cast<double>(occluder) * occluder;
  const double cx = cameraPosition.x, cy = cameraPosition.y, cz = cameraPosition.z;
  const double c2 = cx * cx + cy * cy + cz * cz;
  // Well outside the occluder only: from close to it the corner test decides alone.
  if (!(c2 > r2 * 1.001)) return false;
  // The points nearest the camera stand farther from it than the globe's centre, by a margin:
  // the corner test then tests the corners of every record in the box.
  const Ogre::Vector3& lo = box.getMinimum();
  const Ogre::Vector3& hi = box.getMaximum();
  const double nx = std::clamp(cx, static_cast<double>(lo.x), static_cast<double>(hi.x)) - cx;
  const double ny = std::clamp(cy, static_cast<double>(lo.y), static_cast<double>(hi.y)) - cy;
  const double nz = std::clamp(cz, static_cast<double>(lo.z), static_cast<double>(hi.z)) - cz;
  if (!(nx * nx + ny * ny + nz * nz > c2 * 1.0001 + 1.0)) return false;
  // Every point of the ball round the box lies behind the horizon, and so does every corner
  // in the box.
  return BeyondHorizon(cameraPosition, box.getCenter(), box.getHalfSize().length(), occluder);
}

void EarthEntitiesManager::HideCells(const Ogre::Vector3& cameraPosition) {
  bool current = recordCells.size() == batches.size();
  for (size_t b = 0; current && b < batches.size(); ++b) current = recordCells[b].size() == batches[b].size();
  if (!current) {
    cellBoxes.clear();
    recordCells.assign(batches.size(), {});
    std::map<std::pair<int, int>, int32_t> cells;
    for (size_t b = 0; b < batches.size(); ++b) {
      for (const EntityRecord& record : batches[b]) {
        int32_t cell = -1;
        if (record.worldBounds.isFinite() && record.localBounds.isFinite()) {
          const Ogre::Vector3 centre = record.worldBounds.getCenter();
          const double latitude = std::atan2(centre.z, std::hypot(centre.x, centre.y)) * 180.0 / Ogre::Math::PI;
          const double longitude = std::atan2(centre.y, centre.x) * 180.0 / Ogre::Math::PI;
          const std::pair<int, int> key(static_cast<int>(std::floor(latitude / kCellDegrees)),
                                        static_cast<int>(std::floor(longitude / kCellDegrees)));
          const auto found = cells.emplace(key, static_cast<int32_t>(cellBoxes.size()));
          if (found.second) cellBoxes.emplace_back();
          cell = found.first->second;
          // The box holds the record's box and its corners as the corner test turns them.
          Ogre::AxisAlignedBox& box = cellBoxes[static_cast<size_t>(cell)];
          box.merge(record.worldBounds);
          for (const Ogre::Vector3& corner : record.localBounds.getAllCorners()) {
            box.merge(record.worldTransform * corner);
          }
        }
        recordCells[b].push_back(cell);
      }
    }
  }
  cellHidden.assign(cellBoxes.size(), 0);
  for (size_t c = 0; c < cellBoxes.size(); ++c) cellHidden[c] = HiddenBehindGlobe(cellBoxes[c], cameraPosition, occluderRadius) ? 1 : 0;
}

void EarthEntitiesManager::SetRenderQueueGroup(uint8_t group) {
  renderQueueGroup = group;
  for (const auto& level : batchEntities) {
    for (Ogre::Entity* entity : level) entity->setRenderQueueGroup(group);
  }
}

std::set<Ogre::MaterialPtr> EarthEntitiesManager::CollectMaterials() const {
  std::set<Ogre::MaterialPtr> materials;
  for (Ogre::Entity* entity : batchEntities[0]) {
    for (size_t k = 0; k < entity->getNumSubEntities(); ++k) materials.insert(entity->getSubEntity(k)->getMaterial());
  }
  return materials;
}

void EarthEntitiesManager::DestroyEntity(Ogre::Entity* entity) {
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
  sceneManager->destroyEntity(entity);
  if (node && node->numChildren() == 0 && node->numAttachedObjects() == 0) {
    if (Ogre::SceneNode* parent = node->getParentSceneNode()) {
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
  if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
}
