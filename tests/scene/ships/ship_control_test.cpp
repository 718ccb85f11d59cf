// Ships on a headless scene: routes taken and given back, placement on the sailing sphere,
// turning, the time step's limits, the speed's start-up value, the wake's scroll, and a
// retired ship kept hidden through the wonders layer's frames.
#include "scene/ships/ship_control.h"

#include "engine/base_application.h"
#include "scene/layers/rirodoz_layer.h"
#include "services/context/context.h"
#include "tests/scene/entities/entity_fixture.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <cstdlib>

namespace {

using entity_test::SetTuning;

// The wonders layer over the test's scene: its packs lie nowhere (each part without one is
// left out), and it sails the ships that the test made in the scene.
class ShipsLayer : public RirodozLayer {
 public:
  ShipsLayer(const TContext* context, const std::string& folder) : RirodozLayer(context) {
    m_BuildingsPack = m_PlanesPack = m_ShipsPack = m_PoleStarsPack = folder + "/none.SSS";
  }
};

class Ships : public entity_test::EntityTest {
 protected:
  Ships() {
    ProgramRandom().seed(26);
    std::srand(26);
    splines_ = std::make_unique<CSplineManager>();
    Ogre::MaterialManager::getSingleton().create("Ship_Waves 01", "General");
    Ogre::MaterialManager::getSingleton().create("Hull", "General");
  }
  ~Ships() override {
    wonders_.reset();
    control_.reset();
    splines_.reset();
  }

  // A ship node with a hull, a wake and a pick proxy.
  void AddShip(const std::string& name) {
    Ogre::Entity* hull = entity_test::MakeEntity(scene_, layer_, name, "Hull", entity_test::Box(Ogre::Vector3(30, 80, 10)));
    Ogre::SceneNode* node = hull->getParentSceneNode();
    entity_test::MakeEntity(scene_, node, "ShipWaves" + name, "Hull", entity_test::Box(Ogre::Vector3(30, 100, 1)));
    entity_test::MakeEntity(scene_, node, "HV_" + name, "Hull", entity_test::Box(Ogre::Vector3(30, 80, 10)));
  }
  // A closed circle of 36 points, `angle` degrees around the direction of (lat, lon).
  void AddRoute(const std::string& name, float lat, float lon, float angle = 5.0f) {
    TSplineEntry& entry = splines_->GetEntry(name);
    const Ogre::Vector3 centre = entity_test::OnGlobe(lat, lon, 1.0f);
    const Ogre::Vector3 side = centre.perpendicular();
    for (int k = 0; k < 36; ++k) {
      const Ogre::Vector3 offset = Ogre::Quaternion(Ogre::Degree(10.0f * k), centre) * side;
      const Ogre::Vector3 p = (centre + offset * std::tan(Ogre::Degree(angle).valueRadians())).normalisedCopy() * 18550.0f;
      entry.World.AddPoint(p, false);
    }
  }
  CShipControl& Make() {
    control_ = std::make_unique<CShipControl>(camera_, &tuning_, nullptr);
    return *control_;
  }
  // The camera far out over (lat, lon), looking at the globe's centre.
  void Look(float lat, float lon) {
    entity_test::Aim(camera_, entity_test::OnGlobe(lat, lon, 30000.0f), Ogre::Vector3::ZERO);
  }
  // The camera looking out into space: no ship is in view.
  void LookAway() { entity_test::Aim(camera_, Ogre::Vector3(0, 0, 30000), Ogre::Vector3(0, 0, 60000)); }
  static int ActiveCount(const std::list<CShipControl::TShip>& fleet) {
    int n = 0;
    for (const auto& ship : fleet) n += ship.active ? 1 : 0;
    return n;
  }

  // The wonders layer, loaded as the scene root loads it; its ships.
  CShipControl& LoadLayer() {
    context_.tuning = &tuning_;
    context_.camera = camera_;
    context_.sceneManager = scene_;
    wonders_ = std::make_unique<ShipsLayer>(&context_, folder_);
    wonders_->Load();
    EXPECT_NE(wonders_->GetShips(), nullptr);
    return *wonders_->GetShips();
  }
  // One frame of the layer, as the scene root updates it.
  void LayerFrame() {
    timer_->Delta = 0.03f;
    wonders_->Update();
  }

  TuningControl tuning_;
  std::unique_ptr<CSplineManager> splines_;
  std::unique_ptr<CShipControl> control_;
  TContext context_;
  std::unique_ptr<ShipsLayer> wonders_;
};

TEST_F(Ships, ARouteCarriesOneShipAndShipsWithoutAFreeRouteWait) {
  for (const char* name : {"Ship01", "Ship02", "Ship03", "Icebreaker01"}) AddShip(name);
  AddShip("Ship05");  // Ship04 is missing: Ship05 is not looked for
  AddRoute("Ship_Route_01", 20, 30);
  AddRoute("Ship_Route_02", -20, 60);
  LookAway();
  CShipControl& ships = Make();
  EXPECT_EQ(ships.ships.size(), 3u);
  EXPECT_EQ(ships.icebreakers.size(), 1u);
  EXPECT_EQ(ships.shipRoutes.size(), 2u);
  EXPECT_TRUE(ships.icebreakerRoutes.empty());
  for (int k = 0; k < 20; ++k) ships.Update(0.03f);
  EXPECT_EQ(ActiveCount(ships.ships), 2);
  EXPECT_EQ(ActiveCount(ships.icebreakers), 0);
  EXPECT_TRUE(ships.shipRoutes[0]->inUse);
  EXPECT_TRUE(ships.shipRoutes[1]->inUse);
  // Out of view, the active ships are shown, on the sailing sphere, upright and heading along
  // their route.
  for (const auto& ship : ships.ships) {
    if (!ship.active) continue;
    EXPECT_TRUE(ship.shown);
    EXPECT_NEAR(ship.node->getPosition().length(), 18550.0f, 0.5f);
    const Ogre::Quaternion q = ship.node->getOrientation();
    EXPECT_NEAR(q.zAxis().dotProduct(ship.node->getPosition().normalisedCopy()), 1.0f, 1e-4f);
    EXPECT_NEAR(q.xAxis().crossProduct(q.yAxis()).dotProduct(q.zAxis()), 1.0f, 1e-4f);
    EXPECT_NEAR(q.Norm(), 1.0f, 1e-4f);
  }
  // The pick proxy is hidden even on a shown ship.
  EXPECT_FALSE(scene_->getEntity("HV_Ship01")->isVisible());
}

TEST_F(Ships, TimeStepsAreLimitedAndDistancesRunBackwardOnReversedRoutes) {
  AddShip("Ship01");
  AddRoute("Ship_Route_01", 20, 30);
  LookAway();
  CShipControl& ships = Make();
  ships.Update(0.03f);
  CShipControl::TShip& ship = ships.ships.front();
  ASSERT_TRUE(ship.active);
  const struct {
    float dt, moved;
  } cases[] = {{0.5f, 0.1f * 17}, {0.0f, 0.001f * 17}, {0.05f, 0.05f * 17}};
  for (const auto& c : cases) {
    const float before = ship.distance;
    ships.Update(c.dt);
    EXPECT_NEAR(ship.distance - before, c.moved, 1e-3f) << c.dt;
  }
  CShipRoute& route = *ships.shipRoutes[0];
  const float length = route.Length();
  route.forward = true;
  EXPECT_FLOAT_EQ(route.Parameter(10.0f), 10.0f);
  EXPECT_FLOAT_EQ(route.Parameter(length * 2), length);
  route.forward = false;
  EXPECT_FLOAT_EQ(route.Parameter(10.0f), length - 10.0f);
  EXPECT_FLOAT_EQ(route.Parameter(0.0f), length);
  ships.paused = true;
  const float before = ship.distance;
  ships.Update(0.05f);
  EXPECT_EQ(ship.distance, before);
}

TEST_F(Ships, ASpeedBelowOneBecomesSeventeenOnlyAtStartUp) {
  SetTuning(tuning_, "Ships.Speed", 0.5f);
  CShipControl& ships = Make();
  EXPECT_EQ(ships.shipSpeed, 17.0f);
  EXPECT_EQ(ships.sailRadius, 18550.0f);
  SetTuning(tuning_, "Ships.Speed", 0.5f);
  EXPECT_EQ(ships.shipSpeed, 0.5f);
}

TEST_F(Ships, TheWakeScrollsBackwardAndWraps) {
  AddShip("Ship01");
  AddRoute("Ship_Route_01", 20, 30);
  LookAway();
  CShipControl& ships = Make();
  SetTuning(tuning_, "Ships.WavesSpeed.ShipWavesShip01", 3.0f);
  CShipControl::TShip& ship = ships.ships.front();
  ASSERT_NE(ship.waves, nullptr);
  EXPECT_EQ(ship.waves->getSubEntity(0)->getMaterialName(), "Ship_Waves_Ship01_clone");
  ships.Update(0.1f);  // takes the route
  const float expected[] = {-0.3f, -0.6f, -0.9f, -0.2f, -0.5f};
  for (float e : expected) {
    ships.Update(0.1f);
    EXPECT_NEAR(ship.wavesOffset, e, 1e-4f);
  }
  EXPECT_EQ(ships.CollectMaterials().size(), 2u);  // the hull's and the wake's
}

TEST_F(Ships, AShipInViewAfterItsLapSailsOnUntilItIsOutOfView) {
  AddShip("Ship01");
  AddRoute("Ship_Route_01", 20, 30, 2.0f);
  LookAway();
  CShipControl& ships = Make();
  ships.Update(0.03f);
  ships.Update(0.03f);
  CShipControl::TShip& ship = ships.ships.front();
  ASSERT_TRUE(ship.shown);
  Look(20, 30);
  ship.laps = 1;
  ships.Update(0.03f);
  EXPECT_TRUE(ship.active);
  EXPECT_TRUE(ship.node->getAttachedObject(0)->isVisible());
  LookAway();
  ships.Update(0.03f);
  EXPECT_FALSE(ship.active);
  EXPECT_FALSE(ship.node->getAttachedObject(0)->isVisible());
  EXPECT_FALSE(ships.shipRoutes[0]->inUse);
  ships.Update(0.03f);
  EXPECT_TRUE(ship.active);  // takes the route again at the next update
  EXPECT_FALSE(ship.shown || ship.laps);
}

bool Visible(const CShipControl::TShip& ship) { return ship.node->getAttachedObject(0)->isVisible(); }

// Through the wonders layer's frames, which show the shown ships and move the fleets on.
TEST_F(Ships, ARetiredShipStaysHiddenWhileInViewAndUntilItSailsAgainOutOfView) {
  // Two ships for one route: the one that retires and the one that waits.
  AddShip("Ship01");
  AddShip("Ship02");
  AddRoute("Ship_Route_01", 20, 30, 2.0f);
  LookAway();
  CShipControl& ships = LoadLayer();
  for (int k = 0; k < 3; ++k) LayerFrame();
  ASSERT_EQ(ActiveCount(ships.ships), 1);
  CShipControl::TShip& sailing = ships.ships.front().active ? ships.ships.front() : ships.ships.back();
  CShipControl::TShip& waiting = &sailing == &ships.ships.front() ? ships.ships.back() : ships.ships.front();
  ASSERT_TRUE(sailing.shown && Visible(sailing));
  EXPECT_FALSE(Visible(waiting));

  // The lap ends out of view: retired and hidden.
  sailing.laps = 1;
  LayerFrame();
  ASSERT_FALSE(sailing.active);
  EXPECT_FALSE(Visible(sailing));

  // The route in view: whichever ship takes it is placed there but not shown, and the other
  // one waits hidden, frame after frame.
  Look(20, 30);
  for (int k = 0; k < 20; ++k) {
    LayerFrame();
    SCOPED_TRACE(k);
    EXPECT_EQ(ActiveCount(ships.ships), 1);
    for (const auto& ship : ships.ships) EXPECT_FALSE(Visible(ship)) << ship.node->getName();
  }
  CShipControl::TShip& next = sailing.active ? sailing : waiting;
  ASSERT_TRUE(next.active);
  ASSERT_TRUE(ships.camera->isVisible(next.node->_getWorldAABB()));

  // Out of view it shows on its new route; the other one stays hidden.
  LookAway();
  LayerFrame();
  LayerFrame();
  EXPECT_TRUE(next.shown && Visible(next));
  CShipControl::TShip& other = &next == &sailing ? waiting : sailing;
  EXPECT_FALSE(other.active || other.shown || Visible(other));
}

}  // namespace
