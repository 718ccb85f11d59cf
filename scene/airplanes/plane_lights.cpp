// The airplane's lights: red and white flashing navigation lights and glow lights, found by
// their node names, shining only over the night side.
#include "scene/airplanes/plane.h"

#include "engine/materials/material_utilities.h"
#include "scene/airplanes/plane_materials.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/effects/named_constant.h"
#include "services/context/context.h"
#include "services/time/global_timer.h"
#include "services/log/log_line.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <cctype>
#include <cmath>
#include <deque>
#include <regex>

namespace {

constexpr float kDark = 0.0039f;

bool MaterialExists(const std::string& name) {
  return static_cast<bool>(FindMaterial(name));
}

void ShowAll(const std::vector<Ogre::Entity*>& lights, bool visible) {
  for (Ogre::Entity* light : lights) light->setVisible(visible);
}

}  // namespace

std::string NextNumberedName(const std::string& text) {
  const size_t n = text.size();
  if (n >= 4 && std::isdigit(static_cast<unsigned char>(text[n - 1])) &&
      std::isdigit(static_cast<unsigned char>(text[n - 2])) && !std::isdigit(static_cast<unsigned char>(text[n - 3]))) {
    const int number = (text[n - 2] - '0') * 10 + (text[n - 1] - '0');
    return text.substr(0, n - 2) + FormatString("%02i", number + 1);
  }
  return text + "_01";
}

std::string MakeUniqueMaterialName(const std::string& text) {
  std::string name = NextNumberedName(text);
  while (MaterialExists(name)) name = NextNumberedName(name);
  return name;
}

float PlaneLightFactor(const Ogre::Vector3& position, const Ogre::Vector3& sun, float borderStart, float borderWidth,
                       float alpha) {
  const float cosine = position.normalisedCopy().dotProduct(sun.normalisedCopy());
  // A border of no width is a sharp edge rather than a division by zero.
  float a = borderWidth > 1e-6f ? (cosine - borderStart) / borderWidth : (cosine > borderStart ? 1.0f : 0.0f);
  if (!(a > 0.0f)) a = 0.0f;
  return (1.0f - std::min(a, 1.0f)) * alpha;
}

TFlashState FlashState(float clock, float phaseTime, float redOnTime, float whiteOffsetTime, float whiteOnTime) {
  // A phase of no length would leave the remainder undefined: the lights then stay dark.
  if (!(phaseTime > 0.0f)) return TFlashState{};
  const float d = std::fmod(clock, phaseTime);
  TFlashState state;
  state.Red = d <= redOnTime;
  state.White = d >= whiteOffsetTime && d <= whiteOffsetTime + whiteOnTime;
  return state;
}

void CPlane::SetupLights() {
  phaseTime = 3.0f;
  redOnTime = 0.7f;
  whiteOffsetTime = 1.2f;
  whiteOnTime = 0.7f;

  static const std::regex red("bb.*Red.*");
  static const std::regex white("bb.*White.*");
  static const std::regex glow("bb.*Light.*");
  std::deque<Ogre::SceneNode*> queue;
  for (Ogre::Node* child : node->getChildren()) {
    if (auto* childNode = dynamic_cast<Ogre::SceneNode*>(child)) queue.push_back(childNode);
  }
  while (!queue.empty()) {
    Ogre::SceneNode* current = queue.front();
    queue.pop_front();
    for (Ogre::Node* child : current->getChildren()) {
      if (auto* childNode = dynamic_cast<Ogre::SceneNode*>(child)) queue.push_back(childNode);
    }
    if (current->numAttachedObjects() == 0) continue;
    auto* light = dynamic_cast<Ogre::Entity*>(current->getAttachedObject(0));
    if (light == nullptr) continue;
    const std::string& nodeName = current->getName();
    if (std::regex_match(nodeName, red)) {
      redLights.push_back(light);
    } else if (std::regex_match(nodeName, white)) {
      whiteLights.push_back(light);
    }
    if (std::regex_match(nodeName, glow)) glowLights.push_back(light);
  }

  // The lights' template is self-lit: the generic "Diffuse-Alpha" of the packs is the scene
  // root's sun-lit surface by now, and would leave the lights dark over the night side.
  if (!MaterialExists("PlaneLights")) {
    if (CloneMaterial("Emissive-Alpha", "PlaneLights", "General")) {
      ForEachMaterialMatching("PlaneLights", "", "USE_SECOND_TC.*", "");
    } else {
      LogMessage(FormatString("%s: No material \"Emissive-Alpha\"; the glow lights keep their own materials.",
                              __PRETTY_FUNCTION__));
    }
  }
  if (MaterialExists("PlaneLights")) {
    for (Ogre::Entity* light : glowLights) {
      if (light->getNumSubEntities() == 0) continue;
      Ogre::SubEntity* sub = light->getSubEntity(0);
      const std::string previous = sub->getMaterialName();
      const std::string unique = MakeUniqueMaterialName(previous);
      CloneMaterial("PlaneLights", unique, "General");
      CloneMaterialProperties(previous, unique);
      sub->setMaterialName(unique, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    }
  }
  // Throws the engine's error when the sky has no sun.
  sunNode = node->getCreator()->getSceneNode(pack::kSunBillboard);
}

void CPlane::HideGlowLights() { ShowAll(glowLights, false); }

void CPlane::UpdateLights(float alpha) {
  if (!lightsEnabled) return;
  const float b = PlaneLightFactor(node->getPosition(), sunNode->_getDerivedPosition(), borderStart, borderWidth, alpha);
  const bool lit = b > kDark;
  if (lit) {
    for (Ogre::Entity* light : glowLights) {
      light->setVisible(true);
      if (light->getNumSubEntities() == 0) continue;
      Ogre::Pass* pass = FirstPass(light->getSubEntity(0)->getMaterial());
      if (pass == nullptr) continue;
      if (pass->hasFragmentProgram()) {
        SetNamedConstantIfExists(pass->getFragmentProgramParameters(), "alphaFactor", b);
      } else if (pass->getNumTextureUnitStates() > 0) {
        pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL, 1.0f,
                                                        b, 0.0f);
      }
    }
  } else {
    ShowAll(glowLights, false);
  }
  const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  flashClock += timer ? timer->Delta : 0.0f;
  const TFlashState flash = FlashState(flashClock, phaseTime, redOnTime, whiteOffsetTime, whiteOnTime);
  ShowAll(redLights, flash.Red && lit);
  ShowAll(whiteLights, flash.White && lit);
}
