#include "sky/sun/sun_rays.h"

#include "engine/materials/material_utilities.h"
#include "engine/utilities/engine_utilities.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "services/time/global_timer.h"
#include "sky/effects/named_constant.h"
#include "engine/materials/material_utilities.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreRay.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr unsigned char kRaysQueueGroup = 45;
constexpr unsigned short kRaysQueuePriority = 50;

// True when the ray from `from` along `direction` meets the sphere ahead of its start.
bool HitsAhead(const Ogre::Ray& ray, const Ogre::Sphere& sphere) {
  const std::pair<bool, Ogre::Real> hit = ray.intersects(sphere);
  return hit.first && hit.second > 0.0f;
}

}  // namespace

// ---- one ray -----------------------------------------------------------------------------

SunRay::SunRay(Ogre::Entity* rayEntity, SunRaySettings* raySettings, bool isShown, float remaining)
    : entity(rayEntity), shown(isShown), settings(raySettings) {
  timer.Elapsed = remaining;
  timer.Speed = -1.0f;
  timer.SavedSpeed = 1.0f;
}

Ogre::Vector3 SunRay::WorldDirection() const {
  const Ogre::SceneNode* node = entity != nullptr ? entity->getParentSceneNode() : nullptr;
  if (node == nullptr) return Ogre::Vector3::ZERO;
  const Ogre::Node* parent = node->getParent();
  const Ogre::Vector3 local = node->getPosition();
  return (parent != nullptr ? parent->_getDerivedOrientation() * local : local).normalisedCopy();
}

void SunRay::UpdateVisibility(const Ogre::Camera* camera, const Ogre::Vector3& centre, float radius,
                              const Ogre::Sphere& globe, const Ogre::Sphere& moon, int key) {
  if (camera == nullptr) return;
  bool flag = false;
  if (camera->isVisible(Ogre::Sphere(tip, radius))) {
    const Ogre::Vector3 from = camera->getDerivedPosition();
    const Ogre::Vector3 target = centre + WorldDirection() * radius;
    const Ogre::Ray sight(from, (target - from).normalisedCopy());
    flag = !HitsAhead(sight, globe) && !HitsAhead(sight, moon);
  }
  if (key < 0) {
    visibleMask = flag ? 1 : 0;
  } else if (flag) {
    visibleMask |= 1 << key;
  } else {
    visibleMask &= ~(1 << key);
  }
  if (entity != nullptr) entity->setVisible(flag && enabled);
}

void SunRay::UpdatePlacement(const Ogre::Vector3& centre, float radius, float alpha, float noiseTime,
                             float obturationFactor) {
  tip = centre + WorldDirection() * radius;
  if (Ogre::SceneNode* node = entity != nullptr ? entity->getParentSceneNode() : nullptr) {
    const Ogre::Vector3 z = node->_getDerivedOrientation().zAxis().normalisedCopy();
    const float turn = std::acos(std::clamp(z.x, -1.0f, 1.0f));
    const float angle = z.z > 0.0f ? turn : Ogre::Math::TWO_PI - turn;
    const TNoiseParams noise{settings->noiseFreq, settings->noiseScale, settings->noiseStrength,
                             settings->noiseStrength, settings->noiseStrength};
    const Ogre::Vector3 n = DisplaceByNoise(Ogre::Vector3(0.0f, angle, angle), noiseTime, noise);
    const float length = std::min(settings->maxScale, std::max(settings->minScale, n.x + 1.0f));
    node->setScale(1.0f, 1.0f, length);
  }
  UpdateAlpha(alpha, obturationFactor);
}

void SunRay::UpdateAlpha(float alpha, float obturationFactor) {
  const CGlobalTimer* global = CGlobalTimer::getSingletonPtr();
  if (global == nullptr) return;
  const float value = StepAlpha(alpha, obturationFactor, global->Time, global->Delta);
  if (value >= 0.0f) WriteAlpha(value);
}

float SunRay::StepAlpha(float alpha, float obturationFactor, float now, float step) {
  const float speed = timer.Speed;
  const float fadeTime = settings->obturatingAlphaTime;
  if (visibleMask == 0) {
    // Blocked: the weight falls; at 0 the ray is dark and its blink timer waits.
    if (weight == 0.0f) return -1.0f;
    weight = fadeTime > 0.0f ? weight + speed * step / fadeTime * obturationFactor : 0.0f;
    if (weight <= 0.0f) {
      weight = 0.0f;
      return 0.0f;
    }
  } else if (weight < 1.0f) {
    weight = fadeTime > 0.0f ? std::min(weight - speed * step / fadeTime, 1.0f) : 1.0f;
  }
  return alpha * weight * BlinkOpacity(now) / 255.0f;
}

float SunRay::BlinkOpacity(float now) {
  timer.AdvanceTo(now);
  const float remaining = timer.Elapsed;
  const float fade = settings->fadeTime;
  if (remaining < -fade) {
    // The fade to the other state is over: a new state for a random time.
    shown = !shown;
    if (shown) {
      timer.Elapsed = Ogre::Math::UnitRandom() * (settings->showTimeMax - settings->showTimeMin) + settings->showTimeMin;
    } else {
      timer.Elapsed =
          Ogre::Math::UnitRandom() * (settings->hiddenTimeMax - settings->hiddenTimeMin) + settings->hiddenTimeMin;
    }
    timer.LastTime = now;
    return shown ? 255.0f : 0.0f;
  }
  if (remaining <= 0.0f) {
    const float q = fade > 0.0f ? std::fabs(remaining) / fade : 0.0f;
    return shown ? (1.0f - q) * 255.0f : q * 255.0f;
  }
  return shown ? 255.0f : 0.0f;
}

void SunRay::WriteAlpha(float value) {
  if (Ogre::Pass* pass = FirstPass(entity)) {
    if (pass->hasFragmentProgram()) SetNamedConstantIfExists(pass->getFragmentProgramParameters(), "fAlpha", value);
  }
}

// ---- the crown ---------------------------------------------------------------------------

SunRaySystem::SunRaySystem() = default;

SunRaySystem::~SunRaySystem() {
  for (SunRay* ray : rays) delete ray;
  rays.clear();
  ClearAllParameterLinks();
}

void SunRaySystem::SetSpeed(float s) {
  timer.SetSpeed(s);
  for (SunRay* ray : rays) ray->timer.SetSpeed(-s);
}

void SunRaySystem::Init(Ogre::SceneManager* sceneManager, TuningControl* tree) {
  SetTuningControl(tree);
  for (int k = 1; sceneManager != nullptr; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, pack::kSunRayFormat, k);
    if (!sceneManager->hasEntity(name)) break;
    Ogre::Entity* entity = sceneManager->getEntity(name);
    if (entity->getNumSubEntities() > 0) {
      const std::string material = std::string(name) + "_material";
      CloneMaterial("SunRays", material, "General");
      CloneMaterialProperties(entity->getSubEntity(0)->getMaterialName(), material);
      entity->setMaterialName(material, AnyGroup());
    }
    entity->setRenderQueueGroupAndPriority(kRaysQueueGroup, kRaysQueuePriority);
    entity->getMesh()->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, true);
    if (Ogre::Pass* pass = FirstPass(entity)) {
      pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
      pass->setDepthCheckEnabled(false);
      pass->setDepthWriteEnabled(false);
      pass->setCullingMode(Ogre::CULL_NONE);
      // The ray's column in the texture's strip of four.
      if (pass->hasVertexProgram()) {
        SetNamedConstantIfExists(pass->getVertexProgramParameters(), "fTexOffsetX", static_cast<float>(k % 4) * 0.25f);
      }
    }
    rays.push_back(new SunRay(entity, &settings, true, 0.0f));
  }

  const std::string prefix = "Sun.SunRays.";
  GetParameter(prefix + "MinScale", 0.1f);
  GetParameter(prefix + "Noise.NoiseFreq", 1.1f);
  GetParameter(prefix + "Noise.NoiseScale", 0.2f);
  GetParameter(prefix + "Noise.NoiseStr", 0.2f);
  GetParameter(prefix + "ShowTime.Min", 2.0f);
  GetParameter(prefix + "ShowTime.Max", 5.0f);
  GetParameter(prefix + "HiddenTime.Min", 1.0f);
  GetParameter(prefix + "HiddenTime.Max", 3.0f);
  GetParameter(prefix + "FadeTime", 1.0f);
  GetParameter(prefix + "ObturatingAlphaTime", 0.2f);
  AddParameterLink(prefix + "ShowTime.Min", prefix + "ShowTime.Max", [this](float low, float high) {
    settings.showTimeMin = low;
    settings.showTimeMax = high;
  });
  AddParameterLink(prefix + "HiddenTime.Min", prefix + "HiddenTime.Max", [this](float low, float high) {
    settings.hiddenTimeMin = low;
    settings.hiddenTimeMax = high;
  });
  AddParameterLink(prefix + "FadeTime", [this](float value) { settings.fadeTime = value; });
  // A tuning file without MaxScale gives 0: every ray then has length 0.
  AddParameterLink(prefix + "MinScale", prefix + "MaxScale", [this](float low, float high) {
    settings.minScale = low;
    settings.maxScale = high;
  });
  AddParameterLink(prefix + "ObturatingAlphaTime", prefix + "ZeroObturatingAlphaTimeAngle",
                   [this](float time, float angle) {
                     settings.obturatingAlphaTime = time;
                     settings.zeroObturatingAlphaTimeAngle = angle;
                   });
  AddParameterLink(prefix + "Noise.NoiseFreq", prefix + "Noise.NoiseScale", prefix + "Noise.NoiseStr",
                   [this](float frequency, float scale, float strength) {
                     settings.noiseFreq = frequency;
                     settings.noiseScale = scale;
                     settings.noiseStrength = strength;
                   });
  PickInitialStates();
}

void SunRaySystem::PickInitialStates() {
  const float shownTime = settings.showTimeMin + settings.showTimeMax;
  const float total = shownTime + settings.hiddenTimeMin + settings.hiddenTimeMax;
  const float p = total > 0.0f ? shownTime / total : 0.5f;
  const CGlobalTimer* global = CGlobalTimer::getSingletonPtr();
  for (SunRay* ray : rays) {
    ray->shown = p > Ogre::Math::UnitRandom();
    ray->timer.Elapsed = Ogre::Math::UnitRandom() * (ray->shown ? settings.showTimeMax : settings.hiddenTimeMax);
    if (global != nullptr) {
      ray->timer.LastTime = global->Time;
      ray->timer.HasTime = true;
    }
  }
}
