// Draws thousands of small static entities (tree trunks and crowns, animals, people,
// building parts) as a few merged meshes (scene/entities/entity_batches.h). Each record
// keeps its own triangle list per level of detail (scene/entities/detail_levels.h), and
// every frame the index buffer of each batch is written afresh from the entities that the
// camera sees, that the globe does not hide (scene/entities/horizon_cells.h) and that are
// at least a pixel tall on the screen, nearest first. The choice is made for the viewport
// the camera draws: where one camera draws several viewports (one window per monitor, of
// different sizes), each gets its own as the camera starts drawing it.
//
// Layers create a manager, feed it entities with AddEntity, call CreateGeometry once and
// Update every frame, all on the render thread.
//
// With detail levels set before CreateGeometry, the sources' meshes are reduced on a worker
// thread (scene/entities/entity_reductions.h): a model a few pixels wide costs a few dozen
// vertices, not thousands. The sources' meshes keep no buffers while they wait for it.
#pragma once

#include "engine/geometry/mesh_detail.h"
#include "engine/tuning/tuning_listener.h"
#include "scene/entities/detail_levels.h"
#include "scene/entities/entity_batches.h"
#include "scene/entities/entity_record.h"
#include "scene/entities/entity_reductions.h"
#include "scene/entities/horizon_cells.h"

#include <OgreCamera.h>
#include <OgreMaterial.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class EarthEntitiesManager : public CTuningControlListener, public Ogre::Camera::Listener {
 public:
  // Smaller entities would cover a pixel now and then at most, for a frame's full cost of
  // their triangles: they are left out (with a camera that has a viewport).
  static constexpr float kSmallestDrawnPixels = 1.0f;

  // Links "<prefix>.LOD.<i>.Distance" for i = 1 .. lodCount - 1 (defaults 30000, 45000, ...),
  // "<prefix>.LOD.Override" (default -1) and "<prefix>.DrawNearestFirst" (default 1). Without
  // a parent node the batches hang under the scene's root node.
  EarthEntitiesManager(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent, TuningControl* tuning,
                       const std::string& tuningPrefix, size_t lodCount);
  // Destroys the merged entities, their nodes and meshes; the sources kept belong to the scene.
  // Stops following the camera.
  ~EarthEntitiesManager() override;

  EarthEntitiesManager(const EarthEntitiesManager&) = delete;
  EarthEntitiesManager& operator=(const EarthEntitiesManager&) = delete;

  // Called after every batch is built when levels of detail are on.
  virtual void FinishLods() {}
  // Builds the merged entities of levels 1 and above of the last batch (its records' sources,
  // in order) from the entities named like the batch's with "LOD<level>" in place of their
  // last character; such a stand-in, of one sub-entity, stands for a source's first one.
  virtual void PrepareLODs(const std::vector<Ogre::Entity*>& entities);
  // Queues each sub-entity of one entity under its own material. An entity without
  // sub-entities is logged and left out; one whose vertex layout (of any sub-mesh) differs
  // from the first one's is logged and left to draw on its own.
  virtual void AddEntity(Ogre::Entity* entity);
  // Builds every batch; names of meshes, entities and nodes start with `name`. With
  // destroyOriginals the merged sources are destroyed, skinned ones excepted with keepSkinned.
  virtual void CreateGeometry(const std::string& name, bool destroyOriginals, bool keepSkinned);
  // Chooses and writes what the batches draw this frame for the camera's viewport;
  // `distanceFactor` > 0 shortens the distances of the level choice by that fraction. From
  // then on the manager follows the camera (below).
  virtual void Update(Ogre::Camera* camera, float distanceFactor);
  // As the followed camera starts drawing a viewport other than the one the batches were
  // last chosen for, they are chosen again for that viewport (ChooseView), with the distance
  // factor of the last Update.
  void cameraPreRenderScene(Ogre::Camera* camera) override;
  void cameraDestroyed(Ogre::Camera* camera) override;

  // Sets the render queue group of every merged entity, now and later.
  void SetRenderQueueGroup(uint8_t group) { m_Batches.SetRenderQueueGroup(group); }
  uint8_t RenderQueueGroup() const { return m_Batches.RenderQueueGroup(); }
  // The materials of the level-0 merged entities.
  std::set<Ogre::MaterialPtr> CollectMaterials() const { return m_Batches.CollectMaterials(); }
  // Hands the coarse lists of the reductions that have ended to their records (with
  // `wait`, waits for all); Update calls it. True once none runs.
  bool FinishDetail(bool wait) { return m_Reductions.Finish(m_Batches.Records(), wait); }
  // The level (0 .. LevelCount() - 1) for an object at `point` seen from `cameraPosition`.
  size_t ChooseLod(const Ogre::Vector3& point, const Ogre::Vector3& cameraPosition, float distanceFactor) const {
    return m_Levels.Choose(point, cameraPosition, distanceFactor);
  }

  // Off, nothing is drawn (the batches stay hidden).
  bool Enabled() const { return m_Enabled; }
  void SetEnabled(bool enabled) { m_Enabled = enabled; }
  // The levels of detail by distance (set before CreateGeometry): off, every batch draws level 0.
  size_t LevelCount() const { return m_Levels.Count(); }
  bool LodsEnabled() const { return m_Levels.Enabled(); }
  void SetLodsEnabled(bool enabled) { m_Levels.SetEnabled(enabled); }
  // Whether a batch chooses one level for all its records (else each record its own).
  bool PerBatchLevel() const { return m_Levels.PerBatch(); }
  float LodOverride() const { return m_Levels.Override(); }
  bool DrawsNearestFirst() const { return m_DrawNearestFirst; }
  // The coarser levels of the sources' meshes, by size on the screen (set before
  // CreateGeometry; none when empty).
  void SetDetailLevels(std::vector<TMeshDetailLevel> levels) { m_Reductions.SetLevels(std::move(levels)); }
  // The ball that hides entities behind the globe (the layers set their globe's).
  void SetOccluderRadius(float radius) { m_Cells.SetOccluderRadius(radius); }

  // The records per batch, and the merged entities per level, per batch.
  const std::vector<std::vector<EntityRecord>>& Batches() const { return m_Batches.Records(); }
  const std::vector<std::vector<Ogre::Entity*>>& BatchEntities() const { return m_Batches.Entities(); }
  // The entities queued by AddEntity.
  size_t AddedCount() const { return m_Batches.AddedCount(); }
  // What the last choice counted (of the last Update, or of the viewport drawn since): the
  // records inside the view frustum, those of them the globe does not hide, those of them
  // less than kSmallestDrawnPixels tall, and the triangles written.
  size_t VisibleCount() const { return m_VisibleCount; }
  size_t AboveHorizonCount() const { return m_AboveHorizonCount; }
  size_t TooSmallCount() const { return m_TooSmallCount; }
  size_t TriangleCount() const { return m_TriangleCount; }

 protected:
  // The records of the batches, for the managers that work on them.
  std::vector<std::vector<EntityRecord>>& MutableBatches() { return m_Batches.Records(); }
  // Every level above 0 draws the entities of level 0.
  void ShareFirstLevelEntities() { m_Batches.ShareFirstLevel(); }
  void SetPerBatchLevel(bool perBatch) { m_Levels.SetPerBatch(perBatch); }
  // Leaves blend indices and weights out of the merged layout (set before the first entity).
  void SetStripBlendElements(bool strip) { m_Batches.SetStripBlendElements(strip); }
  Ogre::SceneManager* SceneManager() const { return m_Batches.SceneManager(); }
  Ogre::SceneNode* ParentNode() const { return m_Batches.ParentNode(); }

  // True when the camera sees the record, the globe does not hide it and it is not too small
  // on the screen; counts the three tests. `hidden`: the record's cell is known to lie
  // behind the globe (HideCells), which spares the test of its corners.
  bool IsDrawn(const EntityRecord& record, Ogre::Camera* camera, const Ogre::Vector3& cameraPosition,
               bool hidden = false);
  // Finds this frame's cells behind the globe; then IsHidden tells for record `index` of
  // `batch`.
  void HideCells(const Ogre::Vector3& cameraPosition) { m_Cells.Update(m_Batches.Records(), cameraPosition); }
  bool IsHidden(size_t batch, size_t index) const { return m_Cells.IsHidden(batch, index); }
  // Sorts `records` by distance from the camera, writes their triangle lists into the index
  // buffer of the batch's merged entity at the chosen level, shows it and appends it to
  // `drawn`. Nothing for an empty list.
  void DrawBatch(size_t batch, std::vector<const EntityRecord*>& records, const Ogre::Vector3& cameraPosition,
                 float distanceFactor, std::vector<Ogre::Entity*>& drawn);
  // Gives the drawn entities render priorities in distance order.
  void OrderDrawn(std::vector<Ogre::Entity*>& drawn, const Ogre::Vector3& cameraPosition) const;
  // The start of every frame: hands over the reductions that have ended, then BeginView
  // (nothing before CreateGeometry). False when nothing is to be drawn (disabled, or no
  // camera).
  bool BeginUpdate(Ogre::Camera* camera);
  // The start of every view's choice: resets the counts and hides every batch.
  void BeginView();
  // What the camera's viewport draws: the records it sees, that the globe does not hide and
  // that are large enough on the screen, at their levels, written into the batches.
  virtual void ChooseView(Ogre::Camera* camera, float distanceFactor);
  // Notes the viewport the update's choice was made for, and follows the camera.
  void ChoseFor(Ogre::Camera* camera, float distanceFactor);

 private:
  CEntityBatches m_Batches;
  CDetailLevels m_Levels;
  CHorizonCells m_Cells;
  CEntityReductions m_Reductions;
  bool m_Created = false;
  bool m_Enabled = true;
  bool m_DrawNearestFirst = true;
  size_t m_VisibleCount = 0;
  size_t m_AboveHorizonCount = 0;
  size_t m_TooSmallCount = 0;
  size_t m_TriangleCount = 0;
  std::vector<uint32_t> m_Scratch;  // the indices on their way to a batch's buffer
  // The camera followed, the viewport whose choice the batches hold, and the distance factor
  // of the last Update.
  Ogre::Camera* m_Followed = nullptr;
  const Ogre::Viewport* m_ChosenFor = nullptr;
  float m_DistanceFactor = 0.0f;
};
