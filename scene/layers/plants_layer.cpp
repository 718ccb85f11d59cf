/*
 * Loads the tree pack, sorts its entities into three managers and has each manager merge its share
 * into batches. LoadImpl creates the managers, loads the pack, gives the materials their templates
 * while handing the entities over, and only then builds the geometry and treats the resulting
 * materials. Update passes the camera and one common scale to the managers each frame. The
 * managers belong to this layer and are replaced when LoadImpl runs again.
 */
#include "scene/layers/plants_layer.h"

#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/utilities/engine_utilities.h"
#include "scene/entities/earth_entities_manager.h"
#include "scene/entities/trees_entity_manager.h"
#include "services/context/context.h"
#include "services/log/log_line.h"
#include "sky/occlusion/globe_horizon.h"

#include <OgreEntity.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

namespace {

const char kTrunkTemplate[] = "TreeTrunk";
const char kCrownTemplate[] = "TreeCrown";
const char kLeavesPrefix[] = "Trees_leaves";
const char kBranchesPrefix[] = "Trees_branches";
// Ogre draws lower queue numbers first, so the branches (57) come before the leaves and trunks
// (58).
constexpr uint8_t kLeavesQueue = 58;
constexpr uint8_t kBranchesQueue = 57;
constexpr uint8_t kTrunksQueue = 58;

// LoadImpl reads the material of subentity 0 alone, so an entity with several, or with none, is
// logged and left out.
bool HasOneSubEntity(const Ogre::Entity* entity, const std::string& name) {
  if (entity->getNumSubEntities() == 1) return true;
  LogMessage(FormatString("Warning: skipping %s (has %u subentities).", name.c_str(),
                          static_cast<unsigned>(entity->getNumSubEntities())));
  return false;
}

}  // namespace

PlantsLayer::PlantsLayer(const TContext* context) : Layer(context, "PlantWorld") {}

PlantsLayer::~PlantsLayer() {
  // This runs before the base destructor, so the managers go while the root node they were given
  // still exists.
  delete m_Trunks;
  m_Trunks = nullptr;
  delete m_Branches;
  m_Branches = nullptr;
  delete m_Leaves;
  m_Leaves = nullptr;
}

bool PlantsLayer::IsLeavesMaterial(const std::string& materialName) {
  return materialName.find("_alpha") != std::string::npos;
}

int PlantsLayer::ChildPart(const std::string& entityName) {
  // Searching backwards from position 0 tests the start only: "Trees_leaves12" gives 1,
  // "Old_Trees_leaves" gives 0.
  if (entityName.rfind(kLeavesPrefix, 0) == 0) return 1;
  if (entityName.rfind(kBranchesPrefix, 0) == 0) return 2;
  return 0;
}

void PlantsLayer::PrepareMaterial(const std::string& material, const char* templateName,
                                  std::set<std::string>& handled) {
  // The first template asked for wins: a material met again under the other template keeps the one
  // it has.
  if (!handled.insert(material).second) return;
  CloneMaterial(templateName, material, m_Name);
}

bool PlantsLayer::LoadImpl(WorkerThread*) {
  Ogre::SceneManager* scene = m_Context->sceneManager;
  delete m_Leaves;
  delete m_Branches;
  delete m_Trunks;
  m_Leaves = new TreesEntityManager(scene, m_RootNode, m_Context->tuning, "Trees", 3);
  m_Branches = new TreesEntityManager(scene, m_RootNode, m_Context->tuning, "Trees", 3);
  m_Trunks = new EarthEntitiesManager(scene, m_RootNode, m_Context->tuning, "Trunks", 1);
  // The casts give the list one element type, as the leaves and branches are of a derived class.
  for (EarthEntitiesManager* manager : {static_cast<EarthEntitiesManager*>(m_Leaves),
                                        static_cast<EarthEntitiesManager*>(m_Branches), m_Trunks}) {
    manager->SetOccluderRadius(GlobeOccluderRadius(m_Context->earthSphere.getRadius()));
  }
  // The batches read each tree's buffers once, from the card's copy, and the trees go right
  // after: copies in memory would only double the pack's vertices while the batches grow.
  // The trees of a kind are one model in many places: they share its mesh until batched.
  m_SceneLoader->ShadowBuffers = false;
  m_SceneLoader->ShareIdenticalMeshes = true;
  m_SceneLoader->LoadScene(m_Pack.c_str(), scene);

  std::set<std::string> handled;
  for (Ogre::SceneNode* tree : FindSceneNodes("MTRS_.*", m_RootNode, scene)) {
    const std::string& name = tree->getName();
    // getEntity throws for an unknown name. A node without an entity of its own name is passed
    // over together with its children.
    if (!scene->hasEntity(name)) continue;
    Ogre::Entity* trunk = scene->getEntity(name);
    // A trunk that fails the check takes its leaves and branches with it, because this leaves the
    // whole tree.
    if (!HasOneSubEntity(trunk, name)) continue;
    const std::string material = trunk->getSubEntity(0)->getMaterialName();
    // A tree with an "_alpha" material takes the trunk template too, although its entity goes to
    // the leaves below.
    PrepareMaterial(material, kTrunkTemplate, handled);
    if (IsLeavesMaterial(material)) {
      m_Leaves->AddEntity(trunk);
    } else {
      m_Trunks->AddEntity(trunk);
    }
    // Direct children alone are searched; entities deeper down stay as the pack made them.
    for (Ogre::Node* child : tree->getChildren()) {
      auto* node = dynamic_cast<Ogre::SceneNode*>(child);
      if (node == nullptr) continue;
      for (Ogre::MovableObject* object : node->getAttachedObjects()) {
        auto* entity = dynamic_cast<Ogre::Entity*>(object);
        if (entity == nullptr) continue;
        if (!HasOneSubEntity(entity, entity->getName())) continue;
        const int part = ChildPart(entity->getName());
        if (part == 0) continue;
        PrepareMaterial(entity->getSubEntity(0)->getMaterialName(), kCrownTemplate, handled);
        (part == 1 ? m_Leaves : m_Branches)->AddEntity(entity);
      }
    }
  }

  const struct {
    EarthEntitiesManager* Manager;
    uint8_t Queue;
    const char* Batch;
  } managers[] = {
      {m_Leaves, kLeavesQueue, "Trees_leaves_EEM_"},
      {m_Branches, kBranchesQueue, "Trees_braches_EEM_"},
      {m_Trunks, kTrunksQueue, "Trees_trunks_EEM_"},
  };
  for (const auto& m : managers) {
    m.Manager->SetRenderQueueGroup(m.Queue);
    m.Manager->SetLodsEnabled(true);
    m.Manager->CreateGeometry(m.Batch, true, false);
  }
  // The materials are collected in a second pass, once the three managers have built their
  // batches.
  for (const auto& m : managers) {
    for (const Ogre::MaterialPtr& material : m.Manager->CollectMaterials()) {
      SetTransparentAlpha(material);
      AddToObjectEffects(material);
    }
  }

  GetParameter("Plants.BumpFactor", 1.0f);
  // The bump factor concerns the trunks alone. The materials are collected anew at each change, so
  // the link holds no material itself and follows a manager replaced by a later load.
  AddParameterLink("Plants.BumpFactor", [this](float bumpFactor) {
    if (m_Trunks == nullptr) return;
    for (const Ogre::MaterialPtr& material : m_Trunks->CollectMaterials()) SetBumpFactor(material, bumpFactor);
  });
  return true;
}

void PlantsLayer::Update() {
  // One scale serves the three managers, so that the parts of a tree are judged alike.
  const float scale = ClampedViewScale();
  for (EarthEntitiesManager* manager : {static_cast<EarthEntitiesManager*>(m_Leaves),
                                        static_cast<EarthEntitiesManager*>(m_Branches), m_Trunks}) {
    // The managers are null until LoadImpl has run.
    if (manager != nullptr) manager->Update(m_Context->camera, scale);
  }
}
