#include "scene/layers/space_layer.h"

#include "engine/geometry/geometry.h"
#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/scene_pack/texture_decoding.h"
#include "services/context/context.h"
#include "services/math/pi.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "services/time/scene_clock.h"
#include "services/time/global_timer.h"
#include "sky/scale/scale_controller.h"
#include "sky/solar_system/solar_system.h"

#include "sky/stars/starry_sky.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTextureUnitState.h>

#include <algorithm>

namespace {

constexpr double kDegreesPerRadian = 57.295776;
constexpr float kTwoPi = math::kTwoPiF;

}  // namespace

void MoonObserverFromCamera(const Ogre::Vector3& position, double& latitude, double& longitude) {
  Ogre::Vector3 axis(0.0f, 0.0f, 1.0f);
  Ogre::Vector3 reference(0.0f, 1.0f, 0.0f);
  float lon = 0.0f;
  float lat = 0.0f;
  DirectionToAngles(position, axis, reference, lon, lat);
  if (lon < 0.0f) lon += kTwoPi;
  latitude = lat * kDegreesPerRadian;
  longitude = lon * kDegreesPerRadian;
}

float SpaceLabelFade(float scale, float lower, float upper) {
  const float s = std::min(std::max(scale, lower), upper);
  return std::min(std::max(1.0f - 2.0f * s, -1.0f), 1.0f);
}

SpaceLayer::SpaceLayer(const TContext* context) : Layer(context, "Space") {}

SpaceLayer::~SpaceLayer() { DeleteStarrySky(); }

void SpaceLayer::DeleteStarrySky() {
  if (!m_StarrySky) return;
  m_StarrySky->ReleasePickObjects();
  m_StarrySky->ClearTuningLinks();
  m_StarrySky->DestroyGeometry();
  delete m_StarrySky;
  m_StarrySky = nullptr;
}

CSolarSystem* SpaceLayer::GetSolarSystem() const { return m_StarrySky ? &m_StarrySky->SolarSystem() : nullptr; }

bool SpaceLayer::LoadImpl(WorkerThread* /*worker*/) {
  Ogre::SceneManager* sceneManager = m_Context->sceneManager;
  for (const char* file : {pack::kSpacePack, pack::kLowSpacePack, pack::kPlanetsPack}) {
    m_SceneLoader->LoadScene(file, sceneManager);
  }
  // A software rasteriser decodes a compressed block on every texel it fetches: the maps of
  // the deep-space spheres, read at almost every pixel of the sky, are decoded to plain
  // pixels (eight times the memory of their blocks, a few megabytes each).
  ManualTextureLoader* textures = ManualTextureLoader::getSingletonPtr();
  if (textures != nullptr && IsSoftwareRasteriser()) {
    for (const char* name : pack::kSpaceSpheres) {
      if (!sceneManager->hasEntity(name)) continue;
      for (const Ogre::SubEntity* sub : sceneManager->getEntity(name)->getSubEntities()) {
        const Ogre::Pass* pass = FirstPass(sub->getMaterial());
        if (pass == nullptr) continue;
        for (unsigned short k = 0; k < pass->getNumTextureUnitStates(); ++k) {
          textures->DecodeTexture(pass->getTextureUnitState(k)->getTextureName());
        }
      }
    }
  }

  DeleteStarrySky();
  m_StarrySky = new CStarrySky(m_Context, m_RootNode);
  m_StarrySky->InitStars();
  CSolarSystem& solarSystem = m_StarrySky->SolarSystem();
  solarSystem.Init(sceneManager, m_StarrySky->GetTuningControl());
  // The planets are placed every frame but not shown; the Moon shows.
  for (CPlanet* planet : solarSystem.planets) {
    if (planet->entity) planet->entity->setVisible(false);
  }
  m_StarrySky->InitConstellations(sceneManager);
  return true;
}

void SpaceLayer::Update() {
  if (!m_StarrySky) return;
  CSolarSystem& solarSystem = m_StarrySky->SolarSystem();
  if (m_Context->camera) {
    MoonObserverFromCamera(m_Context->camera->getDerivedPosition(), solarSystem.moon.observerLatitude,
                           solarSystem.moon.observerLongitude);
  }

  const ScaleController* scale = m_Context->scaleController;
  const float fade = scale ? SpaceLabelFade(scale->Scale, scale->LowerBound, scale->UpperBound) : 0.0f;
  const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  const float clockSpeed = m_Context->sceneClock ? m_Context->sceneClock->Speed : 1.0f;
  const float step = clockSpeed * (timer ? timer->Delta : 0.0f);
  m_StarrySky->Update(step, fade, m_Context->sun, m_Context->viewport);
}
