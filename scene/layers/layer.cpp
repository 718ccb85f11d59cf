/*
 * Sets up and tears down what the content layers share, and gives them helpers for their
 * materials. The constructor makes the node first, since the scene loader is pointed at it, and
 * then the resource group. Load calls the derived LoadImpl, and its result decides the loaded
 * flag. The helpers work on a material's first pass or hand the material to the context's effects;
 * a material without a usable pass is left as it is.
 */
#include "scene/layers/layer.h"

#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "engine/utilities/engine_utilities.h"
#include "services/log/log_line.h"
#include "sky/effects/height_params_effect.h"
#include "sky/effects/lighting_effect.h"
#include "sky/effects/named_constant.h"
#include "sky/effects/surface_smoothing_effect.h"
#include "sky/scale/scale_controller.h"
#include "sky/scattering/scattering_effect.h"

#include <OgrePass.h>

#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <exception>
#include <functional>

namespace {
// Images at least this wide lose their top level when the shrink option is on.
constexpr uint32_t kShrinkThreshold = 2048;
}  // namespace

Layer::Layer(const TContext* context, const std::string& name)
    : CTuningControlListener(context->tuning), m_Context(context), m_Name(name) {
  // Ogre refuses a second node of the same name, so the counter keeps the layers' roots apart.
  const std::string nodeName = FormatString("RootNode%i", NextUniqueNameNumber());
  m_RootNode = context->sceneManager->createSceneNode(nodeName);
  context->sceneManager->getRootSceneNode()->addChild(m_RootNode);

  m_SceneLoader = new CSceneLoader();
  m_SceneLoader->RootNode = m_RootNode;
  m_SceneLoader->ResourceGroup = m_Name;

  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // Creating a group that exists throws, hence the check first.
  if (!groups.resourceGroupExists(m_Name)) groups.createResourceGroup(m_Name, true);

  // Every layer writes the same two settings; they are in place before any pack loads.
  if (ManualTextureLoader* textures = ManualTextureLoader::getSingletonPtr()) {
    textures->ShrinkEnabled = context->shrinkTextures;
    textures->ShrinkThreshold = kShrinkThreshold;
  }
}

Layer::~Layer() {
  // The loader's Meshes list holds shared pointers; deleting it first drops them before the group
  // goes.
  delete m_SceneLoader;
  m_SceneLoader = nullptr;
  DestroySceneNode(m_RootNode);
  m_RootNode = nullptr;
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  if (groups != nullptr && groups->resourceGroupExists(m_Name)) {
    // An exception leaving a destructor would end the program, so it is logged here.
    try {
      groups->destroyResourceGroup(m_Name);
    } catch (const std::exception& e) {
      LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.what()));
    }
  }
  m_Name.clear();
}

void Layer::Load() {
  const std::function<void(WorkerThread*)> load = [this](WorkerThread* worker) {
    // A LoadImpl that returns false leaves the flag as it was.
    if (LoadImpl(worker)) m_bLoaded = true;
  };
  load(nullptr);
  ReleaseUnusedMeshes();
}

void Layer::ReleaseUnusedMeshes() {
  if (m_SceneLoader == nullptr) return;
  // A count of 1 means that this list is the last owner, so removing the entry frees the mesh.
  m_SceneLoader->Meshes.remove_if([](const Ogre::MeshPtr& mesh) { return mesh.use_count() == 1; });
}

void Layer::AddToObjectEffects(const Ogre::MaterialPtr& material) const {
  if (!material) return;
  if (m_Context->lighting) m_Context->lighting->AddMaterial(material);
  if (m_Context->scattering) m_Context->scattering->AddMaterial(material);
  if (m_Context->heightParams) m_Context->heightParams->AddMaterial(material);
  if (m_Context->surfaceSmoothing) m_Context->surfaceSmoothing->AddMaterial(material);
}

float Layer::ClampedViewScale() const {
  const ScaleController* scale = m_Context->scaleController;
  if (scale == nullptr) return 0.0f;
  // With bounds 1 and 5, a scale of 0.2 gives 1 and a scale of 9 gives 5.
  return std::min(std::max(scale->Scale, scale->LowerBound), scale->UpperBound);
}

void Layer::SetBumpFactor(const Ogre::MaterialPtr& material, float bumpFactor) {
  Ogre::Pass* pass = FirstPass(material);
  if (pass != nullptr && pass->hasFragmentProgram()) {
    // A factor of 2 writes 0.5; zero and negative factors count as 0.0001 and write 10000, which
    // avoids a division by zero.
    SetNamedConstantIfExists(pass->getFragmentProgramParameters(), "bumpFactor", 1.0f / std::max(bumpFactor, 0.0001f));
  }
}

void Layer::SetTransparentAlpha(const Ogre::MaterialPtr& material) {
  if (Ogre::Pass* pass = FirstPass(material)) pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
}
