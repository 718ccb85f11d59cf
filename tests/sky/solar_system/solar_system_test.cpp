// The Moon and the planets as scene bodies: their entities, materials, tuning, draw order,
// places on the sky sphere, sizes and orientations, on a headless engine.
#include "sky/solar_system/solar_system.h"

#include "engine/geometry/geometry.h"
#include "engine/tuning/tuning_control.h"
#include "services/math/pi.h"
#include "services/time/global_timer.h"
#include "sky/solar_system/geocentric_place.h"
#include "services/time/astronomical_time.h"
#include "support/headless_engine.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

const char* const kBodies[] = {"Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

// The render queue priority an object was given; the engine keeps it protected and has no
// getter, so it is read through a member pointer of a class that is never made.
struct PriorityAccess : Ogre::MovableObject {
  static Ogre::ushort Of(const Ogre::MovableObject* object) {
    constexpr Ogre::ushort Ogre::MovableObject::*member = &PriorityAccess::mRenderQueuePriority;
    return object->*member;
  }
};

// The astronomical clock stands still at 2000-01-01 12:00 UT (the sun's direction without a
// sun object, and the ecliptic's pole, are read from it).
int64_t FixedTicks() { return static_cast<int64_t>((2451545.0 - 2440587.5) * 86400.0 * 1e7); }

class SolarSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAstronomicalTickSource(&FixedTicks);
    folder_ = test_support::MakeScratchFolder("solar-system");
    engine_ = std::make_unique<test_support::HeadlessEngine>(folder_);
    scene_ = engine_->Root().createSceneManager();
    for (const char* name : {"Planets", "PlanetsWithRings", "Moon"}) MakeMaterial(name);
    for (const char* body : kBodies) AddBody(body);
  }
  void TearDown() override {
    SetAstronomicalTickSource(nullptr);
    solar_.reset();
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  static Ogre::MaterialPtr MakeMaterial(const std::string& name) {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, "General");
    if (material->getNumTechniques() == 0) material->createTechnique();
    if (material->getTechnique(0)->getNumPasses() == 0) material->getTechnique(0)->createPass();
    return material;
  }

  // An entity "PLANET_<name>" on a node of its own; ringed planets have a second sub-mesh.
  void AddBody(const std::string& name, bool withEntity = true) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("mesh_" + name, "General");
    const bool ringed = name == "Saturn" || name == "Uranus";
    for (int k = 0; k < (ringed ? 2 : 1); ++k) {
      const std::string material = name + (k == 0 ? "_surface" : "_rings");
      MakeMaterial(material)->getTechnique(0)->getPass(0)->setDiffuse(0.25f * (k + 1), 0, 0, 1);
      Ogre::SubMesh* sub = mesh->createSubMesh();
      sub->useSharedVertices = false;
      sub->vertexData = new Ogre::VertexData();
      sub->setMaterialName(material, "General");
    }
    if (!withEntity) return;
    Ogre::Entity* entity = scene_->createEntity("PLANET_" + name, mesh);
    scene_->getRootSceneNode()->createChildSceneNode("node_" + name)->attachObject(entity);
  }

  void Init() {
    solar_ = std::make_unique<CSolarSystem>();
    solar_->Init(scene_, &tuning_);
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  Ogre::SceneManager* scene_ = nullptr;
  TuningControl tuning_;
  std::unique_ptr<CSolarSystem> solar_;
};

TEST_F(SolarSystemTest, InitTakesEveryBodyWithItsMaterialAndRenderOrder) {
  Init();
  ASSERT_EQ(solar_->bodies.size(), 9u);
  for (std::size_t k = 0; k < 9; ++k) {
    CPlanet* body = solar_->bodies[k];
    EXPECT_EQ(body->GetName(), kBodies[k]);
    EXPECT_EQ(solar_->FindBody(kBodies[k]), body);
    ASSERT_NE(body->entity, nullptr);
    EXPECT_EQ(body->entity->getName(), std::string("PLANET_") + kBodies[k]);
    EXPECT_EQ(body->node, scene_->getSceneNode(std::string("node_") + kBodies[k]));
    EXPECT_TRUE(body->entity->getMesh()->getBounds().isInfinite()) << kBodies[k];
  }
  EXPECT_EQ(solar_->FindBody("Sun"), nullptr);
  EXPECT_EQ(solar_->FindBody("moon"), nullptr);

  // The Moon: the template "Moon" itself, with the pack's settings; group 46, priority 70.
  Ogre::Entity* moon = solar_->moon.entity;
  EXPECT_EQ(moon->getSubEntity(0)->getMaterialName(), "Moon");
  EXPECT_FLOAT_EQ(moon->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getDiffuse().r, 0.25f);
  EXPECT_EQ(moon->getRenderQueueGroup(), 46);
  EXPECT_TRUE(moon->getVisible());
  EXPECT_FALSE(moon->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getDepthCheckEnabled());

  // The planets: clones named after them, group 45; the ringed ones test depth, the rings
  // keep their own texture settings.
  for (CPlanet* planet : solar_->planets) {
    const Ogre::MaterialPtr& material = planet->entity->getSubEntity(0)->getMaterial();
    EXPECT_EQ(material->getName(), planet->GetName() + "_material");
    EXPECT_FLOAT_EQ(material->getTechnique(0)->getPass(0)->getDiffuse().r, 0.25f);
    EXPECT_EQ(planet->entity->getRenderQueueGroup(), 45);
    const bool ringed = planet == &solar_->saturn || planet == &solar_->uranus;
    EXPECT_EQ(material->getTechnique(0)->getPass(0)->getDepthCheckEnabled(), ringed) << planet->GetName();
  }
  const Ogre::MaterialPtr& rings = solar_->saturn.entity->getSubEntity(1)->getMaterial();
  EXPECT_EQ(rings->getName(), "Saturn_rings_material");
  EXPECT_FLOAT_EQ(rings->getTechnique(0)->getPass(0)->getDiffuse().r, 0.5f);
}

TEST_F(SolarSystemTest, AMissingBodyEndsInitWithTheEnginesException) {
  scene_->destroyEntity("PLANET_Neptune");
  solar_ = std::make_unique<CSolarSystem>();
  EXPECT_THROW(solar_->Init(scene_, &tuning_), Ogre::Exception);
}

TEST_F(SolarSystemTest, SizesFollowTheTuning) {
  tuning_.GetParameter("StarrySky.Planets.Mars.size", 2.0f);  // as a tuning file gives it
  Init();
  EXPECT_FLOAT_EQ(solar_->mars.size, 200000.0f);
  EXPECT_FLOAT_EQ(solar_->venus.size, 100000.0f);
  tuning_.SetParameter("StarrySky.Planets.Venus.size", 0.5f);
  EXPECT_FLOAT_EQ(solar_->venus.size, 50000.0f);

  solar_->UpdatePositionsAt(2451545.0, nullptr, 1.5f);
  EXPECT_EQ(solar_->mars.node->getScale(), Ogre::Vector3(200000.0f));
  EXPECT_FLOAT_EQ(solar_->moon.size, 150000.0f);
  // The Moon grows as it comes nearer: its mean distance over its distance.
  const float expected = static_cast<float>(CMoon::kMeanDistance / solar_->moon.distance) * 150000.0f;
  EXPECT_NEAR(solar_->moon.node->getScale().x, expected, expected * 1e-5f);
  // "ScaleAnimationSpeed" comes in with its default.
  EXPECT_FLOAT_EQ(solar_->animationSpeed, 3.0f);
}

TEST_F(SolarSystemTest, BodiesStandOnTheSkySphereAtTheirGeocentricPlaces) {
  Init();
  const double jd = 2460569.375;
  solar_->UpdatePositionsAt(jd, nullptr, 1.0f);
  for (CPlanet* body : solar_->bodies) {
    const float radius = body == &solar_->uranus ? 1.5e8f : 3e8f;
    EXPECT_NEAR(body->node->getPosition().length(), radius, radius * 1e-6f) << body->GetName();
  }

  // Mars: the direction of its right ascension and declination, the sky turned by the mean
  // sidereal time; its distance now the one from the Earth.
  TSolarSystemSnapshot s;
  ComputeSolarSystemSnapshot(jd, s);
  const TEquatorialPlace mars =
      PlanetGeocentricEquatorial(s.planets[kMars], s.sun.longitude, s.sun.distance, s.frame.obliquity);
  double ra = mars.rightAscension * math::kDegreesPerRadian;
  if (ra < 0) ra += 360.0;
  const Ogre::Vector3 expected = LatLongToVector(static_cast<float>(mars.declination * math::kDegreesPerRadian),
                                                 static_cast<float>(ra - GreenwichMeanSiderealTime(jd, 0.0)), 1.0f);
  EXPECT_LT(solar_->mars.node->getPosition().normalisedCopy().angleBetween(expected).valueDegrees(), 1e-3f);
  EXPECT_NEAR(solar_->mars.distance, mars.distance, 1e-9);
}

TEST_F(SolarSystemTest, FartherPlanetsAreDrawnFirst) {
  Init();
  const CPlanet* const tableOrder[] = {&solar_->mercury, &solar_->venus,  &solar_->mars,    &solar_->jupiter,
                                       &solar_->saturn,  &solar_->uranus, &solar_->neptune, &solar_->pluto};
  for (double jd : {2433282.5, 2445000.5, 2451545.0, 2470171.5}) {
    TSolarSystemSnapshot s;
    ComputeSolarSystemSnapshot(jd, s);
    const auto heliocentric = [&](const CPlanet* planet) {
      for (std::size_t i = 0; i < kSolarSystemPlanetCount; ++i) {
        if (tableOrder[i] == planet) return s.planets[i].distance;
      }
      return -1.0;
    };
    solar_->UpdatePositionsAt(jd, nullptr, 1.0f);
    for (std::size_t k = 0; k < solar_->planets.size(); ++k) {
      const CPlanet* planet = solar_->planets[k];
      EXPECT_EQ(planet->entity->getRenderQueueGroup(), 45);
      EXPECT_EQ(PriorityAccess::Of(planet->entity), static_cast<int>(30 + k)) << planet->GetName();
      if (k + 1 < solar_->planets.size()) {
        EXPECT_GT(heliocentric(planet), heliocentric(solar_->planets[k + 1])) << jd << " " << planet->GetName();
      }
    }
    // Pluto came inside Neptune's orbit from 1979 to 1999.
    const CPlanet* farthest = jd == 2445000.5 ? static_cast<CPlanet*>(&solar_->neptune) : &solar_->pluto;
    EXPECT_EQ(solar_->planets[0], farthest) << jd;
    EXPECT_EQ(solar_->planets[7], &solar_->mercury);
  }
}

TEST_F(SolarSystemTest, PlanetsTurnTheirLitSideToTheSunAndTheMoonItsFaceToTheEarth) {
  Init();
  solar_->UpdatePositionsAt(2451545.0, nullptr, 1.0f);
  const Ogre::Vector3 sun = SunSkyDirection(nullptr);
  for (CPlanet* planet : solar_->planets) {
    // Local +Y points from the sun towards the body.
    const Ogre::Vector3 away = planet->node->getOrientation() * Ogre::Vector3::UNIT_Y;
    const Ogre::Vector3 fromSun =
        (planet->node->getPosition().normalisedCopy() * static_cast<float>(planet->distance) - sun).normalisedCopy();
    EXPECT_LT(away.angleBetween(fromSun).valueDegrees(), 0.01f) << planet->GetName();
    EXPECT_NEAR(planet->node->getOrientation().Norm(), 1.0f, 1e-4f);
  }
  const Ogre::Vector3 moonFace = solar_->moon.node->getOrientation() * Ogre::Vector3::UNIT_Y;
  EXPECT_LT(moonFace.angleBetween(-solar_->moon.node->getPosition()).valueDegrees(), 0.01f);
  // North of the Moon's face lies towards the ecliptic's pole.
  const Ogre::Vector3 moonNorth = solar_->moon.node->getOrientation() * Ogre::Vector3::UNIT_Z;
  EXPECT_GT(moonNorth.dotProduct(GetEclipticPoleDirection()), 0.9f);
}

TEST_F(SolarSystemTest, MoonIsPlacedForItsObserverAndLargerAtPerigee) {
  Init();
  // 2012-05-06 03:35 UT: the Moon near perigee (356 955 km); 2012-05-19: near apogee.
  struct Case {
    double jd;
    float lowScale, highScale;
  } cases[] = {{2456053.65, 1.06f, 1.09f}, {2456066.5, 0.90f, 0.95f}};
  for (const Case& c : cases) {
    solar_->UpdatePositionsAt(c.jd, nullptr, 1.0f);
    EXPECT_GE(solar_->moon.apparentScale, c.lowScale) << c.jd;
    EXPECT_LE(solar_->moon.apparentScale, c.highScale) << c.jd;
  }

  // Observers on opposite sides of the globe see the Moon about two degrees apart
  // (its parallax); the node follows the observer's place.
  solar_->moon.observerLatitude = 0.0;
  solar_->moon.observerLongitude = 0.0;
  solar_->UpdatePositionsAt(2451545.0, nullptr, 1.0f);
  const Ogre::Vector3 fromGreenwich = solar_->moon.node->getPosition();
  solar_->moon.observerLongitude = 180.0;
  solar_->UpdatePositionsAt(2451545.0, nullptr, 1.0f);
  const float apart = fromGreenwich.angleBetween(solar_->moon.node->getPosition()).valueDegrees();
  EXPECT_GT(apart, 0.5f);
  EXPECT_LT(apart, 2.2f);
}

TEST_F(SolarSystemTest, ScaleAnimationBlendsFromStartToTargetOnTheGlobalClock) {
  float now = 10.0f;
  CGlobalTimer timer([&] { return static_cast<unsigned long>(now * 1000.0f); }, [] {});
  Init();
  solar_->UpdatePositionsAt(2451545.0, nullptr, 1.0f);
  EXPECT_FLOAT_EQ(solar_->planetsScale, 1.0f);  // no targets set: the factors stay 1
  EXPECT_FLOAT_EQ(solar_->mars.scaleFactor, 1.0f);

  solar_->planetsStart = 1.0f;
  solar_->planetsTarget = 3.0f;
  solar_->moonStart = 1.0f;
  solar_->moonTarget = 0.0f;
  solar_->progress = 0.0f;
  tuning_.SetParameter("StarrySky.Planets.ScaleAnimationSpeed", 0.5f);
  timer.Time += 1.0f;
  solar_->UpdatePositionsAt(2451545.0, nullptr, 1.0f);
  EXPECT_FLOAT_EQ(solar_->progress, 0.5f);
  EXPECT_FLOAT_EQ(solar_->planetsScale, 2.0f);
  EXPECT_FLOAT_EQ(solar_->jupiter.scaleFactor, 2.0f);
  EXPECT_FLOAT_EQ(solar_->moon.scaleFactor, 0.5f);
  timer.Time += 2.0f;
  solar_->UpdatePositionsAt(2451545.0, nullptr, 1.0f);
  EXPECT_FLOAT_EQ(solar_->planetsScale, 3.0f);
  EXPECT_FLOAT_EQ(solar_->moonScale, 0.0f);
}

}  // namespace
