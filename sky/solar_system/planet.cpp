#include "sky/solar_system/planet.h"

#include "engine/geometry/geometry.h"
#include "engine/geometry/mesh_detail.h"
#include "engine/materials/material_utilities.h"
#include "services/math/pi.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/solar_system/geocentric_place.h"
#include "sky/sun/solar_position.h"
#include "services/time/astronomical_time.h"

#include "engine/materials/material_utilities.h"
#include "sky/sun/sun.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTagPoint.h>
#include <OgreTechnique.h>

#include <cmath>
#include <vector>

namespace {

using math::kTwoPi;

// The Moon is mostly seen a few pixels across: its sphere keeps its full mesh only where it
// is drawn large (a zoomed view), coarser ones below.
const std::vector<TMeshDetailLevel> kBodyDetailLevels = {{64.0f, 0.3f}, {24.0f, 0.12f}};

}  // namespace


Ogre::Vector3 SunSkyDirection(const CSun* sun) {
  if (sun) {
    const Ogre::SceneNode* node = sun->GetNode();
    if (!node) return Ogre::Vector3::UNIT_Y;
    return node->getPosition().normalisedCopy();
  }
  float latitude = 0.0f;
  float longitude = 0.0f;
  ComputeSubsolarPoint(0.0, latitude, longitude);
  return LatLongToVector(latitude, longitude, 1.0f);
}

Ogre::Quaternion OrientationAlong(const Ogre::Vector3& forward) {
  const Ogre::Vector3 up = GetEclipticPoleDirection();
  const Ogre::Vector3 x = forward.crossProduct(up).normalisedCopy();
  const Ogre::Vector3 z = x.crossProduct(forward);
  return Ogre::Quaternion(x, forward, z);
}

void CPlanet::AddToTuning() {
  const std::string name = "StarrySky.Planets." + GetName() + ".size";
  GetParameter(name, 1.0f);
  AddParameterLink(name, [this](float value) { size = value * 100000.0f; });
}

void CPlanet::TakeEntity(Ogre::SceneManager* sceneManager, bool detailLevels) {
  entity = sceneManager->getEntity(pack::kPlanetPrefix + GetName());
  if (entity->isParentTagPoint()) {
    auto* tag = static_cast<Ogre::TagPoint*>(entity->getParentNode());
    Ogre::Entity* owner = tag->getParentEntity();
    node = owner ? owner->getParentSceneNode() : nullptr;
  } else {
    node = entity->getParentSceneNode();
  }
  const Ogre::MeshPtr& mesh = entity->getMesh();
  if (!mesh) return;
  const float radius = mesh->getBoundingSphereRadius();
  if (detailLevels) AddMeshDetailLevels(mesh, kBodyDetailLevels);
  // Never culled: the sky lies far beyond every frustum the camera makes. The bounding
  // radius stays the body's own: the level of detail is chosen from it (times the node's
  // scale) and the body's distance.
  mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), true);
  mesh->_setBoundingSphereRadius(radius);
}

void CPlanet::ApplyTemplateMaterial(const std::string& templateName, bool depthCheck) {
  const std::string name = GetName() + "_material";
  CloneMaterial(templateName, name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
  if (entity->getNumSubEntities() > 0) {
    CloneMaterialProperties(entity->getSubEntity(0)->getMaterialName(), name);
  }
  entity->setMaterialName(name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  entity->setRenderQueueGroupAndPriority(45, priorityBase);
  if (Ogre::Pass* pass = FirstPass(entity)) {
    pass->setDepthCheckEnabled(depthCheck);
    pass->setDepthWriteEnabled(depthCheck);
  }
}

void CPlanet::Create(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
  SetTuningControl(tuning);
  TakeEntity(sceneManager);
  ApplyTemplateMaterial("Planets", false);
  AddToTuning();
}

void CPlanetWithRings::Create(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
  SetTuningControl(tuning);
  TakeEntity(sceneManager);
  // The rings are sub-entities of their own in the pack: each keeps its texture on a clone
  // of the same template, so that body and rings share one lighting.
  std::vector<std::string> ringMaterials;
  for (unsigned k = 1; k < entity->getNumSubEntities(); ++k) {
    const std::string ringName = GetName() + "_rings_material" + (k > 1 ? std::to_string(k) : "");
    CloneMaterial("PlanetsWithRings", ringName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    CloneMaterialProperties(entity->getSubEntity(k)->getMaterialName(), ringName);
    ringMaterials.push_back(ringName);
  }
  ApplyTemplateMaterial("PlanetsWithRings", true);
  for (std::size_t k = 0; k < ringMaterials.size(); ++k) {
    Ogre::SubEntity* ring = entity->getSubEntity(static_cast<unsigned>(k + 1));
    ring->setMaterialName(ringMaterials[k], Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    if (Ogre::Pass* pass = FirstPass(ring->getMaterial())) {
      pass->setDepthCheckEnabled(true);
      pass->setDepthWriteEnabled(true);
    }
  }
  AddToTuning();
}

void CPlanet::Orient(const CSun* sun, const Ogre::Vector3& relativePosition) {
  if (!node) return;
  const Ogre::Vector3 s = SunSkyDirection(sun);
  const Ogre::Vector3 fromSun = (relativePosition - s * kSolarSystemSkyRadius).normalisedCopy();
  node->setOrientation(OrientationAlong(fromSun));
}

void CPlanet::GetGeocentricEquatorial(double sunLongitude, double sunDistance, double obliquity,
                                      double& rightAscension, double& declination, double& distance) {
  const TEquatorialPlace place = PlanetGeocentricEquatorial(*this, sunLongitude, sunDistance, obliquity);
  rightAscension = place.rightAscension;
  declination = place.declination;
  distance = place.distance;
}

Ogre::Vector3 CPlanet::SkyPoint(double rightAscension, double declination) const {
  double ra = rightAscension;
  if (ra < 0.0) ra += kTwoPi;
  const double raDegrees = ra * kSolarSystemDegreesPerRadian;
  const double decDegrees = declination * kSolarSystemDegreesPerRadian;
  const double longitude = raDegrees - GreenwichMeanSiderealTime(julianDay, 0.0);
  return LatLongToVector(static_cast<float>(decDegrees), static_cast<float>(longitude), kSolarSystemSkyRadius);
}

void CPlanet::UpdatePosition(const CSun* sun, double sunLongitude, double sunDistance, double obliquity) {
  if (!node) return;
  double rightAscension = 0.0;
  double declination = 0.0;
  GetGeocentricEquatorial(sunLongitude, sunDistance, obliquity, rightAscension, declination, distance);
  const Ogre::Vector3 point = SkyPoint(rightAscension, declination);
  node->setPosition(point);
  apparentScale = 1.0f;
  node->setScale(Ogre::Vector3(scaleFactor * size));
  Orient(sun, point * static_cast<float>(distance));
}

void CUranus::UpdatePosition(const CSun* sun, double sunLongitude, double sunDistance, double obliquity) {
  CPlanet::UpdatePosition(sun, sunLongitude, sunDistance, obliquity);
  if (node) node->setPosition(node->getPosition().normalisedCopy() * (kSolarSystemSkyRadius * 0.5f));
}

#define ORBIQUA_DEFINE_PLANET_NAME(ClassName, Text)  \
  const std::string& ClassName::GetName() const {    \
    static const std::string name(Text);             \
    return name;                                     \
  }

ORBIQUA_DEFINE_PLANET_NAME(CMercury, "Mercury")
ORBIQUA_DEFINE_PLANET_NAME(CVenus, "Venus")
ORBIQUA_DEFINE_PLANET_NAME(CMars, "Mars")
ORBIQUA_DEFINE_PLANET_NAME(CJupiter, "Jupiter")
ORBIQUA_DEFINE_PLANET_NAME(CSaturn, "Saturn")
ORBIQUA_DEFINE_PLANET_NAME(CUranus, "Uranus")
ORBIQUA_DEFINE_PLANET_NAME(CNeptune, "Neptune")
ORBIQUA_DEFINE_PLANET_NAME(CPluto, "Pluto")

#undef ORBIQUA_DEFINE_PLANET_NAME
