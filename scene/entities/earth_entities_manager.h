// Draws thousands of small static entities (tree trunks and crowns, animals, people,
// building parts) as a few merged meshes: entities of one material are grouped with their
// nearest neighbours into batches of at most 200 entities, their vertices baked into world
// space once. An entity of several sub-entities (a wonder of one mesh per texture) goes into
// the batches of each of their materials, one record per sub-entity, all of them measured by
// the whole entity's box so that they show together and at one level of detail. Each record
// keeps its own triangle list per level of detail, and every
// frame the index buffer of each batch is written afresh from the entities that the camera
// sees, that the globe does not hide and that are at least a pixel tall on the screen,
// nearest first. The choice is made for the viewport the camera draws: where one camera
// draws several viewports (one window per monitor, of different sizes), each gets its own as
// the camera starts drawing it.
//
// Layers create a manager, feed it entities with AddEntity, call CreateGeometry once and
// Update every frame, all on the render thread.
//
// With `detailLevels` set before CreateGeometry, the sources' meshes are reduced on a worker
// thread (engine/geometry/mesh_detail.h) and each record of level 0 gains coarser triangle
// lists over its own vertices, drawn while the sphere of its model measures fewer pixels
// across on the screen than the level's size: a model a few pixels wide costs a few dozen
// vertices, not thousands. The sources' meshes keep no buffers while they wait for it.
#pragma once

#include "engine/geometry/mesh_detail.h"
#include "engine/tuning/tuning_listener.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/occlusion/globe_horizon.h"

#include <OgreAxisAlignedBox.h>
#include <OgreCamera.h>
#include <OgreMaterial.h>
#include <OgreMatrix4.h>
#include <OgreMesh.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
class VertexDeclaration;
}  // namespace Ogre

// A triangle list of indices into the vertex buffer of a batch's merged entity: 16 bits an
// index while every index fits (a 16-bit batch never holds one above 65535), 32 bits once one
// does not (the batch of an entity with more than 65535 vertices). Thousands of trees keep
// one list per level of detail: half the width halves what they hold.
class TIndexList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const uint32_t*;
    using reference = uint32_t;

    const_iterator(const TIndexList* list, size_t at) : m_List(list), m_At(at) {}
    uint32_t operator*() const { return (*m_List)[m_At]; }
    const_iterator& operator++() {
      ++m_At;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++m_At;
      return before;
    }
    bool operator==(const const_iterator& other) const { return m_At == other.m_At && m_List == other.m_List; }
    bool operator!=(const const_iterator& other) const { return !(*this == other); }

   private:
    const TIndexList* m_List;
    size_t m_At;
  };

  using iterator = const_iterator;
  using value_type = uint32_t;

  TIndexList() = default;
  TIndexList(std::initializer_list<uint32_t> values);

  size_t size() const { return m_Wide ? m_Wides.size() : m_Narrows.size(); }
  bool empty() const { return size() == 0; }
  uint32_t operator[](size_t i) const { return m_Wide ? m_Wides[i] : m_Narrows[i]; }
  uint32_t front() const { return (*this)[0]; }
  uint32_t back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  bool IsWide() const { return m_Wide; }

  void clear();
  void reserve(size_t count);
  // Goes over to 32 bits an index when `index` needs them.
  void push_back(uint32_t index);
  // Lets go of the room reserved beyond the list's size.
  void shrink_to_fit();
  void swap(TIndexList& other) noexcept;
  // Appends every index to `out`.
  void AppendTo(std::vector<uint32_t>& out) const;

  friend bool operator==(const TIndexList& a, const TIndexList& b);
  friend bool operator!=(const TIndexList& a, const TIndexList& b) { return !(a == b); }

 private:
  std::vector<uint16_t> m_Narrows;
  std::vector<uint32_t> m_Wides;
  bool m_Wide = false;
};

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

class EarthEntitiesManager : public CTuningControlListener, public Ogre::Camera::Listener {
 public:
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
  void SetRenderQueueGroup(uint8_t group);
  // The materials of the level-0 merged entities.
  std::set<Ogre::MaterialPtr> CollectMaterials() const;
  // Hands the coarse lists of the reductions that have ended to their records (with
  // `wait`, waits for all); Update calls it. True once none runs any more.
  bool FinishDetail(bool wait);
  // The triangle list `record` draws at `level` for its size in the last Update.
  static const EntityRecord::TIndexList& IndicesFor(const EntityRecord& record, size_t level);

  // The level (0 .. lodCount - 1) for an object at `point` seen from `cameraPosition`.
  size_t ChooseLod(const Ogre::Vector3& point, const Ogre::Vector3& cameraPosition, float distanceFactor) const;
  // False when the globe, the ball of `occluder` round the origin, hides the record's box
  // from the camera: when the box's centre lies farther from the camera than the globe's
  // centre and each of its turned corners lies behind the horizon (BeyondHorizon).
  static bool IsAboveHorizon(const EntityRecord& record, const Ogre::Vector3& cameraPosition,
                             float occluder = kOccluderRadius);
  // True when every point of `box` lies farther from the camera than the globe's centre and
  // behind the horizon, for a camera well outside the occluder: IsAboveHorizon is then false
  // for every record whose box and turned corners lie in it.
  static bool HiddenBehindGlobe(const Ogre::AxisAlignedBox& box, const Ogre::Vector3& cameraPosition,
                                float occluder = kOccluderRadius);
  // How many pixels tall a sphere around the box looks from the camera, whose view is
  // `viewportHeight` pixels tall; infinite for a camera inside that sphere, a box without
  // finite extent or a camera that does not project by perspective.
  static float ScreenPixels(const Ogre::AxisAlignedBox& box, const Ogre::Camera& camera,
                            const Ogre::Vector3& cameraPosition, float viewportHeight);
  // The same for a sphere.
  static float SpherePixels(const Ogre::Vector3& centre, float radius, const Ogre::Camera& camera,
                            const Ogre::Vector3& cameraPosition, float viewportHeight);

  // The ball that hides entities behind the globe: the occluder of the packs' globe.
  static constexpr float kOccluderRadius = GlobeOccluderRadius(pack::kEarthRadius);
  // Smaller entities would cover a pixel now and then at most, for a frame's full cost of
  // their triangles: they are left out (with a camera that has a viewport).
  static constexpr float kSmallestDrawnPixels = 1.0f;
  // Most entities and vertices of a batch: 16-bit indices suffice.
  static constexpr size_t kMaxBatchEntities = 200;
  static constexpr size_t kMaxBatchVertices = 65536;

  Ogre::SceneManager* sceneManager;
  std::vector<std::vector<Ogre::Entity*>> batchEntities;  // per level, per batch; owned
  std::vector<std::vector<EntityRecord>> batches;
  std::map<std::string, std::vector<EntityPart>> entitiesByMaterial;
  Ogre::VertexDeclaration* vertexDeclaration = nullptr;  // the first entity's; owned
  bool created = false;
  bool enabled = true;
  std::string namePrefix;
  uint8_t renderQueueGroup = 49;
  size_t addedCount = 0;
  // Statistics of the last choice (of the last Update, or of the viewport drawn since).
  size_t visibleCount = 0;        // records inside the view frustum
  size_t aboveHorizonCount = 0;   // of those, records the globe does not hide
  size_t tooSmallCount = 0;       // of those, records less than kSmallestDrawnPixels tall
  size_t triangleCount = 0;       // triangles written
  size_t lodCount;
  bool lodEnabled = false;
  bool perBatchLevel = true;
  float lodOverride = 0.0f;
  std::vector<float> lodDistances;
  bool drawNearestFirst = true;
  // The coarser levels of the sources' meshes, by size on the screen (set before
  // CreateGeometry; none when empty).
  std::vector<TMeshDetailLevel> detailLevels;
  Ogre::SceneNode* parentNode;
  // The ball that hides entities behind the globe (the layers set their globe's).
  float occluderRadius = kOccluderRadius;

 protected:
  struct TBatch {
    Ogre::Entity* entity = nullptr;
    std::vector<EntityRecord> records;
  };

  // Merges `parts` into one new entity under a child node of the parent node; its material
  // is a clone of `materialName`.
  TBatch BuildBatch(const std::vector<EntityPart>& parts, const std::string& materialName);
  // Detaches and destroys the entity, its node when left empty, and its mesh.
  void DestroyEntity(Ogre::Entity* entity);
  // False (logged) when the vertices of one of the entity's sub-meshes cannot be copied with
  // the manager's layout.
  bool FitsVertexLayout(Ogre::Entity* entity, const char* caller) const;

  // True when the camera sees the record, the globe does not hide it and it is not too small
  // on the screen; counts the three tests. `hidden`: the record's cell is known to lie
  // behind the globe (HideCells), which spares the test of its corners.
  bool IsDrawn(const EntityRecord& record, Ogre::Camera* camera, const Ogre::Vector3& cameraPosition,
               bool hidden = false);
  // Finds this frame's cells behind the globe (the cells are made at the first call after
  // the batches change); then IsHidden tells for record `index` of `batch`.
  void HideCells(const Ogre::Vector3& cameraPosition);
  bool IsHidden(size_t batch, size_t index) const {
    if (batch >= recordCells.size() || index >= recordCells[batch].size()) return false;
    const int32_t cell = recordCells[batch][index];
    return cell >= 0 && cellHidden[static_cast<size_t>(cell)] != 0;
  }
  // Sorts `records` by distance from the camera, writes their triangle lists into the index
  // buffer of the batch's merged entity at the chosen level, shows it and appends it to
  // `drawn`. Nothing for an empty list.
  void DrawBatch(size_t batch, std::vector<const EntityRecord*>& records, const Ogre::Vector3& cameraPosition,
                 float distanceFactor, std::vector<Ogre::Entity*>& drawn);
  // Gives the drawn entities render priorities in distance order.
  void OrderDrawn(std::vector<Ogre::Entity*>& drawn, const Ogre::Vector3& cameraPosition) const;
  // Hides every merged entity of every level.
  void HideBatches();
  // The start of every frame: hands over the reductions that have ended, then BeginView
  // (nothing before CreateGeometry). False when nothing is to be drawn (disabled, or no
  // camera).
  bool BeginUpdate(Ogre::Camera* camera);
  // The start of every view's choice: resets the statistics and hides every batch.
  void BeginView();
  // What the camera's viewport draws: the records it sees, that the globe does not hide and
  // that are large enough on the screen, at their levels, written into the batches.
  virtual void ChooseView(Ogre::Camera* camera, float distanceFactor);
  // Notes the viewport the update's choice was made for, and follows the camera.
  void ChoseFor(Ogre::Camera* camera, float distanceFactor);

  // Set by the animated manager: the merged layout leaves out blend indices and weights.
  bool stripBlendElements = false;

  // The records gathered by where they stand on the globe, so that the horizon test is made
  // once for a whole cell: per cell the box round its records' boxes and turned corners, per
  // batch and record its cell (-1 for a record without finite bounds), and per cell whether
  // it lies behind the globe this frame.
  std::vector<Ogre::AxisAlignedBox> cellBoxes;
  std::vector<std::vector<int32_t>> recordCells;
  std::vector<uint8_t> cellHidden;

 private:
  // Starts the reductions of the records' meshes (CreateGeometry).
  void StartDetail();
  // Lets go of the vertex and index buffers of a source's mesh that no entity draws.
  static void ReleaseBuffers(Ogre::Mesh& mesh);
  // Reads the coarse lists of `record` from the levels of its source's mesh.
  void TakeCoarseLists(EntityRecord& record, const Ogre::Mesh& mesh) const;

  std::vector<uint32_t> m_Scratch;  // the indices on their way to a batch's buffer
  std::unique_ptr<CMeshDetailWork> m_DetailWork;
  // The camera followed, the viewport whose choice the batches hold, and the distance factor
  // of the last Update.
  Ogre::Camera* m_Followed = nullptr;
  const Ogre::Viewport* m_ChosenFor = nullptr;
  float m_DistanceFactor = 0.0f;
};
