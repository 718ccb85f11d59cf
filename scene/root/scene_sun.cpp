// The scene root's sun: its creation from the sun's scene pack and its share of rendering
// (the visibility test and the lens flares at the start of render queue group 101).
#include "scene/root/earth.h"

#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "scene/layers/space_layer.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/solar_system/solar_system.h"
#include "sky/sun/lens_flares.h"
#include "sky/sun/sun.h"
#include "services/time/astronomical_time.h"
#include "sky/time/time_tuning.h"

namespace {
const char* const kSunScenePack = pack::kSunPack;
constexpr Ogre::uint8 kLensFlaresQueueGroup = 101;
}  // namespace

void CEarth::CreateSun() {
  if (SceneManager == nullptr) return;
  {
    CSceneLoader loader;
    if (ManualTextureLoader* textures = ManualTextureLoader::getSingletonPtr()) {
      textures->ShrinkEnabled = m_Context.shrinkTextures;
      textures->ShrinkThreshold = 2048;
    }
    // A missing pack is logged by the loader, a damaged one here; the sun then stays inert.
    try {
      loader.LoadScene(kSunScenePack, SceneManager);
    } catch (const std::exception& e) {
      LogLoadFailure(e, "The sun stays inert.");
    }
  }
  GetAstronomicalClock();
  RegisterTimeTuning(&Tuning);
  m_Sun = std::make_shared<CSun>(&m_Context);
  m_Sun->Init();
  m_Context.sun = m_Sun.get();
}

// The Moon may pass in front of the sun: a sphere of 30 times its size around its node.
Ogre::Sphere CEarth::SunOccluder() const {
  const CSolarSystem* solarSystem = m_SpaceLayer ? m_SpaceLayer->GetSolarSystem() : nullptr;
  if (solarSystem == nullptr || solarSystem->moon.node == nullptr) return Ogre::Sphere(Ogre::Vector3::ZERO, 0.0f);
  return Ogre::Sphere(solarSystem->moon.node->getPosition(), 30.0f * solarSystem->moon.size);
}

void CEarth::renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String&, bool&) {
  if (queueGroupId != kLensFlaresQueueGroup || !m_Sun) return;
  m_Sun->UpdateVisibility(SunOccluder());
  if (!m_Sun->IsDisabled() && m_Sun->GetLensFlares() != nullptr) {
    m_Sun->GetLensFlares()->Update(m_Sun->GetTotalAlpha());
  }
}
