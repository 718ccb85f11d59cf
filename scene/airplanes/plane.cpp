#include "scene/airplanes/plane.h"

#include "engine/base_application.h"
#include "engine/database/objects_db.h"
#include "engine/materials/material_utilities.h"
#include "engine/tuning/tuning_count.h"
#include "engine/tuning/tuning_key.h"
#include "scene/airplanes/dispatcher.h"
#include "scene/airplanes/plane_group.h"
#include "scene/airplanes/plane_materials.h"
#include "sky/effects/named_constant.h"
#include "services/context/context.h"
#include "services/time/global_timer.h"
#include "services/log/log_line.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <random>
#include <utility>

Ogre::Vector3 CPlane::s_CameraPosition = Ogre::Vector3::ZERO;

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
// The fewest pixels an airplane's body is drawn at (see the constructor).
constexpr float kSmallestDrawnPixels = 1.0f;
// The texture holds a livery in each twelfth.
constexpr std::size_t kMostLiveries = 12;

float Uniform(float low, float high) { return low + RandomUnit() * (high - low); }

// The global clock's last step, 0 without a clock.
float GlobalStep() {
  const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  return timer ? timer->Delta : 0.0f;
}

std::unordered_set<int32_t> SceneObjectIDs(const std::string& name) {
  CObjectsDB* database = CObjectsDB::getSingletonPtr();
  return database ? database->GetSceneObjectIDs(name) : std::unordered_set<int32_t>();
}

Ogre::SceneNode* ParentNodeOf(Ogre::Entity* entity) {
  Ogre::SceneNode* node = entity ? entity->getParentSceneNode() : nullptr;
  if (node == nullptr) {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "The airplane's entity has no scene node", "CPlane::CPlane");
  }
  return node;
}

}  // namespace

float PlaneAlpha(const Ogre::Vector3& position, const Ogre::Vector3& camera, const TPlaneAlphaParams& params) {
  return PlaneAlphaTowards(position, camera.normalisedCopy(), params);
}

float PlaneAlphaTowards(const Ogre::Vector3& position, const Ogre::Vector3& cameraDirection,
                        const TPlaneAlphaParams& params) {
  return PlaneAlphaFacing(position.normalisedCopy(), cameraDirection, params);
}

float PlaneAlphaFacing(const Ogre::Vector3& up, const Ogre::Vector3& cameraDirection, const TPlaneAlphaParams& params) {
  const float a = Ogre::Math::Clamp((up.dotProduct(cameraDirection) - params.Min) * params.Scale, 0.0f, 1.0f);
  // Most points lie at either end, where the power is known: 1 to any power is 1, and 0 to
  // a positive one is 0.
  if (a == 1.0f) return params.Max;
  if (a == 0.0f && params.Power > 0.0f) return params.Max * 0.0f;
  return params.Max * std::pow(a, params.Power);
}

TTurnStep StepTurn(float& turnTotal, float& turnRemaining, float step, float angleSpeed, float rollAngle) {
  TTurnStep result;
  if (std::fabs(turnRemaining) <= kEpsilon) return result;
  const float s = std::copysign(step * angleSpeed, turnRemaining);
  result.Yaw = Ogre::Degree(s).valueRadians();
  const float bank = std::fabs(std::sin(Ogre::Math::PI * turnRemaining / turnTotal) * (turnTotal / 360.0f) * rollAngle);
  result.Bank = Ogre::Degree(s > 0.0f ? -bank : bank).valueRadians();
  const float before = turnRemaining;
  turnRemaining -= s;
  if (turnRemaining * before <= 0.0f) {
    turnTotal = 0.0f;
    turnRemaining = 0.0f;
  }
  return result;
}

float PlanTurn(const Ogre::Vector3& up, const Ogre::Vector3& forward, const Ogre::Vector3& target) {
  const Ogre::Vector3 g = (target - target.dotProduct(up) * up).normalisedCopy();
  const float h =
      Ogre::Radian(std::atan2(forward.crossProduct(g).dotProduct(up), forward.dotProduct(g))).valueDegrees();
  return std::fabs(h) <= 2.0f ? 0.0f : h;
}

TFlightFrame FlyOn(const Ogre::Vector3& r, const Ogre::Vector3& f, float yaw, float bank, float step) {
  const Ogre::Vector3 f1 = Ogre::Quaternion(Ogre::Radian(yaw), r) * f;
  const Ogre::Vector3 k = r.crossProduct(f1).normalisedCopy();
  const Ogre::Quaternion along(Ogre::Radian(step), k);
  TFlightFrame frame;
  frame.Up = (along * r).normalisedCopy();
  frame.Z = (along * f1).normalisedCopy();
  frame.Y = frame.Up;
  if (std::fabs(bank) > kEpsilon) frame.Y = Ogre::Quaternion(Ogre::Radian(bank), frame.Z) * frame.Up;
  frame.X = frame.Y.crossProduct(frame.Z);
  return frame;
}

std::string PlaneNameOf(const std::string& nodeName) {
  if (nodeName.size() >= 3 && nodeName[nodeName.size() - 3] == '_') return nodeName.substr(0, nodeName.size() - 3);
  return nodeName;
}

CPlane::CPlane(Ogre::Entity* sourceEntity, CPlaneGroup* owner, const TContext* sceneContext)
    : CObjectPicker::CGeomObject(sourceEntity, ParentNodeOf(sourceEntity),
                                 SceneObjectIDs(PlaneNameOf(ParentNodeOf(sourceEntity)->getName()))),
      CTuningControlListener(),
      context(sceneContext),
      group(owner),
      entity(sourceEntity),
      node(sourceEntity->getParentSceneNode()),
      home(node->getParentSceneNode()) {
  node->setVisible(false, true);
  if (home != nullptr) home->removeChild(node);
  // Afar, an airplane is less than a pixel long and its thousands of triangles show nothing;
  // its lights and its trace, objects of their own, still show (cameras that use the size).
  entity->setRenderingMinPixelSize(kSmallestDrawnPixels);

  // The airplane's own material: the airplane template with the model's settings.
  const std::string materialName = entity->getName() + "_material";
  if (entity->getNumSubEntities() > 0 && CloneMaterial("PlanesLight", materialName, "Planes")) {
    CloneMaterialProperties(entity->getSubEntity(0)->getMaterialName(), materialName);
    entity->setMaterialName(materialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    material = FindMaterial(materialName);
    AddToSceneEffects(context, material);
  } else {
    LogMessage(FormatString("%s: No material \"PlanesLight\"; %s keeps its own material.", __PRETTY_FUNCTION__,
                            entity->getName().c_str()));
    if (entity->getNumSubEntities() > 0) material = entity->getSubEntity(0)->getMaterial();
  }

  for (Ogre::Node* child : node->getChildren()) {
    auto* emitter = dynamic_cast<Ogre::SceneNode*>(child);
    if (emitter && emitter->getName().compare(0, 6, "Dummy_") == 0) {
      emitters.push_back(emitter);
      emitter->_update(true, false);
    }
  }
  name = PlaneNameOf(node->getName());
  SetupLights();
}

CPlane::~CPlane() {
  if (CDispatcher* dispatcher = CDispatcher::getSingletonPtr()) dispatcher->EraseRoute(this);
}

void CPlane::AddToTuning(TuningControl* tuning) {
  SetTuningControl(tuning);
  const std::string countName = "Airplane." + TuningKey(name) + ".TextureCount";
  GetParameter(countName, 1.0f);
  AddParameterLink(countName, [this, countName](float value) {
    textureCount = static_cast<int>(TuningCount(countName, value, 0, kMostLiveries));
  });
  AddParameterLink("Airplane.Alpha.Min", "Airplane.Alpha.Max", "Airplane.Alpha.Scale", "Airplane.Alpha.Power",
                   [this](float minimum, float maximum, float scale, float power) {
                     alphaParams = TPlaneAlphaParams{minimum, maximum, scale, power};
                     Ogre::Pass* pass = FirstPass(material);
                     if (pass && pass->hasVertexProgram()) {
                       SetNamedConstantIfExists(pass->getVertexProgramParameters(), "alpha_params", Ogre::Vector4(minimum, maximum, scale, power));
                     }
                   });
  // Lights.
  const std::string prefix = "Airplane.FlashLights.";
  GetParameter(prefix + "PhaseTime", 3.0f);
  GetParameter(prefix + "RedOnTime", 0.7f);
  GetParameter(prefix + "WhiteOffsetTime", 1.2f);
  GetParameter(prefix + "WhiteOnTime", 0.7f);
  AddParameterLink(prefix + "PhaseTime", prefix + "RedOnTime", prefix + "WhiteOffsetTime", prefix + "WhiteOnTime",
                   [this](float phase, float red, float whiteOffset, float white) {
                     phaseTime = phase;
                     redOnTime = red;
                     whiteOffsetTime = whiteOffset;
                     whiteOnTime = white;
                   });
  AddParameterLink("Atmosphere.NightLight.BorderlineStart", "Atmosphere.NightLight.BorderlineWidth",
                   [this](float start, float width) {
                     borderStart = start;
                     borderWidth = width;
                   });
}

float CPlane::GetAlpha(const Ogre::Vector3& position) const {
  return PlaneAlpha(position, s_CameraPosition, alphaParams);
}

Ogre::Vector3 CPlane::FlightPosition() const { return node->getPosition(); }

Ogre::Vector3 CPlane::FlightHeading() const { return node->getOrientation().zAxis(); }

void CPlane::AdvanceFlightClock() { flightClock += GlobalStep(); }

Ogre::Pass* CPlane::RenderPass() const {
  if (entity->getNumSubEntities() == 0) return nullptr;
  Ogre::SubEntity* sub = entity->getSubEntity(0);
  Ogre::Technique* technique = sub->getTechnique();
  // Before the material has been compiled for the render system: its first technique.
  if (technique == nullptr && sub->getMaterial() && sub->getMaterial()->getNumTechniques() > 0) {
    technique = sub->getMaterial()->getTechnique(0);
  }
  if (technique == nullptr || technique->getNumPasses() == 0) return nullptr;
  return technique->getPass(0);
}

void CPlane::Start() {
  // Livery: one twelfth of the texture per livery.
  const int liveries = std::max(textureCount, 1);
  const int livery = std::uniform_int_distribution<int>(0, liveries - 1)(ProgramRandom());
  Ogre::Pass* pass = RenderPass();
  if (pass && pass->getNumTextureUnitStates() > 0) {
    pass->getTextureUnitState(0)->setTextureScroll(0.0f, static_cast<float>(livery) / 12.0f);
  }

  radius = Uniform(group->radiusLow, group->radiusHigh);

  // A start point where the camera cannot see the airplane; else straight behind the globe.
  Ogre::Vector3 start = -radius * s_CameraPosition.normalisedCopy();
  for (int attempt = 0; attempt < 10; ++attempt) {
    const Ogre::Vector3 d0 =
        Ogre::Quaternion(Ogre::Radian(Ogre::Math::TWO_PI * Ogre::Math::UnitRandom()), Ogre::Vector3::UNIT_Z) *
        Ogre::Vector3::UNIT_X;
    const Ogre::Vector3 a = Ogre::Vector3::UNIT_Z.crossProduct(d0);
    const Ogre::Vector3 d = Ogre::Quaternion(Ogre::Radian(Ogre::Math::TWO_PI * Ogre::Math::UnitRandom()), a) * d0;
    const Ogre::Vector3 candidate = d.normalisedCopy() * radius;
    if (GetAlpha(candidate) < 0.01f) {
      start = candidate;
      break;
    }
  }
  if (home != nullptr && node->getParentSceneNode() == nullptr) home->addChild(node);
  node->setPosition(start);
  const Ogre::Vector3 r = start.normalisedCopy();
  const Ogre::Vector3 h =
      Ogre::Quaternion(Ogre::Radian(Ogre::Math::TWO_PI * Ogre::Math::UnitRandom()), r) * r.perpendicular();
  const Ogre::Vector3 f = h.crossProduct(r);
  node->setOrientation(Ogre::Quaternion(h, r, f));

  node->setVisible(true, true);
  if (!lightsEnabled) HideGlowLights();

  flightClock = 0.0f;
  lastVisible = 0.0f;
  angularSpeed = Ogre::Degree(Uniform(group->speedLow, group->speedHigh)).valueRadians();
  turnTotal = turnRemaining = 0.0f;
  duration = Uniform(group->minFlightTime, group->maxFlightTime);
  const Ogre::Vector3 p = radius * Ogre::Vector3::UNIT_X;
  const Ogre::Vector3 moved = Ogre::Quaternion(Ogre::Degree(group->speedLow * 0.033f), Ogre::Vector3::UNIT_Y) * p;
  referenceSpeed = p.distance(moved) / 0.033f;

  if (CDispatcher* dispatcher = CDispatcher::getSingletonPtr()) dispatcher->StartRoute(this);
  flying = true;
}

void CPlane::Update() {
  if (!flying) return;
  if (group->planeScale > kEpsilon) node->setScale(Ogre::Vector3(group->planeScale));
  const float e = Ogre::Math::Clamp(GlobalStep(), 0.0001f, 1.0f);
  const float step = e * angularSpeed;
  const Ogre::Vector3 r = node->getPosition().normalisedCopy();
  // The heading kept at right angles to the up direction, so that rounding cannot build up.
  Ogre::Vector3 f = node->getOrientation().zAxis();
  f = (f - f.dotProduct(r) * r).normalisedCopy();

  CDispatcher* dispatcher = CDispatcher::getSingletonPtr();
  if (dispatcher) dispatcher->UpdateRoute(this);

  TTurnStep turn;
  if (std::fabs(turnRemaining) > kEpsilon) {
    turn = StepTurn(turnTotal, turnRemaining, e, group->angleSpeed, group->rollAngle);
  } else if (const std::vector<TRoutePoint>* route = dispatcher ? dispatcher->FindRoute(this) : nullptr) {
    if (route->size() >= 2) turnTotal = turnRemaining = PlanTurn(r, f, (*route)[1].point);
  }

  const TFlightFrame frame = FlyOn(r, f, turn.Yaw, turn.Bank, step);
  node->setPosition(frame.Up * radius);
  node->setOrientation(Ogre::Quaternion(frame.X, frame.Y, frame.Z));
  node->_update(true, false);

  const float alpha = GetAlpha(node->getPosition());
  if (Ogre::Pass* pass = RenderPass()) {
    pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
    if (pass->getNumTextureUnitStates() > 0) {
      pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL, 1.0f,
                                                      alpha, 0.0f);
    }
  }
  UpdateTraces(e);
  UpdateLights(alpha);
}

void CPlane::Hide(bool force) {
  if (!force && GetAlpha(node->getPosition()) >= 0.01f) {
    // The group has advanced the flight clock this frame already.
    lastVisible = flightClock;
    return;
  }
  if (CDispatcher* dispatcher = CDispatcher::getSingletonPtr()) dispatcher->EraseRoute(this);
  traces.clear();
  node->setVisible(false, true);
  if (Ogre::SceneNode* parent = node->getParentSceneNode()) parent->removeChild(node);
  flying = false;
}

CPlane* CPlane::Clone() {
  Ogre::SceneManager* scene = node->getCreator();
  std::deque<std::pair<Ogre::SceneNode*, Ogre::SceneNode*>> queue;  // original, parent of its copy
  queue.emplace_back(node, nullptr);
  Ogre::SceneNode* rootCopy = nullptr;
  while (!queue.empty()) {
    auto [original, copyParent] = queue.front();
    queue.pop_front();
    const std::string base = original == node ? name : original->getName();
    std::string copyName;
    for (unsigned long n = 1;; ++n) {
      copyName = FormatString("%s_%02lu", base.c_str(), n);
      if (!scene->hasSceneNode(copyName)) break;
    }
    Ogre::SceneNode* copy = nullptr;
    if (original == node) {
      copy = scene->createSceneNode(copyName);
      if (home != nullptr) home->addChild(copy);
      rootCopy = copy;
    } else {
      copy = copyParent->createChildSceneNode(copyName, original->getPosition(), original->getOrientation());
      copy->setScale(original->getScale());
    }
    if (original->numAttachedObjects() > 0) {
      if (auto* source = dynamic_cast<Ogre::Entity*>(original->getAttachedObject(0))) {
        Ogre::Entity* made = scene->createEntity(copyName, source->getMesh()->getName(),
                                                 Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
        made->setRenderQueueGroup(source->getRenderQueueGroup());
        copy->attachObject(made);
      }
    }
    for (Ogre::Node* child : original->getChildren()) {
      if (auto* childNode = dynamic_cast<Ogre::SceneNode*>(child)) queue.emplace_back(childNode, copy);
    }
  }
  Ogre::Entity* copyEntity =
      rootCopy->numAttachedObjects() > 0 ? dynamic_cast<Ogre::Entity*>(rootCopy->getAttachedObject(0)) : nullptr;
  if (copyEntity == nullptr) {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "The airplane's root node holds no entity", "CPlane::Clone");
  }
  auto* plane = new CPlane(copyEntity, group, context);
  plane->lightsEnabled = lightsEnabled;
  if (!lightsEnabled) plane->HideGlowLights();
  return plane;
}

void CPlane::SetRenderQueueGroup(uint8_t queue, Ogre::SceneNode* target) {
  for (Ogre::MovableObject* object : target->getAttachedObjects()) object->setRenderQueueGroup(queue);
  for (Ogre::Node* child : target->getChildren()) {
    if (auto* childNode = dynamic_cast<Ogre::SceneNode*>(child)) SetRenderQueueGroup(queue, childNode);
  }
}

CObjectPicker::TPickHit CPlane::IntersectRay(const Ogre::Ray& ray) {
  CObjectPicker::TPickHit result;
  if (!flying) return result;
  const Ogre::Affine3& m = node->_getFullTransform();
  const Ogre::Affine3 inverse = m.inverse();
  const Ogre::Vector3 o = inverse * ray.getOrigin();
  const Ogre::Vector3 r = inverse * (ray.getOrigin() + ray.getDirection()) - o;
  const std::pair<bool, Ogre::Real> hit = Ogre::Math::intersects(Ogre::Ray(o, r), LocalBox());
  result.hit = hit.first;
  result.point = m * (o + hit.second * r);
  return result;
}
