// Airplanes on a headless scene: lights found by name, starts out of sight, flights toward
// the dispatcher's targets, hiding, copies, the group's cadence and the contrail chains and
// mesh.
#include "scene/airplanes/dispatcher.h"
#include "scene/airplanes/plane.h"
#include "scene/airplanes/plane_group.h"
#include "scene/airplanes/planes.h"

#include "engine/base_application.h"
#include "engine/geometry/geometry.h"
#include "services/context/context.h"
#include "tests/scene/entities/entity_fixture.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace {

using entity_test::SetTuning;

class Airplanes : public entity_test::EntityTest {
 protected:
  Airplanes() {
    ProgramRandom().seed(26);
    std::srand(26);
    auto& materials = Ogre::MaterialManager::getSingleton();
    // Without a render system there are no textures: the templates have no texture units.
    for (const char* name : {"PlanesLight", "Emissive-Alpha", "PlaneTraces", "Glow07", "Body"}) {
      materials.create(name, "General");
    }
    Ogre::ResourceGroupManager::getSingleton().createResourceGroup("Planes", true);
    scene_->getRootSceneNode()->createChildSceneNode("bb2_Sun01", Ogre::Vector3(0, 0, 1e8f));
    context_.tuning = &tuning_;
    context_.camera = camera_;
    context_.sceneManager = scene_;
    // Camera over (lat 0, lon 0).
    entity_test::Aim(camera_, Ogre::Vector3(0, -60000, 0), Ogre::Vector3::ZERO);
    CPlane::s_CameraPosition = Ogre::Vector3(0, -60000, 0);
    SetTuning(tuning_, "Airplane.Radius.Low", 19000);
    SetTuning(tuning_, "Airplane.Radius.High", 19200);
    SetTuning(tuning_, "Airplane.Speed.Low", 1);
    SetTuning(tuning_, "Airplane.Speed.High", 2);
    SetTuning(tuning_, "Airplane.AngleSpeed", 10);
    SetTuning(tuning_, "Airplane.Alpha.Min", 0.3f);
    SetTuning(tuning_, "Airplane.Alpha.Max", 1);
    SetTuning(tuning_, "Airplane.Alpha.Scale", 4);
    SetTuning(tuning_, "Airplane.Alpha.Power", 1);
    SetTuning(tuning_, "Atmosphere.NightLight.BorderlineStart", 0);
    SetTuning(tuning_, "Atmosphere.NightLight.BorderlineWidth", 0.2f);
    dispatcher_.zones = {ZoneAt(0, 60), ZoneAt(40, 0), ZoneAt(-40, 0), ZoneAt(0, -60), ZoneAt(60, 120)};
  }
  ~Airplanes() override {
    group_.reset();
    CPlane::s_CameraPosition = Ogre::Vector3::ZERO;
  }

  static TTargetZone ZoneAt(float lat, float lon) {
    TTargetZone zone;
    zone.lat = lat;
    zone.lon = lon;
    zone.size = 3.0f;
    return zone;
  }

  // A model "Plane_<group>_<nn>": a body, two contrail emitters and four light nodes.
  Ogre::SceneNode* Model(const std::string& name) {
    Ogre::Entity* body = entity_test::MakeEntity(scene_, layer_, name, "Body", entity_test::Box(Ogre::Vector3(40, 40, 10)));
    Ogre::SceneNode* root = body->getParentSceneNode();
    root->createChildSceneNode("Dummy_L" + name, Ogre::Vector3(-60, 0, 0));
    root->createChildSceneNode("Dummy_R" + name, Ogre::Vector3(60, 0, 0));
    const auto light = [&](const std::string& node, const char* material) {
      entity_test::MakeEntity(scene_, root, node, material, entity_test::Box(Ogre::Vector3(2, 2, 2)));
    };
    light("bbRedLight01" + name, "Glow07");
    light("bbWhite01" + name, "Body");
    light("navRed01" + name, "Body");
    light("bbTailLight01" + name, "Glow07");
    return root;
  }

  CPlaneGroup& Group(const std::string& name, int models) {
    group_ = std::make_unique<CPlaneGroup>(name, &context_, layer_);
    group_->AddToTuning();
    for (int k = 1; k <= models; ++k) group_->AddPlane(Model(FormatString("Plane_%s_%02d", name.c_str(), k)));
    return *group_;
  }

  void Frame(float step) {
    timer_->Delta = step;
    group_->Update();
  }

  TContext context_;
  TuningControl tuning_;
  CDispatcher dispatcher_;
  std::unique_ptr<CPlaneGroup> group_;
};

TEST_F(Airplanes, LightsAreFoundByTheirNodeNamesAndGlowLightsGetTheirOwnMaterials) {
  CPlaneGroup& group = Group("Jet", 2);
  const CPlane& first = *group.airplanes[0];
  ASSERT_EQ(first.redLights.size(), 1u);
  EXPECT_EQ(first.redLights[0]->getName(), "bbRedLight01Plane_Jet_01");  // red and glow, not white
  ASSERT_EQ(first.whiteLights.size(), 1u);
  EXPECT_EQ(first.whiteLights[0]->getName(), "bbWhite01Plane_Jet_01");
  ASSERT_EQ(first.glowLights.size(), 2u);
  EXPECT_EQ(first.glowLights[0]->getSubEntity(0)->getMaterialName(), "Glow08");
  EXPECT_EQ(first.glowLights[1]->getSubEntity(0)->getMaterialName(), "Glow09");
  EXPECT_EQ(group.airplanes[1]->glowLights[0]->getSubEntity(0)->getMaterialName(), "Glow10");
  EXPECT_TRUE(Ogre::MaterialManager::getSingleton().getByName("PlaneLights", "General"));
  EXPECT_EQ(first.name, "Plane_Jet");
  EXPECT_EQ(first.emitters.size(), 2u);
  EXPECT_FALSE(first.flying);
}

TEST_F(Airplanes, AStartComesOutOfSightOrBehindTheGlobe) {
  CPlane& plane = *Group("Jet", 1).airplanes[0];
  for (int k = 0; k < 20; ++k) {
    plane.Start();
    EXPECT_TRUE(plane.flying);
    EXPECT_LT(plane.GetAlpha(plane.node->getPosition()), 0.01f);
    EXPECT_NEAR(plane.node->getPosition().length(), plane.radius, 0.1f);
    EXPECT_GE(plane.radius, 19000.0f);
    EXPECT_LE(plane.radius, 19200.0f);
    // Level flight: up along the position, forward across it.
    const Ogre::Quaternion q = plane.node->getOrientation();
    EXPECT_NEAR(q.yAxis().dotProduct(plane.node->getPosition().normalisedCopy()), 1.0f, 1e-4f);
    EXPECT_NEAR(q.zAxis().dotProduct(q.yAxis()), 0.0f, 1e-4f);
    ASSERT_NE(dispatcher_.FindRoute(&plane), nullptr);
  }
  // Everything visible: the start lies straight behind the globe.
  SetTuning(tuning_, "Airplane.Alpha.Min", -1);
  plane.Start();
  EXPECT_TRUE((plane.node->getPosition().normalisedCopy() - Ogre::Vector3::UNIT_Y).isZeroLength());
}

TEST_F(Airplanes, AFlightTurnsTowardItsTargetWithBankAndStaysOnItsSphere) {
  CPlane& plane = *Group("Jet", 1).airplanes[0];
  plane.Start();
  float maxBank = 0.0f;
  int reached = 0;
  for (int k = 0; k < 3000; ++k) {
    timer_->Delta = 0.05f;
    plane.Update();
    if (dispatcher_.FindRoute(&plane)->at(0).zone >= 0) ++reached;
    const Ogre::Vector3 up = plane.node->getPosition().normalisedCopy();
    maxBank = std::max(maxBank, plane.node->getOrientation().yAxis().angleBetween(up).valueDegrees());
    EXPECT_NEAR(plane.node->getPosition().length(), plane.radius, 0.5f);
  }
  // Banked in its turns, but never by more than RollAngle / 2 (a half turn).
  EXPECT_GT(maxBank, 0.1f);
  EXPECT_LE(maxBank, 5.0f + 1e-3f);
  // Steering brought it to a target, and the route moved on from there.
  EXPECT_GT(reached, 0);
}

TEST_F(Airplanes, HidingWaitsUntilTheAirplaneIsOutOfSight) {
  CPlane& plane = *Group("Jet", 1).airplanes[0];
  plane.Start();
  // Put it right under the camera.
  plane.node->setPosition(Ogre::Vector3(0, -19000, 0));
  plane.flightClock = 42.0f;
  plane.Hide(false);
  EXPECT_TRUE(plane.flying);
  EXPECT_EQ(plane.lastVisible, 42.0f);
  EXPECT_EQ(plane.flightClock, 42.0f);  // the clock moves only once per frame, in the group
  plane.node->setPosition(Ogre::Vector3(0, 19000, 0));
  plane.Hide(false);
  EXPECT_FALSE(plane.flying);
  EXPECT_FALSE(plane.entity->isVisible());
  EXPECT_EQ(dispatcher_.FindRoute(&plane), nullptr);
  EXPECT_TRUE(plane.traces.empty());
}

TEST_F(Airplanes, CopiesTakeTheNextFreeNumber) {
  CPlaneGroup& group = Group("Jet", 1);
  CPlane& plane = *group.airplanes[0];
  plane.lightsEnabled = true;
  std::unique_ptr<CPlane> second(plane.Clone());
  std::unique_ptr<CPlane> third(plane.Clone());
  EXPECT_EQ(second->node->getName(), "Plane_Jet_02");
  EXPECT_EQ(third->node->getName(), "Plane_Jet_03");
  EXPECT_EQ(third->name, "Plane_Jet");
  EXPECT_TRUE(third->lightsEnabled);
  EXPECT_EQ(third->emitters.size(), 2u);
  EXPECT_EQ(third->emitters[0]->getName(), "Dummy_LPlane_Jet_01_02");  // the second copy took _01
  EXPECT_EQ(third->glowLights.size(), 2u);
  ASSERT_NE(plane.home, nullptr);
  EXPECT_EQ(third->home, plane.home);
  EXPECT_FALSE(third->flying);
  // Not flying, the copy stands out of the scene graph; flying, under the model's node.
  EXPECT_EQ(third->node->getParentSceneNode(), nullptr);
  third->Start();
  EXPECT_EQ(third->node->getParentSceneNode(), plane.home);
  third->Hide(true);
  EXPECT_EQ(third->node->getParentSceneNode(), nullptr);
}

TEST_F(Airplanes, AGroupStartsOneAirplaneAFrameAndCopiesUpToItsLimit) {
  CPlaneGroup& group = Group("Jet", 3);
  SetTuning(tuning_, "Airplane.Jet.MaxActivePlanes", 5);
  const size_t expected[] = {1, 2, 3, 4, 5, 5, 5};
  for (size_t frame = 0; frame < 7; ++frame) {
    Frame(0.03f);
    EXPECT_EQ(group.FlyingCount(), expected[frame]) << frame;
  }
  EXPECT_EQ(group.airplanes.size(), 5u);

  CPlaneGroup& unique = Group("unique", 3);
  SetTuning(tuning_, "Airplane.unique.MaxActivePlanes", 5);
  for (int frame = 0; frame < 6; ++frame) Frame(0.03f);
  EXPECT_EQ(unique.FlyingCount(), 3u);
  EXPECT_EQ(unique.airplanes.size(), 3u);

  CPlaneGroup& none = Group("Prop", 2);
  SetTuning(tuning_, "Airplane.Prop.MaxActivePlanes", 0);
  for (int frame = 0; frame < 3; ++frame) Frame(0.03f);
  EXPECT_EQ(none.FlyingCount(), 0u);
}

TEST_F(Airplanes, FlightsEndOnlyOutOfSightAndAllAtOnceWhenSwitchedOff) {
  CPlaneGroup& group = Group("Jet", 2);
  SetTuning(tuning_, "Airplane.Jet.MaxActivePlanes", 2);
  Frame(0.03f);
  Frame(0.03f);
  ASSERT_EQ(group.FlyingCount(), 2u);
  CPlane& seen = *group.airplanes[0];
  CPlane& hidden = *group.airplanes[1];
  group.stopping = true;
  seen.node->setPosition(Ogre::Vector3(0, -19100, 0));
  hidden.node->setPosition(Ogre::Vector3(0, 19100, 0));
  seen.flightClock = hidden.flightClock = 20.0f;  // past TimeBeforeHide, well before the duration
  timer_->Delta = 0.0f;
  group.Update();
  EXPECT_TRUE(seen.flying);
  EXPECT_EQ(seen.lastVisible, 20.0f);
  EXPECT_FALSE(hidden.flying);
  EXPECT_EQ(group.FlyingCount(), 1u);  // no new start while stopping

  group.stopping = false;
  group.enabled = false;
  seen.duration = 0.0f;
  timer_->Delta = 11.0f;
  group.Update();
  EXPECT_EQ(group.FlyingCount(), 0u);
  EXPECT_FALSE(seen.entity->isVisible());
}

TEST_F(Airplanes, ContrailPointCountsAreTruncated) {
  CPlaneGroup& group = Group("Jet", 1);
  SetTuning(tuning_, "Airplane.Jet.TraceSegnemtsCount", 1.7f);
  EXPECT_EQ(group.trace.Count, 2u);
  SetTuning(tuning_, "Airplane.Jet.TraceSegnemtsCount", 40.9f);
  EXPECT_EQ(group.trace.Count, 40u);
}

TEST_F(Airplanes, ANewChainIsAStraightLineAndGrowsByOnePointAtMost) {
  CPlaneGroup& group = Group("Jet", 1);
  CPlane& plane = *group.airplanes[0];
  plane.Start();
  plane.UpdateTraces(0.03f);
  ASSERT_EQ(plane.traces.size(), 2u);
  const TTrace& chain = plane.traces[0];
  ASSERT_EQ(chain.points.size(), 40u);
  const Ogre::Vector3 emitter = plane.emitters[0]->_getDerivedPosition();
  const Ogre::Vector3 back = plane.emitters[0]->_getDerivedOrientation().zAxis();
  size_t i = 0;
  for (const TTracePoint& point : chain.points) {
    EXPECT_TRUE((point.position - (emitter - back * 100.0f * static_cast<float>(i))).isZeroLength()) << i;
    ++i;
  }
  for (int k = 0; k < 400; ++k) {
    timer_->Delta = 0.1f;
    plane.Update();
    EXPECT_LE(plane.traces[0].points.size(), 41u);
  }
  EXPECT_EQ(plane.traces[0].points.front().t, 0.0f);
  EXPECT_TRUE((plane.traces[0].points.front().position - plane.emitters[0]->_getDerivedPosition()).isZeroLength());
}

// How well a point at `position` is seen from a camera at `camera`: with n and c the unit
// vectors of the two, (n . c - Min) x Scale, limited to 0 to 1, to the power Power, times
// Max. Worked out in double.
double Visibility(const Ogre::Vector3& position, const Ogre::Vector3& camera, const TPlaneAlphaParams& params) {
  const double n[3] = {position.x, position.y, position.z}, c[3] = {camera.x, camera.y, camera.z};
  const double lengths = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  const double cosine = (n[0] * c[0] + n[1] * c[1] + n[2] * c[2]) / lengths;
  const double a = std::clamp((cosine - params.Min) * params.Scale, 0.0, 1.0);
  return params.Max * std::pow(a, static_cast<double>(params.Power));
}

TEST_F(Airplanes, AlongTheChainTheShareOfItsLengthAndTheFadeFollowThePointsWhereTheyStand) {
  // Points that stand still keep what was worked out for them; the newest follows the
  // emitter. After a flight with the camera moving, each point's share of the chain's length
  // and its fade must be what the points' places give.
  CPlaneGroup& group = Group("Jet", 1);
  CPlane& plane = *group.airplanes[0];
  plane.alphaParams = TPlaneAlphaParams{0.2f, 0.9f, 2.0f, 1.5f};
  plane.Start();
  for (int k = 0; k < 300; ++k) {
    timer_->Delta = 0.1f;
    // The camera some 55 degrees off the airplane, going round it: the chain's points stand
    // where the fade runs between nothing and all of Max.
    const Ogre::Vector3 up = plane.node->_getDerivedPosition().normalisedCopy();
    const Ogre::Vector3 off = Ogre::Quaternion(Ogre::Radian(0.01f * static_cast<float>(k)), up) * up.perpendicular();
    CPlane::s_CameraPosition = (Ogre::Quaternion(Ogre::Degree(55.0f), off) * up) * 30000.0f;
    plane.Update();
  }
  const float full = static_cast<float>(group.trace.Count) * group.trace.Len;
  size_t between = 0;
  for (const TTrace& chain : plane.traces) {
    ASSERT_GT(chain.points.size(), 2u);
    float along = 0.0f;
    const TTracePoint* previous = nullptr;
    size_t i = 0;
    for (const TTracePoint& point : chain.points) {
      if (previous) along += previous->position.distance(point.position);
      EXPECT_NEAR(point.t, std::min(along / full, 1.0f), 1e-4f) << i;
      EXPECT_NEAR(point.alpha, Visibility(point.position, CPlane::s_CameraPosition, plane.alphaParams), 1e-5) << i;
      between += point.alpha > 0.01f && point.alpha < 0.89f ? 1 : 0;
      previous = &point;
      ++i;
    }
  }
  EXPECT_GT(between, 10u);
}

TEST_F(Airplanes, TheContrailMeshGrowsUnderItsNameAndNeverShrinks) {
  CPlaneGroup& group = Group("Jet", 1);
  CPlane& plane = *group.airplanes[0];
  // Points in sight, half way along their chains (a point that draws nothing leaves its
  // segments out of the mesh).
  group.trace.Alpha = 1.0f;
  const auto chains = [&](size_t a, size_t b) {
    plane.traces.assign(2, TTrace());
    TTracePoint seen;
    seen.alpha = 1.0f;
    seen.t = 0.5f;
    for (size_t k = 0; k < a; ++k) plane.traces[0].points.push_back(seen);
    for (size_t k = 0; k < b; ++k) plane.traces[1].points.push_back(seen);
    group.UpdateTraces();
  };
  chains(60, 40);
  ASSERT_NE(group.tracesEntity, nullptr);
  const std::string name = group.tracesName;
  EXPECT_EQ(name.rfind("Traces_Jet", 0), 0u);
  EXPECT_EQ(group.tracesCapacity, 100u);
  Ogre::SubMesh* sub = group.tracesMesh->getSubMesh(0);
  EXPECT_EQ(sub->vertexData->vertexCount, 200u);
  EXPECT_EQ(sub->indexData->indexCount, 6u * 59 + 6u * 39);
  chains(61, 40);
  EXPECT_EQ(group.tracesCapacity, 101u);
  EXPECT_EQ(group.tracesName, name);
  EXPECT_EQ(group.tracesEntity->getName(), name);
  chains(40, 40);
  EXPECT_EQ(group.tracesCapacity, 101u);
  EXPECT_EQ(group.tracesMesh->getSubMesh(0)->vertexData->vertexCount, 160u);
}

TEST_F(Airplanes, TheSetIsActiveWhileAnyAirplaneFlies) {
  CPlanes planes(&context_);
  planes.groups.push_back(std::make_unique<CPlaneGroup>("Jet", &context_, layer_));
  planes.groups[0]->AddToTuning();
  planes.groups[0]->AddPlane(Model("Plane_Jet_01"));
  EXPECT_FALSE(planes.IsActive());
  EXPECT_FALSE(planes.IsChanging());
  planes.groups[0]->airplanes[0]->Start();
  EXPECT_TRUE(planes.IsActive());
  planes.groups[0]->airplanes[0]->Hide(true);
  EXPECT_FALSE(planes.IsActive());
  planes.groups.clear();
}

}  // namespace
