// Layer creation of the scene root: the content layers in their fixed order, loaded on the
// render thread, all before the first frame (CreateLayers) or the globe's before it and the
// others one a frame after it, the sky's first (CreateLayersForFirstFrame); and the
// per-frame update of the loaded layers.
//
// Nothing loads on a worker thread: the engine's GL render system makes textures and
// buffers only on the thread of its context, and a pack is read, parsed and built in one
// call of the scene loader.
#include "scene/root/earth.h"

#include "engine/scene_pack/scene_loader.h"
#include "engine/utilities/exception_text.h"
#include "platform/memory.h"
#include "scene/layers/core_layer.h"
#include "scene/layers/animals_layer.h"
#include "scene/layers/layer.h"
#include "scene/layers/plants_layer.h"
#include "scene/layers/rirodoz_layer.h"
#include "scene/layers/space_layer.h"
#include "services/log/log_line.h"

#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTexture.h>
#include <OgreTextureManager.h>
#include <OgreTimer.h>

#include <exception>
#include <mutex>

namespace {
const char kOceanBump[] = "Sea_bump01.dds";
const char kSunLight[] = "Sun";
}  // namespace

const std::vector<TLayerSlot>& CEarth::LayerOrder() {
  static const std::vector<TLayerSlot> order = {
      {"Core", false},      {"WorldRirodoz", true}, {"AnimalWorld", true},
      {"PlantWorld", true}, {"HumanWorld", true},   {"Space", false},
  };
  return order;
}

std::mutex& CEarth::LayerLoadMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Layer> CEarth::MakeLayer(const std::string& name) {
  if (name == "Core") return std::make_shared<CoreLayer>(&m_Context);
  if (name == "WorldRirodoz") {
    m_WondersLayer = std::make_shared<RirodozLayer>(&m_Context);
    return m_WondersLayer;
  }
  if (name == "AnimalWorld") return std::make_shared<AnimalsLayer>(&m_Context);
  if (name == "PlantWorld") return std::make_shared<PlantsLayer>(&m_Context);
  if (name == "HumanWorld") return std::make_shared<HumansLayer>(&m_Context);
  if (name == "Space") {
    m_SpaceLayer = std::make_shared<SpaceLayer>(&m_Context);
    return m_SpaceLayer;
  }
  return nullptr;
}

void CEarth::LoadOceanBump() {
  CSceneLoader loader;
  std::string name = kOceanBump;
  if (!loader.LoadTexture(name, name)) return;
  Ogre::TexturePtr texture =
      Ogre::TextureManager::getSingleton().getByName(name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  if (texture) texture->load();
}

void CEarth::EnsureSunLight() {
  // The sun drives the light "Sun"; without it the globe is lit from the sun's resting
  // direction, so that it is never lit from nowhere.
  if (SceneManager == nullptr || SceneManager->hasLight(kSunLight)) return;
  Ogre::Light* light = SceneManager->createLight(kSunLight);
  light->setType(Ogre::Light::LT_DIRECTIONAL);
  // A light shines along its node's -Z axis.
  Ogre::SceneNode* node = SceneManager->getRootSceneNode()->createChildSceneNode();
  node->attachObject(light);
  node->setDirection(Ogre::Vector3::NEGATIVE_UNIT_Y, Ogre::Node::TS_WORLD);
}

void CEarth::CreateContentLayers() {
  for (const TLayerSlot& slot : LayerOrder()) {
    if (slot.OnlyWithRirodoz && !m_Context.showRirodoz) continue;
    if (std::shared_ptr<Layer> layer = MakeLayer(slot.Name)) m_Layers.push_back(layer);
  }
}

int CEarth::LoadStage(const std::string& name) {
  if (name == "Core") return 0;
  return name == "Space" ? 1 : 2;
}

void CEarth::LoadContentLayers() {
  while (!m_LayersToLoad.empty()) {
    const std::shared_ptr<Layer> layer = m_LayersToLoad.front();
    m_LayersToLoad.pop_front();
    std::lock_guard<std::mutex> lock(LayerLoadMutex());
    // A layer whose packs are damaged stays unloaded and out of sight (what it built before
    // the failure is left half made); the others load and the scene runs. The reason is
    // logged here, once: the loader that raised it logs nothing.
    try {
      layer->Load();
    } catch (const std::exception& e) {
      LogMessage(FormatString("%s: The layer %s failed to load: %s", __PRETTY_FUNCTION__, layer->GetName().c_str(),
                              ExceptionText(e).c_str()));
      layer->m_bLoaded = false;
      if (Ogre::SceneNode* root = layer->GetRootNode()) root->setVisible(false);
    }
  }
}

void CEarth::LoadNextPending() {
  // The frame right after the start shows the globe as it is.
  if (!m_bFirstFrameDrawn) {
    m_bFirstFrameDrawn = true;
    return;
  }
  if (!m_DeferredLayers.empty()) {
    m_LayersToLoad.push_back(m_DeferredLayers.front());
    m_DeferredLayers.pop_front();
    LoadContentLayers();
    // The layer's pack, its parsed messages and working lists are freed by now, between the
    // blocks that stay: their pages go back before the next layer (and the frames) need more.
    platform::ReturnFreedRoomToTheSystem();
    if (m_DeferredLayers.empty()) {
      const float now = Timer != nullptr ? static_cast<float>(Timer->getMilliseconds()) / 1000.0f : Time;
      LogMessage(FormatString("Content layers loaded in %.2f s", now - m_LayersStart));
    }
  }
}

void CEarth::UpdateLayers() {
  for (const std::shared_ptr<Layer>& layer : m_Layers) {
    if (layer && layer->m_bLoaded) layer->Update();
  }
}
