// The per-frame CPU of the wonders layer's moving content: 200 airplanes in flight with
// their flashing and glow lights, each dragging two contrails that the group refills into one
// dynamic mesh every frame, and 50 ships sailing their route loops with scrolling wakes.
#include "bench/headless_root.h"
#include "engine/base_application.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/spline.h"
#include "engine/tuning/tuning_control.h"
#include "scene/airplanes/dispatcher.h"
#include "scene/airplanes/plane_group.h"
#include "services/context/context.h"
#include "scene/ships/ship_control.h"
#include "services/time/global_timer.h"
#include "services/log/log_line.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void SetValue(TuningControl& tuning, const std::string& name, float value) {
  std::lock_guard<std::recursive_mutex> lock(tuning.Mutex);
  TParameterValue& stored = tuning.GetValue(name);
  stored.Value = value;
  TuningControl::ClampValue(stored);
  tuning.SetParameter(name, stored.Value);
}

// One airplane model: a body, two contrail emitters and a red and a white light.
Ogre::SceneNode* AirplaneModel(Ogre::SceneManager* scene, Ogre::SceneNode* parent) {
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createPlane(
      "bench_airplane_mesh", "General", Ogre::Plane(Ogre::Vector3::UNIT_Y, 0), 180, 140, 1, 1, true, 1, 1, 1,
      Ogre::Vector3::UNIT_Z, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
      true, true);
  mesh->getSubMesh(0)->setMaterialName("Body", "General");
  Ogre::SceneNode* root = parent->createChildSceneNode("Plane_Jet_01");
  root->attachObject(scene->createEntity("Plane_Jet_01", mesh->getName()));
  root->createChildSceneNode("Dummy_L", Ogre::Vector3(-70, 0, -60));
  root->createChildSceneNode("Dummy_R", Ogre::Vector3(70, 0, -60));
  root->createChildSceneNode("bbRedLight01", Ogre::Vector3(-90, 0, 0))->attachObject(
      scene->createEntity("bbRedLight01", mesh->getName()));
  root->createChildSceneNode("bbWhiteLight01", Ogre::Vector3(0, 0, -70))->attachObject(
      scene->createEntity("bbWhiteLight01", mesh->getName()));
  return root;
}

void BM_AirplanesAndShipsFrame(benchmark::State& state) {
  HeadlessRoot engine;
  Ogre::SceneManager* scene = Ogre::Root::getSingleton().createSceneManager();
  auto splines = CSplineManager::getSingletonPtr() ? nullptr : std::make_unique<CSplineManager>();
  CGlobalTimer timer([] { return 0ul; }, [] {});
  ProgramRandom().seed(26);
  std::srand(26);
  auto& materials = Ogre::MaterialManager::getSingleton();
  for (const char* name : {"PlanesLight", "Emissive-Alpha", "PlaneTraces", "Body", "Ship_Waves 01"}) {
    // No render system: templates without texture units or programs. Each airplane copies
    // "Emissive-Alpha" for its glow lights as in the renderer; without a program the copies
    // take no brightness constant per frame, the one part of the lights' work left out.
    if (!materials.getByName(name, "General")) materials.create(name, "General");
  }
  auto& resources = Ogre::ResourceGroupManager::getSingleton();
  if (!resources.resourceGroupExists("Planes")) resources.createResourceGroup("Planes", true);

  Ogre::Camera* camera = scene->createCamera("bench camera");
  camera->setNearClipDistance(100);
  camera->setFarClipDistance(200000);
  Ogre::SceneNode* cameraNode = scene->getRootSceneNode()->createChildSceneNode(LatLongToVector(45, 5, 30000));
  cameraNode->attachObject(camera);
  cameraNode->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  cameraNode->_update(true, false);
  scene->getRootSceneNode()->createChildSceneNode("bb2_Sun01", LatLongToVector(0, 90, 3e8f));
  Ogre::SceneNode* layer = scene->getRootSceneNode()->createChildSceneNode("Wonders");

  TuningControl tuning;
  const std::pair<const char*, float> values[] = {
      {"Airplane.Radius.Low", 18900}, {"Airplane.Radius.High", 19100}, {"Airplane.Speed.Low", 0.4f},
      {"Airplane.Speed.High", 0.7f}, {"Airplane.AngleSpeed", 8}, {"Airplane.Alpha.Min", 0.35f},
      {"Airplane.Alpha.Max", 1}, {"Airplane.Alpha.Scale", 6}, {"Airplane.Alpha.Power", 1},
      {"Airplane.TraceTCSpeed", 0.05f}, {"Airplane.TraceTCParam", 0.7f}, {"Airplane.TraceAlpha", 0.6f},
      {"Airplane.TraceNoiseFrequency", 0.002f}, {"Airplane.TraceNoiseStrenght", 40},
      {"Airplane.Jet.MaxActivePlanes", 200}, {"Airplane.Jet.MinFlightTime", 1e6f},
      {"Airplane.Jet.MaxFlightTime", 1e6f}, {"Atmosphere.NightLight.BorderlineStart", 0},
      {"Atmosphere.NightLight.BorderlineWidth", 0.2f}};
  for (const auto& [name, value] : values) SetValue(tuning, name, value);
  TContext context;
  context.tuning = &tuning;
  context.camera = camera;
  context.sceneManager = scene;

  CDispatcher dispatcher;
  for (int k = 0; k < 16; ++k) {
    TTargetZone zone;
    zone.lat = -60.0f + 8.0f * k;
    zone.lon = -180.0f + 22.5f * k;
    zone.size = 5.0f;
    for (int l = 1; l <= 4; ++l) zone.links.push_back((k + 3 * l) % 16);
    dispatcher.zones.push_back(zone);
  }
  auto group = std::make_unique<CPlaneGroup>("Jet", &context, layer);
  group->AddToTuning();
  group->AddPlane(AirplaneModel(scene, layer));
  // The lights are on from the start, as the wonders layer has them: the copies the group
  // makes take the switch over.
  for (auto& plane : group->airplanes) plane->lightsEnabled = true;
  CPlane::s_CameraPosition = camera->getDerivedPosition();
  for (int k = 0; k < 260; ++k) {
    timer.Delta = 0.04f;
    group->Update();
  }

  // 50 ships on 50 routes.
  Ogre::MeshPtr hull = Ogre::MeshManager::getSingleton().createPlane(
      "bench_ship_mesh", "General", Ogre::Plane(Ogre::Vector3::UNIT_Z, 0), 140, 440, 1, 1, true, 1, 1, 1,
      Ogre::Vector3::UNIT_Y, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
      true, true);
  for (int s = 1; s <= 50; ++s) {
    const std::string name = FormatString("Ship%02d", s);
    Ogre::SceneNode* node = layer->createChildSceneNode(name);
    node->attachObject(scene->createEntity(name, hull->getName()));
    node->createChildSceneNode("ShipWaves" + name)->attachObject(scene->createEntity("ShipWaves" + name, hull->getName()));
    TSplineEntry& route = CSplineManager::getSingleton().GetEntry(FormatString("Ship_Route_%02d", s));
    const Ogre::Vector3 centre = LatLongToVector(-50.0f + 2.0f * s, 7.0f * s, 1.0f);
    for (int k = 0; k < 36; ++k) {
      const Ogre::Vector3 offset = Ogre::Quaternion(Ogre::Degree(10.0f * k), centre) * centre.perpendicular();
      route.World.AddPoint((centre + 0.05f * offset).normalisedCopy() * 18550.0f, false);
    }
  }
  CShipControl ships(camera, &tuning, nullptr);
  for (int k = 0; k < 100; ++k) ships.Update(0.03f);

  size_t points = 0;
  for (auto _ : state) {
    timer.Delta = 0.04f;
    group->SetBaseAlpha(1.0f);
    group->Update();
    ships.Update(0.04f);
    benchmark::ClobberMemory();
  }
  for (const auto& plane : group->airplanes) {
    for (const auto& trace : plane->traces) points += trace.points.size();
  }
  state.counters["airplanes"] = static_cast<double>(group->FlyingCount());
  state.counters["contrail_points"] = static_cast<double>(points);
  state.counters["ships"] = static_cast<double>(ships.ships.size());

  group.reset();
  for (const char* name : {"Planes"}) {
    if (resources.resourceGroupExists(name)) resources.destroyResourceGroup(name);
  }
  CPlane::s_CameraPosition = Ogre::Vector3::ZERO;
  Ogre::Root::getSingleton().destroySceneManager(scene);
}
BENCHMARK(BM_AirplanesAndShipsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
