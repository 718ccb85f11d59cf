/*
 * Loads packs of small entities and turns them into batched, partly animated scenery. A subclass
 * constructor fixes the render queue, the manager's name and the pick pattern; its LoadImpl then
 * loads the packs and calls the base LoadImpl, which works from the nodes the scene loader has
 * gathered. The base gives the materials their templates, has the manager build its geometry, and
 * only then separates the static and skinned entities' materials. Once a manager exists, Update
 * drives it.
 */
#include "scene/layers/animals_layer.h"

#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/unique_names.h"
#include "engine/utilities/exception_text.h"
#include "scene/entities/animated_entity_manager.h"
#include "scene/layers/animation_start_radius.h"
#include "services/context/context.h"
#include "services/log/log_line.h"
#include "sky/occlusion/globe_horizon.h"

#include <OgreEntity.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <exception>

namespace {

const char kSkinningTemplate[] = "OrbiquaLightmapBump_Skinning";

}  // namespace

AnimalsBaseLayer::AnimalsBaseLayer(const TContext* context, const std::string& name)
    : Layer(context, name),
      m_AnimationStartRadius(std::make_unique<AnimationStartRadius>(context)) {}

// The manager is owned through a plain pointer and goes here, while the base class still holds the
// layer's node.
AnimalsBaseLayer::~AnimalsBaseLayer() {
  m_AnimationStartRadius.reset();
  m_PickObjects.clear();
  delete m_Manager;
  m_Manager = nullptr;
}

std::string AnimalsBaseLayer::EntityTemplate(bool hasBumpUnit) {
  return hasBumpUnit ? "OrbiquaLightmapBump" : "OrbiquaLightmap";
}

void AnimalsBaseLayer::LoadPack(const std::string& pack) {
  // A damaged pack leaves its own entities out; the layer's other packs still show.
  // The batches and the picker read the entities' buffers once, from the card's copy, and
  // every skinned entity gets the skinning look, which skins on the card: no copies in memory.
  m_SceneLoader->ShadowBuffers = false;
  m_SceneLoader->SkinnedOnTheCard = true;
  // Exceptions derived from std::exception end here and LoadImpl still returns true, so a load can
  // succeed with no entities at all.
  try {
    m_SceneLoader->LoadScene(pack.c_str(), m_Context->sceneManager);
  } catch (const std::exception& e) {
    LogMessage(FormatString("%s: %s of the layer %s is left out: %s", __PRETTY_FUNCTION__, pack.c_str(),
                            m_Name.c_str(), ExceptionText(e).c_str()));
  }
}

bool AnimalsBaseLayer::LoadImpl(WorkerThread*) {
  Ogre::SceneManager* scene = m_Context->sceneManager;
  // On a second load the old manager goes first, since the new one takes the same name and root
  // node.
  delete m_Manager;
  m_Manager = new AnimatedEntityManager(scene, m_RootNode, m_Context->tuning, m_ManagerName, 1);
  m_Manager->SetOccluderRadius(GlobeOccluderRadius(m_Context->earthSphere.getRadius()));

  // The entities of the packs, in name order; the first sub-entity's material sorts them.
  std::vector<Ogre::Entity*> entities;
  for (const auto& entry : m_SceneLoader->NodesByName) {
    // getEntity throws for an unknown name, so nodes without an entity of the same name are passed
    // over.
    if (scene->hasEntity(entry.first)) entities.push_back(scene->getEntity(entry.first));
  }
  std::set<std::string> skinned;
  std::map<std::string, std::vector<Ogre::Entity*>> statics;
  bool anySkeleton = false;
  for (Ogre::Entity* entity : entities) {
    if (entity->getNumSubEntities() > 1) {
      LogMessage(FormatString("Warning: Entity %s has %lu subentities.", entity->getName().c_str(),
                              static_cast<unsigned long>(entity->getNumSubEntities())));
    }
    // Such an entity has no material to sort by, but the loop below still hands it to the manager.
    if (entity->getNumSubEntities() == 0) continue;
    const std::string material = entity->getSubEntity(0)->getMaterialName();
    if (entity->hasSkeleton()) {
      skinned.insert(material);
      anySkeleton = true;
    } else {
      statics[material].push_back(entity);
    }
  }
  // Without a single skeleton no static copies are made below: the static entities keep the
  // materials that the effects drive.
  if (!anySkeleton) {
    skinned.clear();
    statics.clear();
  }
  // Brings the derived transforms below the root up to date before the manager receives the
  // entities.
  m_RootNode->_update(true, true);

  for (Ogre::Entity* entity : entities) {
    entity->setRenderQueueGroup(m_RenderQueue);
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
      const std::string material = entity->getSubEntity(i)->getMaterialName();
      // The pack's own material must be examined before the clone takes over its name. Without a
      // pass or a "Bump" unit the plain template is chosen.
      Ogre::Pass* pass = FirstPass(FindMaterial(material));
      const bool bump = pass != nullptr && pass->getTextureUnitState("Bump") != nullptr;
      CloneMaterial(EntityTemplate(bump), material, m_Name);
    }
    m_Manager->AddEntity(entity);
  }

  m_Manager->SetRenderQueueGroup(m_RenderQueue);
  m_Manager->SetLodsEnabled(false);
  m_Manager->CreateGeometry(m_ManagerName + "_EEM_", false, false);
  for (const Ogre::MaterialPtr& material : m_Manager->CollectMaterials()) {
    AddToObjectEffects(material);
    SetTransparentAlpha(material);
  }

  // Static entities that share a material share one new copy of it, which no effect drives.
  for (const auto& [material, users] : statics) {
    const std::string copy = material + std::to_string(NextUniqueNameNumber());
    // If the copy fails, these entities keep the shared material. Only sub-entity 0 is switched,
    // the one whose material sorted them.
    if (!CloneMaterial(material, copy, m_Name)) continue;
    for (Ogre::Entity* entity : users) {
      entity->getSubEntity(0)->setMaterialName(copy, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    }
  }
  // This must follow the static copies: where a static and a skinned entity share a material name,
  // the static copy is taken before the skinning template replaces the original. The effects
  // receive the new clone, not the one it replaces.
  for (const std::string& material : skinned) {
    if (!CloneMaterial(kSkinningTemplate, material, m_Name)) continue;
    const Ogre::MaterialPtr clone = FindMaterial(material);
    AddToObjectEffects(clone);
    SetTransparentAlpha(clone);
  }

  const std::string bumpKey = m_ManagerName + ".BumpFactor";
  GetParameter(bumpKey, 1.0f);
  // The skinned names are captured by value and looked up at each change, while the manager is
  // read through the layer, so a reload's new manager is found. The set keeps a material that is
  // both batched and skinned from being written twice.
  AddParameterLink(bumpKey, [this, skinned](float bumpFactor) {
    std::set<Ogre::MaterialPtr> materials = m_Manager != nullptr ? m_Manager->CollectMaterials()
                                                                 : std::set<Ogre::MaterialPtr>();
    for (const std::string& name : skinned) {
      if (Ogre::MaterialPtr material = FindMaterial(name)) materials.insert(material);
    }
    for (const Ogre::MaterialPtr& material : materials) SetBumpFactor(material, bumpFactor);
  });

  if (m_Context->picker != nullptr) m_PickObjects = m_Context->picker->PrepareObjects(m_PickFilter, scene, true);
  return true;
}

void AnimalsBaseLayer::Update() {
  if (m_Manager != nullptr && m_AnimationStartRadius) {
    m_AnimationStartRadius->Drive(*m_Manager, m_Context->camera, ClampedViewScale());
  }
}

AnimalsLayer::AnimalsLayer(const TContext* context) : AnimalsBaseLayer(context, "AnimalWorld") {
  m_RenderQueue = 56;
  m_ManagerName = "Animals";
  // The ".+" asks for at least one character after a prefix: "HA_1" fits, a bare "HA_" does not.
  m_PickFilter = "HA_.+|HPLT_.+|HCRL_.+";
}

bool AnimalsLayer::LoadImpl(WorkerThread* worker) {
  // The packs must be loaded before the base runs, because it collects its entities only once.
  for (const std::string& pack : m_Packs) LoadPack(pack);
  return AnimalsBaseLayer::LoadImpl(worker);
}

HumansLayer::HumansLayer(const TContext* context) : AnimalsBaseLayer(context, "HumanWorld") {
  m_RenderQueue = 56;
  m_ManagerName = "People";
  m_PickFilter = "HPPL_.*";
}

bool HumansLayer::LoadImpl(WorkerThread* worker) {
  for (const std::string& pack : m_Packs) LoadPack(pack);
  return AnimalsBaseLayer::LoadImpl(worker);
}
