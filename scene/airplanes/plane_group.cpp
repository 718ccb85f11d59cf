#include "scene/airplanes/plane_group.h"

#include "engine/tuning/tuning_count.h"
#include "scene/airplanes/plane_materials.h"
#include "sky/effects/named_constant.h"
#include "services/context/context.h"
#include "services/log/log_line.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {
// Beyond these a damaged tuning file would fill the memory with trace points.
constexpr std::size_t kMostActivePlanes = 10000;
// One trace of this many segments still fits the 16-bit indices of the trace mesh.
constexpr std::size_t kMostTraceSegments = 4096;
}  // namespace

CPlaneGroup::CPlaneGroup(const std::string& groupName, const TContext* sceneContext, Ogre::SceneNode* parent)
    : CTuningControlListener(sceneContext ? sceneContext->tuning : nullptr),
      name(groupName),
      unique(groupName == "unique"),
      context(sceneContext),
      parentNode(parent) {}

CPlaneGroup::~CPlaneGroup() {
  if (context && context->picker) {
    for (const auto& plane : airplanes) context->picker->RemoveObject(plane);
  }
  airplanes.clear();
  if (tracesEntity) {
    tracesEntity->detachFromParent();
    tracesEntity->_getManager()->destroyEntity(tracesEntity);
    tracesEntity = nullptr;
  }
  tracesMesh.reset();
  tracesMaterial.reset();
  planeCreated = nullptr;
}

void CPlaneGroup::AddToTuning() {
  const std::string prefix = FormatString("Airplane.%s.", name.c_str());
  auto store = [this](const std::string& parameter, float* target) {
    AddParameterLink(parameter, [target](float value) { *target = value; });
  };
  auto storeWithDefault = [this, &store](const std::string& parameter, float defaultValue, float* target) {
    GetParameter(parameter, defaultValue);
    store(parameter, target);
  };
  store("Airplane.Radius.Low", &radiusLow);
  store("Airplane.Radius.High", &radiusHigh);
  store("Airplane.Speed.Low", &speedLow);
  store("Airplane.Speed.High", &speedHigh);
  store("Airplane.AngleSpeed", &angleSpeed);
  storeWithDefault("Airplane.PlaneScale", 1.3f, &planeScale);
  storeWithDefault("Airplane.RollAngle", 10.0f, &rollAngle);
  storeWithDefault(prefix + "MinFlightTime", 30.0f, &minFlightTime);
  storeWithDefault(prefix + "MaxFlightTime", 300.0f, &maxFlightTime);
  storeWithDefault(prefix + "TimeBeforeHide", 10.0f, &timeBeforeHide);
  GetParameter(prefix + "MaxActivePlanes", 30.0f);
  AddParameterLink(prefix + "MaxActivePlanes", [this, prefix](float value) {
    maxActivePlanes = static_cast<uint32_t>(TuningCount(prefix + "MaxActivePlanes", value, 0, kMostActivePlanes));
  });
  storeWithDefault(prefix + "TraceSegnemtLength", 100.0f, &trace.Len);
  GetParameter(prefix + "TraceSegnemtsCount", 40.0f);
  AddParameterLink(prefix + "TraceSegnemtsCount", [this, prefix](float value) {
    trace.Count = static_cast<uint32_t>(TuningCount(prefix + "TraceSegnemtsCount", value, 2, kMostTraceSegments));
  });
  storeWithDefault(prefix + "TraceBaseWidth", 30.0f, &trace.BaseWidth);
  storeWithDefault(prefix + "TraceTilesCount", 8.0f, &trace.Tiles);
  store("Airplane.TraceTCSpeed", &trace.TCSpeed);
  store("Airplane.TraceTCParam", &trace.TCParam);
  store("Airplane.TraceAlpha", &trace.Alpha);
  store("Airplane.TraceNoiseFrequency", &trace.Frequency);
  store("Airplane.TraceNoiseStrenght", &trace.Strength);
}

void CPlaneGroup::Adopt(const std::shared_ptr<CPlane>& plane) {
  airplanes.push_back(plane);
  plane->AddToTuning(GetTuningControl());
  if (context && context->picker) context->picker->AddObject(plane);
}

void CPlaneGroup::AddPlane(Ogre::SceneNode* node) {
  if (Ogre::SceneNode* parent = node->getParentSceneNode()) parent->removeChild(node);
  parentNode->addChild(node);
  if (node->numAttachedObjects() == 0) {
    OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, "The airplane node " + node->getName() + " holds no object",
                "CPlaneGroup::AddPlane");
  }
  auto* entity = dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0));
  if (entity == nullptr) {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "The first object of " + node->getName() + " is no entity",
                "CPlaneGroup::AddPlane");
  }
  auto plane = std::make_shared<CPlane>(entity, this, context);
  Adopt(plane);
  if (planeCreated) planeCreated(plane.get());
}

size_t CPlaneGroup::FlyingCount() const {
  return static_cast<size_t>(
      std::count_if(airplanes.begin(), airplanes.end(), [](const auto& plane) { return plane->flying; }));
}

void CPlaneGroup::Update() {
  for (const auto& plane : airplanes) {
    if (!plane->flying) continue;
    plane->AdvanceFlightClock();
    if ((plane->flightClock >= plane->duration || stopping) &&
        plane->flightClock - plane->lastVisible >= timeBeforeHide) {
      plane->Hide(!enabled);
    }
  }
  if (!enabled) return;

  if (FlyingCount() < maxActivePlanes && !stopping) {
    std::vector<CPlane*> waiting;
    for (const auto& plane : airplanes) {
      if (!plane->flying) waiting.push_back(plane.get());
    }
    if (!waiting.empty()) {
      waiting[static_cast<size_t>(std::rand()) % waiting.size()]->Start();
    } else if (!unique && !airplanes.empty()) {
      CPlane* model = airplanes[static_cast<size_t>(std::rand()) % airplanes.size()].get();
      std::shared_ptr<CPlane> copy(model->Clone());
      Adopt(copy);
      copy->Start();
      if (planeCreated) planeCreated(copy.get());
    }
  }
  for (const auto& plane : airplanes) plane->Update();
  UpdateTraces();
}

void CPlaneGroup::SetBaseAlpha(float factor) {
  std::set<Ogre::Material*> materials;
  if (tracesEntity && tracesEntity->getNumSubEntities() > 0) {
    materials.insert(tracesEntity->getSubEntity(0)->getMaterial().get());
  }
  for (const auto& plane : airplanes) {
    if (plane->node->numAttachedObjects() == 0) continue;
    auto* entity = dynamic_cast<Ogre::Entity*>(plane->node->getAttachedObject(0));
    if (entity && entity->getNumSubEntities() > 0) materials.insert(entity->getSubEntity(0)->getMaterial().get());
  }
  for (Ogre::Material* material : materials) {
    if (material == nullptr || material->getNumTechniques() == 0) continue;
    Ogre::Technique* technique = material->getTechnique(0);
    if (technique->getNumPasses() == 0) continue;
    Ogre::Pass* pass = technique->getPass(0);
    if (pass->hasFragmentProgram()) SetNamedConstantIfExists(pass->getFragmentProgramParameters(), "baseAlpha", factor);
  }
}
