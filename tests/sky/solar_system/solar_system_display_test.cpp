// The Moon and the planets of the built default content on the GL render system: the Moon's
// material takes the pack's map, stands at its computed place on the far plane and is lit
// from the sun's side; the deep-space sphere shows the Milky Way behind the stars.
//
// With ORBIQUA_SCREENSHOT_DIR set, the rendered frames are saved there as PNG files.
#include "sky/solar_system/solar_system.h"

#include "engine/geometry/geometry.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/tuning/tuning_control.h"
#include "services/context/context.h"
#include "services/time/global_timer.h"
#include "sky/stars/starry_sky.h"
#include "services/time/astronomical_time.h"
#include "tests/support/render_pixels.h"
#include "tests/engine/test_engine.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>
#include <OgreStringConverter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 320;

int64_t g_Ticks = 0;
int64_t FixedTicks() { return g_Ticks; }
void SetJulianDay(double julianDay) {
  g_Ticks = static_cast<int64_t>(std::llround((julianDay - 2440587.5) * 86400.0 * 1e7));
}

struct TPicture {
  std::vector<Ogre::uint8> rgba;
  float Luminance(int x, int y) const {
    const Ogre::uint8* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
  }
};

class SolarSystemDisplay : public ::testing::Test {
 protected:
  SolarSystemDisplay() : engine_(test_engine::Get()), scene_(engine_.Scene) {}

  void SetUp() override {
    if (!Ogre::ResourceGroupManager::getSingleton().resourceExists("General", "planets.SSS")) {
      GTEST_SKIP() << "no built content in Resources.dat";
    }
    timer_ = std::make_unique<CGlobalTimer>([] { return 0ul; }, [] {});
    SetAstronomicalTickSource(&FixedTicks);
    texture_ = Ogre::TextureManager::getSingleton().createManual("solar target", "General", Ogre::TEX_TYPE_2D,
                                                                 kWidth, kHeight, 0, Ogre::PF_BYTE_RGBA,
                                                                 Ogre::TU_RENDERTARGET);
    camera_ = scene_->createCamera("solar camera");
    camera_->setNearClipDistance(5.0f);
    camera_->setFarClipDistance(100000.0f);  // the sky lies far beyond: it is drawn on the far plane
    camera_->setAspectRatio(static_cast<float>(kWidth) / kHeight);
    cameraNode_ = scene_->getRootSceneNode()->createChildSceneNode("solar camera node");
    cameraNode_->attachObject(camera_);
    cameraNode_->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);  // north up
    target_ = texture_->getBuffer()->getRenderTarget();
    viewport_ = target_->addViewport(camera_);
    viewport_->setBackgroundColour(Ogre::ColourValue::Black);
    viewport_->setOverlaysEnabled(false);
    context_.tuning = &tuning_;
    context_.sceneManager = scene_;
    context_.camera = camera_;
    context_.viewport = viewport_;
    if (const char* folder = std::getenv("ORBIQUA_SCREENSHOT_DIR")) screenshots_ = folder;

    // The packs load once per process; their entities stay for every test.
    static Ogre::SceneNode* parent = [this] {
      Ogre::SceneNode* node = scene_->getRootSceneNode()->createChildSceneNode("space parent");
      CSceneLoader loader;
      loader.RootNode = node;
      loader.ResourceGroup = "General";
      for (const char* pack : {"space.SSS", "space_low.SSS", "planets.SSS"}) loader.LoadScene(pack, scene_);
      // The solar system gives the bodies infinite bounds: their true size is read first.
      moonRadius_ = scene_->getEntity("PLANET_Moon")->getMesh()->getBoundingSphereRadius();
      return node;
    }();
    parent_ = parent;
  }

  void TearDown() override {
    if (!texture_) return;
    sky_.reset();
    solar_.reset();
    scene_->destroySceneNode(cameraNode_);
    scene_->destroyCamera(camera_);
    target_->removeAllViewports();
    Ogre::TextureManager::getSingleton().remove(texture_);
    SetAstronomicalTickSource(nullptr);
  }

  TPicture Render(const std::string& name) {
    TPicture picture;
    picture.rgba = test_support::RenderPixels(target_, kWidth, kHeight, screenshots_, name);
    return picture;
  }

  // Screen pixel of a world point (x right, y down).
  Ogre::Vector2 Project(const Ogre::Vector3& point) const {
    const Ogre::Vector4 clip = camera_->getProjectionMatrix() * (camera_->getViewMatrix() * Ogre::Vector4(point));
    return Ogre::Vector2((clip.x / clip.w * 0.5f + 0.5f) * kWidth, (0.5f - clip.y / clip.w * 0.5f) * kHeight);
  }

  test_engine::Engine& engine_;
  Ogre::SceneManager* scene_;
  std::unique_ptr<CGlobalTimer> timer_;
  Ogre::TexturePtr texture_;
  Ogre::Camera* camera_ = nullptr;
  Ogre::SceneNode* cameraNode_ = nullptr;
  Ogre::RenderTarget* target_ = nullptr;
  Ogre::Viewport* viewport_ = nullptr;
  Ogre::SceneNode* parent_ = nullptr;
  TuningControl tuning_;
  TContext context_;
  std::unique_ptr<CSolarSystem> solar_;
  std::unique_ptr<CStarrySky> sky_;
  std::string screenshots_;
  static float moonRadius_;  // of the Moon's mesh
};

float SolarSystemDisplay::moonRadius_ = 0.0f;

// The Moon through a narrow view at several phases: its lit part stays inside the disc
// drawn around the computed place and lies on the sun's side.
TEST_F(SolarSystemDisplay, TheMoonShowsItsPhaseLitFromTheSun) {
  solar_ = std::make_unique<CSolarSystem>();
  solar_->Init(scene_, &tuning_);
  // The Moon alone, without the deep-space spheres that the starry sky would set up.
  for (const char* name : {"Space01", "Space02", "Space03", "Space_low01"}) scene_->getEntity(name)->setVisible(false);
  const Ogre::MaterialPtr& moonMaterial = solar_->moon.entity->getSubEntity(0)->getMaterial();
  ASSERT_EQ(moonMaterial->getName(), "Moon");
  ASSERT_TRUE(moonMaterial->getTechnique(0)->getPass(0)->hasVertexProgram());
  const Ogre::TextureUnitState* map = moonMaterial->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->getTextureName(), "Moon.dds");

  const struct {
    const char* name;
    double julianDay;
    int minLit, maxLit;  // pixels of the lit part
  } phases[] = {
      {"moon-waning-crescent", 2451545.0, 100, 1400},  // 2000-01-01, 24 % lit
      {"moon-first-quarter", 2451550.5 + 8.0, 800, 2600},
      {"moon-full", 2451565.5, 2200, 6000},  // 2000-01-21, a full Moon (total eclipse)
  };
  for (const auto& phase : phases) {
    SetJulianDay(phase.julianDay);
    solar_->moon.observerLatitude = 0.0;
    solar_->moon.observerLongitude = 0.0;
    solar_->UpdatePositions(nullptr, 1.0f);
    const Ogre::Vector3 moon = solar_->moon.node->getPosition();
    cameraNode_->setPosition(Ogre::Vector3::ZERO);
    camera_->setFOVy(Ogre::Degree(2.0f));
    cameraNode_->lookAt(moon, Ogre::Node::TS_WORLD);
    const TPicture picture = Render(phase.name);

    const Ogre::Vector2 centre = Project(moon);
    const float radiusWorld = moonRadius_ * solar_->moon.node->getScale().x;
    const float radius = (Project(moon + camera_->getDerivedUp() * radiusWorld) - centre).length();
    const Ogre::Vector3 sun = SunSkyDirection(nullptr);
    const Ogre::Vector3 across = (sun - moon.normalisedCopy() * sun.dotProduct(moon.normalisedCopy())).normalisedCopy();
    const Ogre::Vector2 sunSide = (Project(moon + across * radiusWorld) - centre).normalisedCopy();

    int lit = 0;
    float farthest = 0.0f;
    Ogre::Vector2 sum(0.0f, 0.0f);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (picture.Luminance(x, y) < 60.0f) continue;
        const Ogre::Vector2 offset(x + 0.5f - centre.x, y + 0.5f - centre.y);
        ++lit;
        sum += offset;
        farthest = std::max(farthest, offset.length());
      }
    }
    EXPECT_GT(radius, 20.0f) << phase.name;
    EXPECT_GE(lit, phase.minLit) << phase.name;
    EXPECT_LE(lit, phase.maxLit) << phase.name;
    EXPECT_LT(farthest, radius * 1.1f + 1.5f) << phase.name;
    if (std::string(phase.name) != "moon-full") {
      EXPECT_GT((sum / static_cast<float>(lit)).normalisedCopy().dotProduct(sunSide), 0.8f) << phase.name;
    }
  }
}

// The Moon a few pixels across draws a coarser level of its sphere that shows the same
// disc as the full one; through a narrow view it keeps the full sphere.
TEST_F(SolarSystemDisplay, TheMoonSeenSmallDrawsACoarseLevelThatLooksTheSame) {
  solar_ = std::make_unique<CSolarSystem>();
  solar_->Init(scene_, &tuning_);
  for (const char* name : {"Space01", "Space02", "Space03", "Space_low01"}) scene_->getEntity(name)->setVisible(false);
  Ogre::Entity* moonEntity = solar_->moon.entity;
  ASSERT_GT(moonEntity->getMesh()->getNumLodLevels(), 1u);
  SetJulianDay(2451565.5);  // a full Moon
  solar_->moon.observerLatitude = 0.0;
  solar_->moon.observerLongitude = 0.0;
  solar_->UpdatePositions(nullptr, 1.0f);
  const Ogre::Vector3 moon = solar_->moon.node->getPosition();
  cameraNode_->setPosition(Ogre::Vector3::ZERO);
  cameraNode_->lookAt(moon, Ogre::Node::TS_WORLD);

  camera_->setFOVy(Ogre::Degree(2.0f));
  Render("moon-narrow");
  EXPECT_EQ(moonEntity->getCurrentLodIndex(), 0);

  const struct {
    const char* name;
    float fovDegrees;
  } views[] = {{"moon-small", 12.0f}, {"moon-tiny", 30.0f}};
  for (const auto& view : views) {
    camera_->setFOVy(Ogre::Degree(view.fovDegrees));
    const TPicture coarse = Render(view.name);
    EXPECT_GT(moonEntity->getCurrentLodIndex(), 0) << view.name;
    moonEntity->setMeshLodBias(1.0f, 0, 0);  // the full sphere only
    const TPicture full = Render(std::string(view.name) + "-full");
    moonEntity->setMeshLodBias(1.0f);
    EXPECT_EQ(moonEntity->getCurrentLodIndex(), 0) << view.name;

    int litFull = 0, differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (full.Luminance(x, y) >= 60.0f) ++litFull;
        if (std::fabs(full.Luminance(x, y) - coarse.Luminance(x, y)) > 16.0f) ++differing;
      }
    }
    EXPECT_GT(litFull, 4) << view.name;
    EXPECT_LE(differing, 1) << view.name;
  }
}

// The deep-space spheres: a dark sky with the Milky Way's band, brightest towards the
// galactic centre (Sagittarius) and faint towards the galactic pole (Coma Berenices).
TEST_F(SolarSystemDisplay, TheDeepSpaceSphereShowsTheMilkyWay) {
  SetJulianDay(2451545.0);
  ASSERT_TRUE(tuning_.Load("values.txt"));  // the content's turn of the space spheres
  sky_ = std::make_unique<CStarrySky>(&context_, parent_);
  sky_->InitStars();
  solar_ = std::make_unique<CSolarSystem>();
  solar_->Init(scene_, &tuning_);
  sky_->InitConstellations(scene_);
  sky_->Update(0.04f, 0.0f, nullptr, viewport_);
  cameraNode_->setPosition(Ogre::Vector3::ZERO);
  camera_->setFOVy(Ogre::Degree(60.0f));

  const auto skyPoint = [](float rightAscension, float declination) {
    const float longitude = static_cast<float>(rightAscension - GreenwichMeanSiderealTime(2451545.0, 0.0));
    return LatLongToVector(declination, longitude, 3e8f);
  };
  const auto meanBrightness = [&](const TPicture& picture) {
    double sum = 0.0;
    for (int y = kHeight / 4; y < 3 * kHeight / 4; ++y) {
      for (int x = kWidth / 4; x < 3 * kWidth / 4; ++x) sum += picture.Luminance(x, y);
    }
    return sum / (kWidth * kHeight / 4);
  };
  cameraNode_->lookAt(skyPoint(266.4f, -28.9f), Ogre::Node::TS_WORLD);
  const double centre = meanBrightness(Render("milky-way-sagittarius"));
  cameraNode_->lookAt(skyPoint(192.9f, 27.1f), Ogre::Node::TS_WORLD);
  const double pole = meanBrightness(Render("milky-way-galactic-pole"));
  cameraNode_->lookAt(skyPoint(310.0f, 40.0f), Ogre::Node::TS_WORLD);
  Render("milky-way-cygnus");
  EXPECT_GT(centre, 12.0);
  EXPECT_LT(centre, 140.0);
  EXPECT_GT(centre, 3.0 * pole);
}

}  // namespace
