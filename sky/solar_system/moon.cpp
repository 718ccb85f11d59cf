#include "sky/solar_system/moon.h"

#include "engine/materials/material_utilities.h"
#include "sky/effects/named_constant.h"
#include "sky/solar_system/geocentric_place.h"
#include "engine/materials/material_utilities.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

CMoon::CMoon() { priorityBase = 70; }

const std::string& CMoon::GetName() const {
  static const std::string name("Moon");
  return name;
}

void CMoon::AddToTuning() {
  const std::string prefix = "StarrySky.Planets.Moon.";
  GetParameter(prefix + "Ambient.r", 0.0f);
  GetParameter(prefix + "Ambient.g", 0.0f);
  GetParameter(prefix + "Ambient.b", 0.0f);
  GetParameter(prefix + "power", 1.0f);
  AddParameterLink(prefix + "Ambient.r", prefix + "Ambient.g", prefix + "Ambient.b", prefix + "power",
                   [this](float r, float g, float b, float power) { ApplyShading(r, g, b, power); });
}

void CMoon::ApplyShading(float r, float g, float b, float power) {
  Ogre::Pass* pass = FirstPass(entity);
  if (!pass || !pass->hasFragmentProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
  SetNamedConstantIfExists(params, "ambient", Ogre::Vector3(r, g, b));
  SetNamedConstantIfExists(params, "power", power);
}

void CMoon::Create(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
  SetTuningControl(tuning);
  TakeEntity(sceneManager, true);
  if (entity->getNumSubEntities() > 0) CloneMaterialProperties(entity->getSubEntity(0)->getMaterialName(), "Moon");
  entity->setMaterialName("Moon", Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  if (Ogre::Pass* pass = FirstPass(entity)) {
    pass->setDepthCheckEnabled(false);
    pass->setDepthWriteEnabled(false);
  }
  entity->setRenderQueueGroupAndPriority(46, 70);
  AddToTuning();
}

void CMoon::Orient(const CSun* /*sun*/, const Ogre::Vector3& /*relativePosition*/) {
  if (!node) return;
  const Ogre::Vector3 towardsEarth = -node->getPosition().normalisedCopy();
  node->setOrientation(OrientationAlong(towardsEarth));
}

void CMoon::GetGeocentricEquatorial(double /*sunLongitude*/, double /*sunDistance*/, double obliquity,
                                    double& rightAscension, double& declination, double& distance) {
  const TEquatorialPlace place =
      MoonTopocentricEquatorial(*this, obliquity, observerLatitude, observerLongitude, julianDay);
  rightAscension = place.rightAscension;
  declination = place.declination;
  distance = place.distance;
}

void CMoon::UpdatePosition(const CSun* sun, double sunLongitude, double sunDistance, double obliquity) {
  if (!node) return;
  CPlanet::UpdatePosition(sun, sunLongitude, sunDistance, obliquity);
  apparentScale = static_cast<float>(kMeanDistance / distance);
  node->setScale(Ogre::Vector3(apparentScale * size * scaleFactor));
  Ogre::Pass* pass = FirstPass(entity);
  if (!pass || !pass->hasVertexProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  const Ogre::Vector3 position = node->getPosition();
  SetNamedConstantIfExists(params, "moonPos", position);
  SetNamedConstantIfExists(params, "sunDirection", SunSkyDirection(sun));
}
