/*
 * Merges queued source entities into batches once, then keeps rewriting each batch's index buffer
 * so that it holds only what one view shows. CreateGeometry builds the records and settles when
 * the sources may go; until it has run, updates do nothing. Update hides the batches, sifts the
 * records through IsDrawn and hands the survivors to DrawBatch, after which OrderDrawn sets the
 * order among the batches. The camera callback repeats that choice when the followed camera turns
 * to another viewport, because the buffers hold the triangles of a single view at a time.
 */
#include "scene/entities/earth_entities_manager.h"

#include "engine/geometry/buffer_reading.h"
#include "services/log/log_line.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreSubMesh.h>
#include <OgreViewport.h>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

EarthEntitiesManager::EarthEntitiesManager(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                           TuningControl* tuning, const std::string& tuningPrefix, size_t lodCount)
    : CTuningControlListener(tuning), m_Batches(sceneManager, parent, lodCount), m_Levels(lodCount) {
  // Level 0 has no parameter and keeps distance 0; level 1 defaults to 2 * 15000 = 30000. The
  // links capture `this`, so they must not outlive the manager.
  for (size_t i = 1; i < m_Levels.Count(); ++i) {
    const std::string name = FormatString("%s.LOD.%i.", tuningPrefix.c_str(), static_cast<int>(i)) + "Distance";
    GetParameter(name, static_cast<float>(i + 1) * 15000.0f);
    AddParameterLink(name, [this, i](float value) { m_Levels.SetDistance(i, value); });
  }
  const std::string overrideName = FormatString("%s.LOD.Override", tuningPrefix.c_str());
  GetParameter(overrideName, -1.0f);
  AddParameterLink(overrideName, [this](float value) { m_Levels.SetOverride(value); });
  const std::string orderName = FormatString("%s.DrawNearestFirst", tuningPrefix.c_str());
  GetParameter(orderName, 1.0f);
  AddParameterLink(orderName, [this](float value) { m_DrawNearestFirst = value > 0.1f; });
}

// The camera and the parameter links both refer to this object, so they are detached before the
// members their callbacks use are destroyed.
EarthEntitiesManager::~EarthEntitiesManager() {
  if (m_Followed != nullptr) m_Followed->removeListener(this);
  ClearAllParameterLinks();
  m_Reductions.Stop();  // waits for the reductions still running, before the batches go
}

void EarthEntitiesManager::AddEntity(Ogre::Entity* entity) { m_Batches.Add(entity, __PRETTY_FUNCTION__); }

void EarthEntitiesManager::PrepareLODs(const std::vector<Ogre::Entity*>& entities) {
  m_Batches.AddLevels(entities, __PRETTY_FUNCTION__);
}

void EarthEntitiesManager::CreateGeometry(const std::string& name, bool destroyOriginals, bool keepSkinned) {
  m_Batches.SetNamePrefix(name);
  // New records take new cells.
  m_Cells.Clear();
  // Without reductions, which read the sources' meshes once every batch is built, a source
  // goes as soon as the batches of all of its sub-entities are: the sources of a layer and
  // all of its batches never lie in memory together.
  const bool destroyAsBuilt = destroyOriginals && m_Reductions.Levels().empty();
  // Counts the queued parts of each source. One with three parts counts down 2, 1, 0 as their
  // batches are built and goes with the last; any sooner, a later batch would be built from a
  // destroyed entity.
  std::map<Ogre::Entity*, size_t> partsLeft;
  if (destroyAsBuilt) {
    for (const auto& entry : m_Batches.Queued()) {
      for (const EntityPart& part : entry.second) ++partsLeft[part.entity];
    }
  }
  // An entity of several sub-entities has a record for each: it goes once.
  std::set<Ogre::Entity*> destroyed;
  for (const auto& entry : m_Batches.Queued()) {
    for (const std::vector<EntityPart>& batch : m_Batches.Group(entry.second, __PRETTY_FUNCTION__)) {
      m_Batches.AddBatch(batch, entry.first);
      // Must come before the destruction below, as it works on this batch's sources. A source with
      // several parts in the batch is listed once for each, which keeps the list in step with the
      // parts.
      if (m_Levels.Enabled()) {
        std::vector<Ogre::Entity*> sources;
        sources.reserve(batch.size());
        for (const EntityPart& part : batch) sources.push_back(part.entity);
        PrepareLODs(sources);
      }
      if (destroyAsBuilt) {
        // The records of the batch just added. They still point to their source after it is
        // destroyed; the last pass below sets those pointers to null, and `destroyed` keeps it
        // from destroying a source twice.
        for (EntityRecord& record : m_Batches.Records().back()) {
          Ogre::Entity* source = record.entity;
          if (!source || --partsLeft[source] > 0 || (keepSkinned && record.skinned)) continue;
          if (destroyed.insert(source).second) m_Batches.DestroyEntity(source);
        }
      }
    }
  }
  // The reductions copy the sources' buffers before the sources go.
  m_Reductions.Start(m_Batches.Records());
  if (destroyOriginals) {
    std::set<Ogre::Mesh*> kept;  // the meshes of the sources that stay
    for (auto& records : m_Batches.Records()) {
      // The entity pointer is followed only for skinned records that are kept, since with
      // destroyAsBuilt the others may point to sources already destroyed.
      for (EntityRecord& record : records) {
        if (record.entity && keepSkinned && record.skinned) kept.insert(record.entity->getMesh().get());
      }
    }
    // Records can share a mesh, so its buffers are released once, and not at all while a source
    // that stays is drawn from them.
    std::set<Ogre::Mesh*> released;
    for (auto& records : m_Batches.Records()) {
      for (EntityRecord& record : records) {
        if (!record.entity || (keepSkinned && record.skinned)) continue;
        if (destroyed.insert(record.entity).second) m_Batches.DestroyEntity(record.entity);
        record.entity = nullptr;
        // A mesh kept only for its levels needs no buffers of its own: the batch and the
        // reduction have their copies.
        if (record.sourceMesh && kept.count(record.sourceMesh.get()) == 0 &&
            released.insert(record.sourceMesh.get()).second) {
          CEntityReductions::ReleaseBuffers(*record.sourceMesh);
        }
      }
    }
  }
  if (m_Levels.Enabled()) FinishLods();
  m_Batches.UpdateBounds();
  // Set last, since it opens the way for BeginUpdate and the camera callback, which need finished
  // batches.
  m_Created = true;
}

// The tests run from frustum to globe to size, and each count covers only records that passed the
// tests before it. A record in a hidden cell therefore still counts as visible, but not as above
// the horizon.
bool EarthEntitiesManager::IsDrawn(const EntityRecord& record, Ogre::Camera* camera,
                                   const Ogre::Vector3& cameraPosition, bool hidden) {
  if (!camera->isVisible(record.worldBounds)) return false;
  ++m_VisibleCount;
  if (hidden || !CHorizonCells::IsAboveHorizon(record, cameraPosition, m_Cells.OccluderRadius())) return false;
  ++m_AboveHorizonCount;
  // Infinity lies below no limit, so without a viewport or coarse lists the record keeps its full
  // triangle list. DrawBatch reads this value later in the same view.
  record.screenPixels = std::numeric_limits<float>::infinity();
  if (const Ogre::Viewport* viewport = camera->getViewport()) {
    const float height = static_cast<float>(viewport->getActualHeight());
    if (CDetailLevels::ScreenPixels(record.worldBounds, *camera, cameraPosition, height) < kSmallestDrawnPixels) {
      ++m_TooSmallCount;
      return false;
    }
    // The sphere around the bounds decided whether the record is drawn at all; the model's own
    // sphere decides which coarse list it uses.
    if (!record.coarse.empty() && record.modelRadius > 0.0f) {
      record.screenPixels =
          CDetailLevels::SpherePixels(record.modelCentre, record.modelRadius, *camera, cameraPosition, height);
    }
  }
  return true;
}

// The batches are hidden before the enabled test, so that a manager just switched off does not
// leave the last frame's choice on show.
bool EarthEntitiesManager::BeginUpdate(Ogre::Camera* camera) {
  if (!m_Created) return false;
  FinishDetail(false);
  BeginView();
  return m_Enabled && camera;
}

void EarthEntitiesManager::BeginView() {
  m_VisibleCount = m_AboveHorizonCount = m_TooSmallCount = m_TriangleCount = 0;
  m_Batches.HideAll();
}

void EarthEntitiesManager::ChoseFor(Ogre::Camera* camera, float distanceFactor) {
  // The listener moves only when the camera changes, so repeated updates with one camera register
  // it once.
  if (m_Followed != camera) {
    if (m_Followed != nullptr) m_Followed->removeListener(this);
    m_Followed = camera;
    m_Followed->addListener(this);
  }
  m_ChosenFor = camera->getViewport();
  m_DistanceFactor = distanceFactor;
}

// If Update chose for viewport A, drawing A returns at the pointer comparison, while drawing B
// rewrites the buffers and notes B. Other cameras leave the choice alone.
void EarthEntitiesManager::cameraPreRenderScene(Ogre::Camera* camera) {
  if (camera != m_Followed || !m_Created || !m_Enabled) return;
  const Ogre::Viewport* viewport = camera->getViewport();
  if (viewport == m_ChosenFor) return;
  BeginView();
  ChooseView(camera, m_DistanceFactor);
  m_ChosenFor = viewport;
}

// Forgetting the camera keeps ChoseFor and the destructor from calling removeListener on a
// destroyed object.
void EarthEntitiesManager::cameraDestroyed(Ogre::Camera* camera) {
  if (camera != m_Followed) return;
  m_Followed = nullptr;
  m_ChosenFor = nullptr;
}

void EarthEntitiesManager::Update(Ogre::Camera* camera, float distanceFactor) {
  // When nothing is to be drawn, the camera followed and the viewport noted stay as they were.
  if (!BeginUpdate(camera)) return;
  ChooseView(camera, distanceFactor);
  ChoseFor(camera, distanceFactor);
}

void EarthEntitiesManager::ChooseView(Ogre::Camera* camera, float distanceFactor) {
  const Ogre::Vector3 cameraPosition = camera->getDerivedPosition();
  // Must precede the loop, where IsHidden reads the cells found here for this camera position.
  HideCells(cameraPosition);
  std::vector<Ogre::Entity*> drawn;
  std::vector<const EntityRecord*> visible;
  const std::vector<std::vector<EntityRecord>>& batches = m_Batches.Records();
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
    // Squared distances sort in the same order as true ones and spare the square root.
    keyed.emplace_back(cameraPosition.squaredDistance(record->worldBounds.getCenter()), record);
  }
  if (m_DrawNearestFirst) {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  }

  const std::vector<std::vector<Ogre::Entity*>>& entities = m_Batches.Entities();
  // The middle of the level 0 entity stands for the whole batch, whichever level is then drawn.
  size_t level =
      m_Levels.Choose(entities[0][batch]->getWorldBoundingBox(true).getCenter(), cameraPosition, distanceFactor);
  // A level without a merged entity for this batch falls back to level 0, which every batch has.
  if (level >= entities.size() || batch >= entities[level].size()) level = 0;
  Ogre::Entity* target = entities[level][batch];
  target->setVisible(true);
  drawn.push_back(target);

  Ogre::IndexData* indexData = target->getMesh()->getSubMesh(0)->indexData;
  const Ogre::HardwareIndexBufferSharedPtr& buffer = indexData->indexBuffer;
  const size_t capacity = buffer->getNumIndexes();
  m_Scratch.clear();
  for (const auto& entry : keyed) {
    const EntityRecord& record = *entry.second;
    const size_t l =
        m_Levels.PerBatch() ? level : m_Levels.Choose(record.worldTransform.getTrans(), cameraPosition, distanceFactor);
    if (l >= record.lodIndices.size()) continue;
    // The coarse lists name the vertices of level 0's merged entity.
    const TIndexList& list = level == 0 ? CDetailLevels::IndicesFor(record, l) : record.lodIndices[l];
    // A list that does not fit is skipped whole, so no triangle is cut; with room for 300 indices
    // and 290 used, a list of 30 is left out but a later one of 9 still goes in. Sorted nearest
    // first, the nearest records get the room first.
    if (m_Scratch.size() + list.size() > capacity) continue;
    list.AppendTo(m_Scratch);
  }
  // If the write fails the count becomes 0, so the batch draws nothing rather than whatever the
  // buffer held before.
  const size_t count = WriteIndices(*buffer, m_Scratch) ? m_Scratch.size() : 0;
  indexData->indexStart = 0;
  indexData->indexCount = count;
  m_TriangleCount += count / 3;
}

void EarthEntitiesManager::OrderDrawn(std::vector<Ogre::Entity*>& drawn, const Ogre::Vector3& cameraPosition) const {
  std::vector<std::pair<float, Ogre::Entity*>> keyed;
  keyed.reserve(drawn.size());
  for (Ogre::Entity* entity : drawn) {
    keyed.emplace_back(cameraPosition.squaredDistance(entity->getWorldBoundingBox(true).getCenter()), entity);
  }
  if (m_DrawNearestFirst) {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  }
  for (size_t k = 0; k < keyed.size(); ++k) {
    drawn[k] = keyed[k].second;
    // Ogre draws lower priorities first within a queue group, so position 0 of the sorted list is
    // drawn first: the nearest batch, or the farthest when m_DrawNearestFirst is off.
    drawn[k]->setRenderQueueGroupAndPriority(m_Batches.RenderQueueGroup(), static_cast<Ogre::ushort>(k));
  }
}
