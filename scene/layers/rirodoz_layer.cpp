/*
 * Loads and drives the wonders, airplanes, ships and pole markers of the globe. LoadImpl runs one
 * Init method per part, each shielded from the failures of the others, so the layer can run with
 * parts absent and Update checks each pointer before use. The parts share the material set, which
 * the bump link walks, the light billboards, which airplanes and pole markers both fill, and the
 * horizon, which airplanes and ships both use. Update collects finished detail work, moves the
 * ships and airplanes, then turns the billboards and drives the animations. Destruction runs from
 * listeners and registrations to the objects they refer to.
 */
#include "scene/layers/rirodoz_layer.h"

#include "engine/geometry/mesh_detail.h"
#include "engine/materials/material_utilities.h"
#include "engine/picking/object_picker.h"
#include "engine/scene_objects/power_manager.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/tuning/tuning_key.h"
#include "engine/utilities/engine_utilities.h"
#include "engine/utilities/exception_text.h"
#include "scene/airplanes/plane.h"
#include "scene/airplanes/plane_group.h"
#include "scene/airplanes/planes.h"
#include "scene/entities/animated_entity_manager.h"
#include "scene/layers/animation_start_radius.h"
#include "scene/root/light_billboard_listener.h"
#include "scene/ships/ship_control.h"
#include "services/context/context.h"
#include "services/log/log_line.h"
#include "sky/occlusion/globe_horizon.h"
#include "services/time/global_timer.h"
#include "services/time/scene_clock.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <regex>

namespace {

const char kLayerName[] = "WorldRirodoz";
const char kBuildingsManager[] = "Buildings";
const char kBuildingsBatch[] = "Build_EEM_";
const char kFoamMaterial[] = "Build_Foam";
const char kLightmapUnit[] = "Lightmap";
const char kDiffuseUnit[] = "Diffuse";
// What the templates' "Lightmap" units hold until a light map of their own takes its place.
const char kNoLightmap[] = "sky_black.png";
// The two prefixes exclude each other: "bb2_" has a 2 where "bb_" has its underscore, so a prefix
// test for one does not catch the other.
const char kPlaneLightPrefix[] = "bb2_";
const char kPoleBillboardPrefix[] = "bb_";
// Matched against the whole name: "MB_Mill" fits, "Old_MB_Mill" does not.
const char kAnimatedEntities[] = "MB_.*|Rotation_.*";
// The optional group covers both poles: "Arctic_letter" without it and "Antarctic_letter" with it.
const char kLightmapMaterials[] = "Ship.*|Plane.*|PoleStar|A(nta)?rctic_letter.*";
constexpr uint8_t kBuildingsQueue = 56;
// The airplanes' queue lies above the wonders' 56, so they are drawn after them.
constexpr uint8_t kPlanesQueue = 99;
constexpr int kPlaneWarmUpSteps = 200;
constexpr int kShipWarmUpSteps = 100;
constexpr float kShipWarmUpStep = 0.03f;
// The wonders' levels of detail, by the width of their sphere on the screen: every triangle
// from this size up, and fewer and fewer for the wonders of a few dozen pixels or less, which
// is how they mostly show from the flight's heights (a dot a few pixels wide over the globe).
const std::vector<TMeshDetailLevel> kBuildingDetailLevels = {{32.0f, 0.3f}, {12.0f, 0.1f}, {4.0f, 0.03f}};
// The ships' the same way (their wakes keep every triangle: their waves run along them).
const std::vector<TMeshDetailLevel> kShipDetailLevels = kBuildingDetailLevels;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool HasBinormals(Ogre::SubEntity* sub) {
  Ogre::SubMesh* mesh = sub->getSubMesh();
  // A submesh that uses shared vertices has its data on the parent mesh; otherwise it carries its
  // own.
  const Ogre::VertexData* vertices = mesh->useSharedVertices ? mesh->parent->sharedVertexData : mesh->vertexData;
  return vertices != nullptr && vertices->vertexDeclaration->findElementBySemantic(Ogre::VES_BINORMAL, 0) != nullptr;
}

// Takes the light listeners off every node below `root` (and deletes them), so that the
// nodes may be destroyed after the billboards they point to.
void DetachLightListeners(Ogre::Node* root) {
  if (root == nullptr) return;
  std::deque<Ogre::Node*> queue{root};
  while (!queue.empty()) {
    Ogre::Node* node = queue.front();
    queue.pop_front();
    // Listeners of other types fail the cast and stay in place.
    if (auto* listener = dynamic_cast<LightBillboardListener*>(node->getListener())) {
      // Ogre tells a node's listener when the node is destroyed, so the node must forget it before
      // it is deleted.
      node->setListener(nullptr);
      delete listener;
    }
    for (Ogre::Node* child : node->getChildren()) queue.push_back(child);
  }
}

}  // namespace

RirodozLayer::RirodozLayer(const TContext* context)
    : Layer(context, kLayerName),
      m_AnimationStartRadius(std::make_unique<AnimationStartRadius>(context)) {}

RirodozLayer::~RirodozLayer() {
  // The listeners come off the airplanes and ships before those go.
  m_Horizon.reset();
  m_ShipDetail.reset();
  if (m_Planes != nullptr) {
    // The power manager was given the bare pointer, so it has to drop it before the airplanes are
    // deleted.
    if (CPowerManager* power = CPowerManager::getSingletonPtr()) power->RemoveObject(m_Planes);
  }
  m_LightBillboards.Entries.clear();
  m_MaterialSet.clear();
  m_AnimationStartRadius.reset();
  delete m_Ships;
  m_Ships = nullptr;
  delete m_Planes;
  m_Planes = nullptr;
  delete m_Buildings;
  m_Buildings = nullptr;
  // The base destructor destroys the nodes after this class's members are gone. A listener still
  // on a node would then be called with a pointer to the destroyed m_LightBillboards.
  DetachLightListeners(m_RootNode);
}

// With both flags the name is "OrbiquaLightmapBump", with binormals alone "OrbiquaBump", with
// neither "Orbiqua".
std::string RirodozLayer::BuildingTemplate(bool hasLightmapUnit, bool hasBinormals) {
  std::string name = "Orbiqua";
  if (hasLightmapUnit) name += "Lightmap";
  if (hasBinormals) name += "Bump";
  return name;
}

std::string RirodozLayer::AnimationSpeedKey(const std::string& entityName) {
  return "Buildings.AnimationSpeed." + TuningKey(entityName);
}

// Cuts at the last dot: "Ship.01.png" gives "Ship.01_Light.dds". A name without a dot is kept
// whole before the suffix.
std::string RirodozLayer::LightmapNameFor(const std::string& diffuseTexture) {
  const size_t dot = diffuseTexture.rfind('.');
  return (dot == std::string::npos ? diffuseTexture : diffuseTexture.substr(0, dot)) + "_Light.dds";
}

void RirodozLayer::LoadPart(const char* part, const std::function<void()>& load) {
  // What the part had built before the exception stays, and its pointers may be set or null.
  // Exceptions not derived from std::exception pass through.
  try {
    load();
  } catch (const std::exception& e) {
    LogMessage(FormatString("%s: The %s of the layer %s failed to load and are left out: %s", __PRETTY_FUNCTION__,
                            part, m_Name.c_str(), ExceptionText(e).c_str()));
  }
}

// The result is true even when parts failed, so the layer counts as loaded and the remaining parts
// are updated. The order matters: the pole markers skip materials that the buildings put into
// m_MaterialSet, and the light maps come last because they fill units of materials that the
// earlier parts cloned.
bool RirodozLayer::LoadImpl(WorkerThread*) {
  // Each part on its own: damaged airplanes do not take the wonders and the ships with them.
  LoadPart("buildings", [this] { InitBuildings(); });
  LoadPart("airplanes", [this] { InitPlanes(); });
  LoadPart("ships", [this] { InitShips(); });
  LoadPart("pole markers", [this] { InitPoleStars(); });
  LoadPart("light maps", [this] { InitLightmaps(); });
  return true;
}

// Chooses the template from what the pack's own material and mesh offer, so the pass is read
// before the clone takes the name over. A name enters `processed` only after a successful clone; a
// missing pass or a failed clone leaves it open for the next entity.
void RirodozLayer::PrepareBuildingMaterial(Ogre::Entity* entity, size_t subEntity, std::set<std::string>& processed) {
  Ogre::SubEntity* sub = entity->getSubEntity(subEntity);
  const std::string name = sub->getMaterialName();
  if (processed.count(name) != 0) return;
  Ogre::Pass* pass = FirstPass(FindMaterial(name));
  if (pass == nullptr) return;
  const std::string templateName = BuildingTemplate(pass->getTextureUnitState(kLightmapUnit) != nullptr, HasBinormals(sub));
  // The clone takes the pass's settings over, this one too.
  if (name == kFoamMaterial) pass->setDepthWriteEnabled(false);
  if (!CloneMaterial(templateName, name, m_Name)) return;  // tried again by the next user
  // Looked up again, as the name now stands for the clone.
  Ogre::MaterialPtr material = FindMaterial(name);
  AddToObjectEffects(material);
  processed.insert(name);
  if (material) m_MaterialSet.insert(material);
}

void RirodozLayer::InitBuildings() {
  Ogre::SceneManager* scene = m_Context->sceneManager;
  m_SceneLoader->LoadScene(m_BuildingsPack.c_str(), scene);

  delete m_Buildings;
  m_Buildings = new AnimatedEntityManager(scene, m_RootNode, m_Context->tuning, kBuildingsManager, 1);
  m_Buildings->SetOccluderRadius(GlobeOccluderRadius(m_Context->earthSphere.getRadius()));
  const std::regex animated(kAnimatedEntities, std::regex::ECMAScript);

  std::set<std::string> processed;
  for (const auto& entry : m_SceneLoader->NodesByName) {
    const std::string& name = entry.first;
    // The pack's entities bear the names of their nodes. Nodes without one are skipped, since
    // getEntity would throw.
    if (!scene->hasEntity(name)) continue;
    Ogre::Entity* entity = scene->getEntity(name);
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) PrepareBuildingMaterial(entity, i, processed);
    // Entities that do not match are not handed to the manager, but their materials have been
    // prepared all the same.
    if (std::regex_match(name, animated)) m_Buildings->AddEntity(entity);
    if (entity->hasSkeleton()) {
      const std::string key = AnimationSpeedKey(name);
      GetParameter(key, 1.0f);
      // The lambda keeps its own copy of the name and reads m_Buildings when it is called, so it
      // depends neither on the loader's map nor on the manager of this particular load.
      AddParameterLink(key, [this, name](float speed) {
        if (m_Buildings != nullptr) m_Buildings->SetAnimationSpeed(name, speed);
      });
    }
  }

  m_Buildings->SetRenderQueueGroup(kBuildingsQueue);
  m_Buildings->SetLodsEnabled(false);
  m_Buildings->SetDetailLevels(kBuildingDetailLevels);
  m_Buildings->CreateGeometry(kBuildingsBatch, true, true);
  for (const Ogre::MaterialPtr& material : m_Buildings->CollectMaterials()) {
    AddToObjectEffects(material);
    // Materials that the manager reports join those prepared above, so the bump link reaches them
    // too; the set holds each one once.
    m_MaterialSet.insert(material);
  }

  GetParameter("Buildings.BumpFactor", 1.0f);
  // The set is walked at each call, so materials that InitPoleStars adds later are reached by
  // later changes. Blending is set here as well as the bump constant.
  AddParameterLink("Buildings.BumpFactor", [this](float bumpFactor) {
    for (const Ogre::MaterialPtr& material : m_MaterialSet) {
      SetTransparentAlpha(material);
      SetBumpFactor(material, bumpFactor);
    }
  });
}

// Null without a camera, and also when the camera hangs on no node.
Ogre::SceneNode* RirodozLayer::CameraNode() const {
  return m_Context->camera != nullptr ? m_Context->camera->getParentSceneNode() : nullptr;
}

// Walks the airplane's nodes breadth first. Every part is attached to the horizon, but only nodes
// with the light prefix become billboards. Runs through the planeCreated callback, so airplanes
// that the groups make later are prepared as well.
void RirodozLayer::PreparePlaneLights(CPlane* plane) {
  if (plane == nullptr || plane->node == nullptr) return;
  std::deque<Ogre::Node*> queue{plane->node};
  while (!queue.empty()) {
    Ogre::Node* node = queue.front();
    queue.pop_front();
    // The children are queued before the filters below, so that lights under nodes of other names
    // are still found.
    for (Ogre::Node* child : node->getChildren()) queue.push_back(child);
    auto* sceneNode = dynamic_cast<Ogre::SceneNode*>(node);
    // Behind the globe the airplane's parts are left out of the frame.
    if (sceneNode != nullptr && m_Horizon) {
      for (Ogre::MovableObject* object : sceneNode->getAttachedObjects()) m_Horizon->AttachWhole(object);
    }
    if (sceneNode == nullptr || !StartsWith(sceneNode->getName(), kPlaneLightPrefix)) continue;
    // The airplane's own turning must not add to the orientation that points the light at the
    // camera.
    sceneNode->setInheritOrientation(false);
    // A node has room for one listener; one already there is kept.
    if (sceneNode->getListener() == nullptr) sceneNode->setListener(new LightBillboardListener(&m_LightBillboards));
    // Most lights are dark at any time (by day, between flashes): those are not turned.
    m_LightBillboards.Add(sceneNode, CameraNode(), CBillBoard::kPointAtTarget, true);
  }
}

void RirodozLayer::InitPlanes() {
  // As in the destructor, an earlier set of airplanes is taken from the power manager before it is
  // deleted.
  if (m_Planes != nullptr) {
    if (CPowerManager* power = CPowerManager::getSingletonPtr()) power->RemoveObject(m_Planes);
  }
  delete m_Planes;
  if (!m_Horizon) {
    m_Horizon = std::make_unique<CGlobeHorizon>(GlobeOccluderRadius(m_Context->earthSphere.getRadius()));
  }
  m_Planes = new CPlanes(m_Context);
  // The callback goes to the container and to each group before Init, so that airplanes made there
  // already pass through PreparePlaneLights. The horizon has to exist by then too, or their parts
  // would not be attached to it.
  m_Planes->planeCreated = [this](CPlane* plane) { PreparePlaneLights(plane); };
  for (const auto& group : m_Planes->groups) group->planeCreated = m_Planes->planeCreated;
  m_Planes->Init(m_PlanesPack, m_RootNode);

  for (const auto& group : m_Planes->groups) {
    for (const auto& plane : group->airplanes) CPlane::SetRenderQueueGroup(kPlanesQueue, plane->node);
    group->renderQueue = kPlanesQueue;
    if (group->tracesEntity != nullptr) group->tracesEntity->setRenderQueueGroup(kPlanesQueue);
  }
  // Beacons, strobes and glow lights; the copies the groups make later take the switch over.
  for (const auto& group : m_Planes->groups) {
    for (const auto& plane : group->airplanes) plane->lightsEnabled = true;
  }

  // The airplanes are already spread along their flights when the scene first shows.
  for (int step = 0; step < kPlaneWarmUpSteps; ++step) {
    // The groups read a static camera position, so it is written before each round of updates, as
    // in Update.
    if (m_Context->camera != nullptr) CPlane::s_CameraPosition = m_Context->camera->getDerivedPosition();
    for (const auto& group : m_Planes->groups) group->Update();
  }

  // The groups put their airplanes into the object picker themselves and take them out again.
  if (CPowerManager* power = CPowerManager::getSingletonPtr()) power->AddObject(m_Planes);
}

void RirodozLayer::InitShips() {
  m_SceneLoader->LoadScene(m_ShipsPack.c_str(), m_Context->sceneManager);
  delete m_Ships;
  // If the constructor below throws, LoadPart swallows the exception; the pointer must then be
  // null, not left at the deleted object.
  m_Ships = nullptr;
  m_Ships = new CShipControl(m_Context->camera, m_Context->tuning, m_Context->picker);
  m_Ships->ShowShips(true);
  m_Ships->paused = false;
  // Behind the globe the ships and their wakes are left out of the frame.
  if (!m_Horizon) {
    m_Horizon = std::make_unique<CGlobeHorizon>(GlobeOccluderRadius(m_Context->earthSphere.getRadius()));
  }
  // Ships and icebreakers are handled alike, here and in the model list below.
  for (const auto* fleet : {&m_Ships->ships, &m_Ships->icebreakers}) {
    for (const CShipControl::TShip& ship : *fleet) {
      for (Ogre::Entity* entity : ship.entities) m_Horizon->AttachWhole(entity);
      if (ship.waves != nullptr) m_Horizon->AttachWhole(ship.waves);
    }
  }
  // 100 steps of 0.03 move the ships on by 3 units of their time before the first frame.
  for (int step = 0; step < kShipWarmUpSteps; ++step) m_Ships->Update(kShipWarmUpStep);
  // Each model once, reduced beside the loading and the first frames.
  std::set<Ogre::Mesh*> seen;
  std::vector<Ogre::MeshPtr> models;
  for (const auto* fleet : {&m_Ships->ships, &m_Ships->icebreakers}) {
    for (const CShipControl::TShip& ship : *fleet) {
      for (Ogre::Entity* entity : ship.entities) {
        // Insertion succeeds once per mesh address, so ten ships sharing one mesh add a single
        // model.
        if (seen.insert(entity->getMesh().get()).second) models.push_back(entity->getMesh());
      }
    }
  }
  // The work is kept in the member until FinishDetail finds it done and releases it.
  m_ShipDetail = std::make_unique<CMeshDetailWork>(models, kShipDetailLevels);

  // These clones are the templates that the loop below asks for by name, so they have to be made
  // first.
  CloneMaterial("ShipFoam", "ShipWavesMaterial", "General");
  ForEachMaterialMatching("ShipWavesMaterial", "", "UV1.*", "");
  CloneMaterial("OrbiquaLightmap", "ShipsMaterial", "General");

  for (const Ogre::MaterialPtr& used : m_Ships->CollectMaterials()) {
    const std::string name = used->getName();
    // A name with "Waves" in it takes the waves template and other names the ships' template,
    // except "Ships02", which the next line sends to "Orbiqua".
    std::string templateName = name.find("Waves") != std::string::npos ? "ShipWavesMaterial" : "ShipsMaterial";
    if (name == "Ships02") templateName = "Orbiqua";
    // A failed clone leaves the material as loaded, without the blending and the effects.
    if (!CloneMaterial(templateName, name, m_Name)) continue;
    Ogre::MaterialPtr material = FindMaterial(name);
    SetTransparentAlpha(material);
    AddToObjectEffects(material);
  }
}

void RirodozLayer::InitPoleStars() {
  // A loader of its own keeps NodesByName to the nodes of this pack; the layer's loader has
  // already loaded the wonders and the ships.
  CSceneLoader loader;
  loader.RootNode = m_RootNode;
  loader.ResourceGroup = m_Name;
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists(m_Name)) groups.createResourceGroup(m_Name, true);
  Ogre::SceneManager* scene = m_Context->sceneManager;
  loader.LoadScene(m_PoleStarsPack.c_str(), scene);

  for (const auto& entry : loader.NodesByName) {
    const std::string& name = entry.first;
    if (!scene->hasEntity(name)) continue;
    Ogre::Entity* entity = scene->getEntity(name);
    if (StartsWith(name, kPoleBillboardPrefix)) {
      // These turn about Z, while the airplanes' lights point at their target. Both kinds share
      // one list, so Update serves them together.
      m_LightBillboards.Add(entity->getParentSceneNode(), CameraNode(), CBillBoard::kTurnAboutZ);
    }
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
      const std::string material = entity->getSubEntity(i)->getMaterialName();
      const Ogre::MaterialPtr existing = FindMaterial(material);
      // A material in the set was prepared by the buildings or by an earlier marker; cloning again
      // would replace that work.
      if (existing && m_MaterialSet.count(existing) != 0) continue;
      if (!CloneMaterial("OrbiquaLightmap", material, m_Name)) continue;
      Ogre::MaterialPtr clone = FindMaterial(material);
      AddToObjectEffects(clone);
      SetTransparentAlpha(clone);
      if (clone) m_MaterialSet.insert(clone);
    }
  }
}

// Fills the light map unit from the diffuse texture's name: "Ship01.png" leads to
// "Ship01_Light.dds". Materials lacking either unit are passed over.
void RirodozLayer::InitLightmaps() {
  for (const Ogre::MaterialPtr& material : FindMaterials(kLightmapMaterials)) {
    Ogre::Pass* pass = FirstPass(material);
    if (pass == nullptr) continue;
    Ogre::TextureUnitState* diffuse = pass->getTextureUnitState(kDiffuseUnit);
    Ogre::TextureUnitState* lightmap = pass->getTextureUnitState(kLightmapUnit);
    if (diffuse == nullptr || lightmap == nullptr) continue;
    const std::string& own = lightmap->getTextureName();
    // Only an empty unit or the placeholder is filled; a light map already set stays.
    if (!own.empty() && own != kNoLightmap) continue;
    std::string resolved;
    // When the texture cannot be loaded, the unit keeps what it had.
    if (m_SceneLoader->LoadTexture(LightmapNameFor(diffuse->getTextureName()), resolved)) {
      lightmap->setTextureName(resolved);
    }
  }
}

// True when no detail work is left. There is no early return: each part is asked even if an
// earlier one is unfinished, so all of them advance in one call. Absent parts count as done.
bool RirodozLayer::FinishDetail(bool wait) {
  bool done = true;
  if (m_ShipDetail) {
    if (m_ShipDetail->Finish(wait)) {
      m_ShipDetail.reset();
    } else {
      done = false;
    }
  }
  if (m_Planes != nullptr && !m_Planes->FinishDetail(wait)) done = false;
  if (m_Buildings != nullptr && !m_Buildings->FinishDetail(wait)) done = false;
  return done;
}

void RirodozLayer::Update() {
  CPowerManager* power = CPowerManager::getSingletonPtr();
  // Without a power manager the scene counts as active.
  const bool animating = power == nullptr || power->Active;

  // Does not wait, so a frame takes up whatever detail is ready and leaves the rest for later
  // frames.
  FinishDetail(false);
  if (m_Ships != nullptr && animating) {
    m_Ships->ShowShips(true);
    m_Ships->paused = false;
    const float speed = m_Context->sceneClock != nullptr ? m_Context->sceneClock->Speed : 1.0f;
    const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
    // A clock speed of 10 and a delta of 0.016 move the ships by 0.16. Without a clock the speed
    // is 1; without a timer the step is 0 and they stand still.
    m_Ships->Update(speed * (timer != nullptr ? timer->Delta : 0.0f));
  }

  if (m_Planes != nullptr) {
    const float fade = m_Planes->FadeFactor(ClampedViewScale());
    for (const auto& group : m_Planes->groups) {
      group->enabled = true;
      if (group->tracesEntity != nullptr) group->tracesEntity->setVisible(true);
      // One fade, derived from the view scale, applies to every group and is set before the groups
      // update.
      group->SetBaseAlpha(fade);
    }
    if (m_Context->camera != nullptr) CPlane::s_CameraPosition = m_Context->camera->getDerivedPosition();
    for (const auto& group : m_Planes->groups) {
      group->Update();
      // Unlike the ships, the airplanes go on being updated while the scene is inactive. The flag
      // is set after Update, so the group's update sees a change in the next frame.
      group->stopping = !animating;
    }
  }

  Ogre::SceneNode* cameraNode = CameraNode();
  // The camera's node may have been null at loading or may have changed since, so the target is
  // renewed each frame.
  for (TBillBoardEntry& entry : m_LightBillboards.Entries) entry.Target = cameraNode;
  // Comes after the groups' updates, so the lights turn from where the airplanes are now.
  m_LightBillboards.Update();

  if (m_Buildings != nullptr && m_AnimationStartRadius) {
    m_AnimationStartRadius->Drive(*m_Buildings, m_Context->camera, ClampedViewScale());
  }
}
