#include "scene/ships/ship_control.h"

#include "engine/base_application.h"
#include "engine/materials/material_utilities.h"
#include "scene/airplanes/plane_materials.h"
#include "sky/effects/named_constant.h"
#include "engine/utilities/engine_utilities.h"
#include "services/log/log_line.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <regex>

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
const char* const kShipsGroup = "WorldRirodoz";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A name as a pattern that matches exactly that name.
std::string LiteralPattern(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace

TShipFrame ShipFrame(const Ogre::Vector3& forward, const Ogre::Vector3& up) {
  TShipFrame frame;
  frame.Up = up.normalisedCopy();
  Ogre::Vector3 f = forward - forward.dotProduct(frame.Up) * frame.Up;
  if (f.squaredLength() < kEpsilon) f = frame.Up.perpendicular();
  frame.Forward = f.normalisedCopy();
  frame.Side = frame.Forward.crossProduct(frame.Up);
  return frame;
}

CShipRoute::CShipRoute(const CSpline& spline) : CSpline(spline), forward((std::rand() & 1) != 0) {
  // The first point once more, with the guard points that close the loop.
  if (Points.size() > 1) AddPoint(Points[1].Position, true);
}

float CShipRoute::Parameter(float distance) const {
  const float length = Length();
  float d = distance;
  if (length > 0.0f && d / length >= 1.0f) d = length;
  return forward ? d : length - d;
}

CShipControl::CShipControl(Ogre::Camera* viewCamera, TuningControl* tuning, CObjectPicker* objectPicker)
    : CTuningControlListener(tuning), camera(viewCamera), picker(objectPicker) {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  if (root == nullptr || root->getSceneManagers().empty()) return;
  sceneManager = root->getSceneManagers().begin()->second;
  InitShips(ships, shipRoutes, "Ship", "Ship_Route");
  InitShips(icebreakers, icebreakerRoutes, "Icebreaker", "Icebreaker_Route");
  if (tuning == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> lock(tuning->Mutex);
    tuning->GetParameter("Ships.Radius", 18550.0f);
    tuning->GetParameter("Ships.Speed", 17.0f);
    TParameterValue& speed = tuning->GetValue("Ships.Speed");
    if (speed.Value < 1.0f) {
      speed.Value = 17.0f;
      TuningControl::ClampValue(speed);
      tuning->SetParameter("Ships.Speed", speed.Value);
    }
  }
  AddParameterLink("Ships.Radius", [this](float value) { sailRadius = value; });
  AddParameterLink("Ships.Speed", [this](float value) { shipSpeed = value; });
}

CShipControl::~CShipControl() {
  for (CShipRoute* route : shipRoutes) delete route;
  for (CShipRoute* route : icebreakerRoutes) delete route;
  if (picker) {
    for (const auto& object : pickObjects) picker->RemoveObject(object);
    picker->ClearResults();
  }
}

void CShipControl::InitShips(std::list<TShip>& fleet, std::vector<CShipRoute*>& routes, const std::string& prefix,
                             const std::string& routePrefix) {
  for (unsigned n = 1;; ++n) {
    const std::string nodeName = FormatString("%s%02u", prefix.c_str(), n);
    if (!sceneManager->hasSceneNode(nodeName)) break;
    fleet.emplace_back();
    TShip& ship = fleet.back();
    ship.node = sceneManager->getSceneNode(nodeName);
    ship.node->setVisible(false, true);

    std::vector<Ogre::SceneNode*> nodes = FindSceneNodes(".*", ship.node, sceneManager);
    nodes.push_back(ship.node);
    for (Ogre::SceneNode* node : nodes) {
      const std::string& name = node->getName();
      if (node->numAttachedObjects() == 0) continue;
      if (StartsWith(name, "HV_")) {
        node->setVisible(false, true);
        ship.proxies.push_back(node);
        if (picker) {
          // The proxy entities are turned into pick objects and destroyed.
          const auto prepared = picker->PrepareObjects(LiteralPattern(name), sceneManager, false);
          pickObjects.insert(pickObjects.end(), prepared.begin(), prepared.end());
          ship.pickId = prepared.empty() || prepared.front()->ids.empty() ? 0 : *prepared.front()->ids.begin();
        }
        continue;
      }
      const bool wake = StartsWith(name, "ShipWaves");
      const std::vector<Ogre::MovableObject*> objects(node->getAttachedObjects().begin(),
                                                      node->getAttachedObjects().end());
      for (Ogre::MovableObject* object : objects) {
        auto* entity = dynamic_cast<Ogre::Entity*>(object);
        if (entity == nullptr) continue;
        entity->setRenderQueueGroupAndPriority(56, wake ? 0 : 1000);
        if (!wake) {
          ship.entities.push_back(entity);
          continue;
        }
        ship.waves = entity;
        Ogre::ResourceGroupManager& resources = Ogre::ResourceGroupManager::getSingleton();
        if (!resources.resourceGroupExists(kShipsGroup)) resources.createResourceGroup(kShipsGroup, true);
        const std::string clone = FormatString("Ship_Waves_%s_clone", ship.node->getName().c_str());
        if (!CloneMaterial("Ship_Waves 01", clone, kShipsGroup)) continue;
        Ogre::MaterialPtr material = FindMaterial(clone);
        if (Ogre::Pass* pass = FirstPass(material)) {
          pass->setDepthCheckEnabled(false);
          pass->setDepthWriteEnabled(false);
        }
        entity->setMaterialName(clone, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
        TShip* target = &ship;
        AddParameterLink("Ships.WavesSpeed." + entity->getName(), [target](float value) { target->wavesSpeed = value; });
      }
    }
  }

  CSplineManager* splines = CSplineManager::getSingletonPtr();
  for (unsigned n = 1; splines; ++n) {
    const CSpline spline = splines->GetSpline(FormatString("%s_%02u", routePrefix.c_str(), n));
    if (spline.Points.empty() || spline.GetLength() < kEpsilon) break;
    routes.push_back(new CShipRoute(spline));
  }
}

void CShipControl::Update(float dt) {
  dt = std::min(std::max(dt, 1.0f / maxFrameRate), 1.0f / minFrameRate);
  if (paused) return;
  UpdateShips(ships, shipRoutes, dt);
  UpdateShips(icebreakers, icebreakerRoutes, dt);
}

bool CShipControl::IsSeen(const TShip& ship) const {
  return camera != nullptr && camera->isVisible(ship.node->_getWorldAABB());
}

Ogre::Vector3 CShipControl::RoutePoint(CShipRoute& route, float distance, const Ogre::Vector3& fallback) {
  Ogre::Vector3 point = fallback;
  route.GetPoint(route.Parameter(distance), point);
  return point;
}

void CShipControl::UpdateShips(std::list<TShip>& fleet, const std::vector<CShipRoute*>& routes, float dt) {
  for (TShip& ship : fleet) {
    if (!ship.active) {
      AssignRoute(ship, routes, dt);
      continue;
    }
    const bool seen = IsSeen(ship);
    if (!ship.shown && !seen) {
      Show(ship);
      ship.shown = true;
    }
    MoveShip(ship, dt);
    if (!seen && ship.laps > 0) {
      // Retired out of view: hidden until it is shown again on a new route, out of view too.
      ship.node->setVisible(false, true);
      ship.shown = false;
      ship.active = false;
      ship.route->inUse = false;
    }
  }
}

void CShipControl::Show(TShip& ship) {
  ship.node->setVisible(true, true);
  for (Ogre::SceneNode* proxy : ship.proxies) proxy->setVisible(false, true);
}

void CShipControl::ShowShips(bool visible) {
  for (auto* fleet : {&ships, &icebreakers}) {
    for (TShip& ship : *fleet) {
      if (visible && ship.shown) {
        Show(ship);
      } else {
        ship.node->setVisible(false, true);
      }
    }
  }
}

void CShipControl::AssignRoute(TShip& ship, const std::vector<CShipRoute*>& routes, float dt) {
  ship.route = nullptr;
  for (int attempt = 0; attempt < 10 && !routes.empty(); ++attempt) {
    CShipRoute* route = routes[static_cast<size_t>(std::rand()) % routes.size()];
    if (!route->inUse) {
      ship.route = route;
      break;
    }
  }
  if (ship.route == nullptr) return;
  CShipRoute& route = *ship.route;
  // Placed hidden: the first update that finds it out of view shows it.
  ship.node->setVisible(false, true);
  route.inUse = true;
  ship.active = true;
  ship.distance = RandomUnit() * route.Length();
  ship.laps = 0;
  ship.shown = false;
  const Ogre::Vector3 p0 = RoutePoint(route, ship.distance, Ogre::Vector3::UNIT_Z);
  ship.distance += shipSpeed * dt;
  const Ogre::Vector3 p1 = RoutePoint(route, ship.distance, p0);
  ship.distance += shipSpeed * dt;
  const TShipFrame frame = ShipFrame(p1 - p0, p1);
  // On the sailing sphere from the start, as every later move puts it.
  ship.node->setPosition(sailRadius * frame.Up);
  ship.node->setOrientation(Ogre::Quaternion(frame.Side, frame.Forward, frame.Up));
  ship.node->_update(true, false);
}

void CShipControl::MoveShip(TShip& ship, float dt) {
  CShipRoute& route = *ship.route;
  ship.distance += shipSpeed * dt;
  const float length = route.Length();
  if (ship.distance >= length) {
    ship.distance -= length;
    ++ship.laps;
  }
  const Ogre::Vector3 u0 = ship.node->getPosition().normalisedCopy();
  const Ogre::Vector3 u1 = RoutePoint(route, ship.distance, u0).normalisedCopy();
  const Ogre::Vector3 travel = (u1 - u0).normalisedCopy();
  const Ogre::Vector3 forward = (0.9f * ship.node->getOrientation().yAxis() + 0.1f * travel).normalisedCopy();
  const TShipFrame frame = ShipFrame(forward, u1);
  ship.node->setPosition(sailRadius * u1);
  ship.node->setOrientation(Ogre::Quaternion(frame.Side, frame.Forward, frame.Up));
  ship.node->_update(true, false);

  if (ship.waves == nullptr) return;
  ship.wavesOffset = std::fmod(ship.wavesOffset - dt * ship.wavesSpeed, 1.0f);
  if (ship.waves->getNumSubEntities() == 0) return;
  Ogre::Pass* pass = FirstPass(ship.waves->getSubEntity(0)->getMaterial());
  if (pass == nullptr) return;
  if (pass->hasFragmentProgram()) {
    // The scroll is a vertex constant; a pass without a vertex program takes it in its
    // fragment program when that declares it.
    const auto params =
        pass->hasVertexProgram() ? pass->getVertexProgramParameters() : pass->getFragmentProgramParameters();
    SetNamedConstantIfExists(params, "texture_scroll_v", ship.wavesOffset);
  } else if (pass->getNumTextureUnitStates() > 0) {
    pass->getTextureUnitState(0)->setTextureScroll(0.0f, ship.wavesOffset);
  }
}

std::set<Ogre::MaterialPtr> CShipControl::CollectMaterials() const {
  std::set<Ogre::MaterialPtr> materials;
  for (const auto* fleet : {&ships, &icebreakers}) {
    for (const TShip& ship : *fleet) {
      for (Ogre::Entity* entity : ship.entities) {
        for (size_t k = 0; k < entity->getNumSubEntities(); ++k) materials.insert(entity->getSubEntity(k)->getMaterial());
      }
      if (ship.waves && ship.waves->getNumSubEntities() > 0) materials.insert(ship.waves->getSubEntity(0)->getMaterial());
    }
  }
  return materials;
}
