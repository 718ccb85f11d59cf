#include "sky/stars/starry_sky.h"

#include "engine/lines/line_renderable.h"
#include "engine/materials/material_utilities.h"
#include "services/context/context.h"
#include "services/log/log_line.h"
#include "services/files/tfile.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/stars/constellation.h"
#include "sky/stars/sky_geometry.h"
#include "sky/stars/space_sphere_part.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <limits>

namespace {

const float kMoonSizeDefault = 1.0f;
const Ogre::Vector3 kSkyModeDefault(9.0f, 7.0f, 42.0f);

// Gives the entity's first sub-entity a fresh copy of the "Space" template under its own
// material name and makes it a background: replacing what is behind, no depth.
void MakeSpaceMaterial(Ogre::Entity* entity) {
  if (entity->getNumSubEntities() == 0) return;
  const std::string name = entity->getSubEntity(0)->getMaterialName();
  if (!CloneMaterial("Space", name, "General")) {
    LogMessage(FormatString("%s: the material Space is missing; %s keeps its own.", __PRETTY_FUNCTION__, name.c_str()));
  }
  entity->getSubEntity(0)->setMaterialName(name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  if (Ogre::Pass* pass = FirstPass(entity)) {
    pass->setSceneBlending(Ogre::SBT_REPLACE);
    pass->setDepthWriteEnabled(false);
    pass->setDepthCheckEnabled(false);
  }
  entity->setRenderQueueGroup(40);
}

}  // namespace

CStarrySky::CStarrySky(const TContext* context, Ogre::SceneNode* parent)
    : CTuningControlListener(context ? context->tuning : nullptr),
      m_Context(context),
      m_Parent(parent),
      m_MoonSize(context ? context->scaleController : nullptr, context ? context->tuning : nullptr,
                 "StarrySky.Planets.Moon", {"Size"}, &kMoonSizeDefault),
      m_SkyMode(context ? context->scaleController : nullptr, context ? context->tuning : nullptr,
                "StarrySky.Stars.StarrySkyMode", {"MinVisibleMagnitude", "MinVisibleScale", "MaxVisibleScale"},
                &kSkyModeDefault) {}

CStarrySky::~CStarrySky() {
  // The spheres stay with the scene, with their own indices.
  m_SpaceParts.clear();
  ClearAllParameterLinks();
  DestroyGeometry();
  Ogre::SceneManager* scene = m_SkyNode ? m_SkyNode->getCreator() : nullptr;
  if (scene != nullptr) {
    scene->destroySceneNode(m_SkyNode);
    if (m_SpaceNode != nullptr) scene->destroySceneNode(m_SpaceNode);
  }
}

void CStarrySky::DestroyGeometry() {
  m_bConstellationsInitialised = false;
  UpdateSpaceVisibility();
  m_Constellations.clear();
  DestroyMovables(m_StarEntities);
  m_StarSelections.clear();
  DestroyConstellationStars();
  DestroyConstellationLines();
  if (m_Boundaries != nullptr) {
    m_Boundaries->detachFromParent();
    delete m_Boundaries;
    m_Boundaries = nullptr;
  }
}

void CStarrySky::InitStars() {
  LoadStars();
  if (m_Parent != nullptr) {
    m_SkyNode = m_Parent->createChildSceneNode("StarrySky_node");
    m_SpaceNode = m_Parent->createChildSceneNode("Space_node");
  }
  CreateSpace();
  AddToTuning();
  m_bStarsInitialised = true;
}

void CStarrySky::LoadStars() {
  // The stars keep what they read of their records: the file goes when it is read.
  const TFile file("stars.bin", true);
  m_Stars = ReadStarCatalogue(file.Data, static_cast<std::size_t>(file.Size));
  m_BrightestStar = BrightestMagnitude(m_Stars, std::numeric_limits<float>::infinity());
  const std::size_t spare = static_cast<std::size_t>(file.Size % kStarRecordBytes);
  if (spare != 0) {
    LogMessage(FormatString("%s: stars.bin ends with %zu bytes that fill no record; they are ignored.",
                            __PRETTY_FUNCTION__, spare));
  }
}

void CStarrySky::CreateSpace() {
  Ogre::SceneManager* scene = m_Context ? m_Context->sceneManager : nullptr;
  if (scene == nullptr || m_SpaceNode == nullptr) return;
  for (const char* name : pack::kSpaceSpheres) {
    if (!scene->hasEntity(name)) {
      LogMessage(FormatString("%s: the scene has no %s; the sky goes without it.", __PRETTY_FUNCTION__, name));
      continue;
    }
    Ogre::Entity* entity = scene->getEntity(name);
    if (Ogre::SceneNode* old = entity->getParentSceneNode()) {
      old->detachAllObjects();
      scene->destroySceneNode(old);
    } else if (entity->isAttached()) {
      entity->detachFromParent();
    }
    m_SpaceNode->attachObject(entity);
    MakeSpaceMaterial(entity);
    // The spheres are parts of the sky, drawn on the far plane wherever the camera stands:
    // never culled, although the camera may stand outside a part's own bounds.
    entity->getMesh()->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, true);
    entity->setVisible(true);
    m_SpaceEntities.push_back(entity);
    m_SpaceParts.push_back(std::make_unique<CSpaceSpherePart>(entity, entity->getRenderQueueGroup()));
    m_SpaceParts.back()->SetDrawWhole(m_bWholeSky);
  }
  if (scene->hasEntity(pack::kLowSpaceSphere)) {
    m_LowSpaceEntity = scene->getEntity(pack::kLowSpaceSphere);
    MakeSpaceMaterial(m_LowSpaceEntity);
    const float extent = m_LowSpaceEntity->getMesh()->getBounds().getMaximum().x;
    Ogre::SceneNode* node = m_LowSpaceEntity->getParentSceneNode();
    // Set, not multiplied: a sky built again over the same scene leaves the size as it is.
    if (node != nullptr && extent > 0.0f) node->setScale(Ogre::Vector3(kSkyRadius / extent));
  }
  UpdateSpaceVisibility();
  m_SpaceNode->setScale(600000.0f, 600000.0f, 600000.0f);
}

void CStarrySky::UpdateSpaceVisibility() {
  if (m_LowSpaceEntity != nullptr) m_LowSpaceEntity->setVisible(false);
  for (Ogre::Entity* entity : m_SpaceEntities) entity->setVisible(true);
}

void CStarrySky::DrawBehindGlobe(bool whole) {
  m_bWholeSky = whole;
  for (const std::unique_ptr<CSpaceSpherePart>& part : m_SpaceParts) part->SetDrawWhole(whole);
  for (const std::unique_ptr<CStarSelection>& selection : m_StarSelections) selection->LeaveOutBehindGlobe = !whole;
}

void CStarrySky::DestroyMovable(Ogre::Entity* entity) {
  if (entity == nullptr) return;
  if (entity->isAttached()) entity->detachFromParent();
  const Ogre::MeshPtr mesh = entity->getMesh();
  entity->_getManager()->destroyEntity(entity);
  if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
}

void CStarrySky::DestroyConstellationStars() {
  for (Ogre::Entity*& entity : m_ConstellationStars) {
    if (entity == nullptr) continue;
    // Each set's stars draw with a copy of the template made for them alone.
    const Ogre::MaterialPtr material = entity->getNumSubEntities() ? entity->getSubEntity(0)->getMaterial() : nullptr;
    DestroyMovable(entity);
    entity = nullptr;
    if (material && material->getName() != "StarrySkyBB") Ogre::MaterialManager::getSingleton().remove(material);
  }
}

void CStarrySky::DestroyMovables(std::vector<Ogre::Entity*>& list) {
  for (Ogre::Entity* entity : list) DestroyMovable(entity);
  list.clear();
}

void CStarrySky::SetFigureMode(int mode) {
  m_FigureMode = mode;
  UpdateConstellationVisibility();
}

void CStarrySky::SetBoundariesShown(bool shown) {
  m_bBoundariesShown = shown;
  UpdateConstellationVisibility();
}

void CStarrySky::UpdateConstellationVisibility() {
  for (int set = 1; set <= 2; ++set) {
    if (Ogre::Entity* stars = m_ConstellationStars[set - 1]) {
      stars->setVisible(m_bConstellationStarsShown && m_FigureMode == set);
    }
    if (CLineRenderable* lines = m_ConstellationLines[set - 1]) lines->setVisible(m_FigureMode == set);
  }
  if (m_Boundaries != nullptr) m_Boundaries->setVisible(m_bBoundariesShown);
}
