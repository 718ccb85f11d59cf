// Airplanes and ships over a globe, loaded from generated scene packs: airplanes fly along
// great circles toward the zones of "PlaneZones.txt" with banked turns, flash their lights
// over the night side and leave contrails; ships sail their loops with scrolling wakes.
//
// With ORBIQUA_SCREENSHOT_DIR set, the frames of the series are saved there as PNGs.
#include "scene/airplanes/dispatcher.h"
#include "scene/airplanes/planes.h"
#include "scene/ships/ship_control.h"

#include "engine/base_application.h"
#include "engine/materials/material_utilities.h"
#include "services/context/context.h"
#include "engine/utilities/engine_utilities.h"
#include "sky/effects/lighting_effect.h"
#include "tests/support/render_pixels.h"
#include "tests/engine/test_engine.h"
#include "tests/scene/entities/entity_fixture.h"

#include <OgreGpuProgramParams.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kGlobeRadius = 18500.0f;  // the sea below the ships at 18550

using entity_test::OnGlobe;
using entity_test::SetTuning;

// A box of half sizes h around the origin (format 0x112: position, normal, one texture set).
void AddBox(test_support::ScenePackWriter& pack, const std::string& name, const std::string& parent,
            const Ogre::Vector3& centre, const Ogre::Vector3& h, const std::string& material) {
  ScenePack::GeomObject& object =
      pack.AddGeomObject(name, test_support::PackTranslation(centre.x, centre.y, centre.z), parent);
  std::vector<float> floats;
  for (int k = 0; k < 8; ++k) {
    const Ogre::Vector3 p((k & 1) ? h.x : -h.x, (k & 2) ? h.y : -h.y, (k & 4) ? h.z : -h.z);
    const Ogre::Vector3 n = p.normalisedCopy();
    floats.insert(floats.end(), {p.x, p.y, p.z, n.x, n.y, n.z, (k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f});
  }
  test_support::ScenePackWriter::AddMesh(object, 0, material, 0x112, 8, floats,
                                         {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                          2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5});
}

// A flat quad in the XY plane from y0 to y1, texture v running along y.
void AddWake(test_support::ScenePackWriter& pack, const std::string& name, const std::string& parent, float halfWidth,
             float y0, float y1) {
  ScenePack::GeomObject& object = pack.AddGeomObject(name, test_support::PackIdentity(), parent);
  const std::vector<float> floats = {-halfWidth, y0, 2, 0, 0, 1, 0, 0, halfWidth, y0, 2, 0, 0, 1, 1, 0,
                                     -halfWidth, y1, 2, 0, 0, 1, 0, 4, halfWidth, y1, 2, 0, 0, 1, 1, 4};
  test_support::ScenePackWriter::AddMesh(object, 0, "Hull", 0x112, 4, floats, {0, 1, 2, 1, 3, 2});
}

class PlanesDisplay : public ::testing::Test {
 protected:
  PlanesDisplay() : engine_(test_engine::Get()), scene_(engine_.Scene) {
    folder_ = (std::filesystem::temp_directory_path() / ("orbiqua-planes-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder_);
    skeletons_ = std::make_unique<CSkeletonManager>();
    objects_ = std::make_unique<ObjectManager>();
    objects_->SceneManager = scene_;
    if (!CSplineManager::getSingletonPtr()) splines_ = std::make_unique<CSplineManager>();
    timer_ = std::make_unique<CGlobalTimer>([] { return 0ul; }, [] {});
    texture_ = Ogre::TextureManager::getSingleton().createManual("planes target", "General", Ogre::TEX_TYPE_2D, kWidth,
                                                                 kHeight, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
    camera_ = scene_->createCamera("planes camera");
    camera_->setNearClipDistance(100.0f);
    camera_->setFarClipDistance(200000.0f);
    camera_->setFOVy(Ogre::Degree(40));
    camera_->setAspectRatio(static_cast<float>(kWidth) / kHeight);
    scene_->getRootSceneNode()->createChildSceneNode("planes camera node")->attachObject(camera_);
    target_ = texture_->getBuffer()->getRenderTarget();
    Ogre::Viewport* viewport = target_->addViewport(camera_);
    viewport->setBackgroundColour(Ogre::ColourValue(0.0f, 0.0f, 0.02f));
    viewport->setClearEveryFrame(true);
    viewport->setOverlaysEnabled(false);
    if (const char* shots = std::getenv("ORBIQUA_SCREENSHOT_DIR")) screenshots_ = shots;
  }
  ~PlanesDisplay() override {
    // The engine serves every display test of this program: take this test's scene out again.
    for (const char* name : {"PlanesGlobe", "bb2_Sun01", "Wonders", "planes camera node"}) {
      if (scene_->hasSceneNode(name)) DestroySceneNode(scene_->getSceneNode(name));
    }
    target_->removeAllViewports();
    Ogre::TextureManager::getSingleton().remove(texture_);
    std::filesystem::remove_all(folder_);
  }

  void Look(float lat, float lon, float distance) {
    entity_test::Aim(camera_, OnGlobe(lat, lon, distance), Ogre::Vector3::ZERO);
    CPlane::s_CameraPosition = camera_->getDerivedPosition();
  }

  std::vector<Ogre::uint8> Render(const std::string& name) {
    return test_support::RenderPixels(target_, kWidth, kHeight, screenshots_, name);
  }

  test_engine::Engine& engine_;
  Ogre::SceneManager* scene_;
  std::string folder_;
  std::unique_ptr<CSkeletonManager> skeletons_;
  std::unique_ptr<ObjectManager> objects_;
  std::unique_ptr<CSplineManager> splines_;
  std::unique_ptr<CGlobalTimer> timer_;
  Ogre::TexturePtr texture_;
  Ogre::Camera* camera_ = nullptr;
  Ogre::RenderTarget* target_ = nullptr;
  std::string screenshots_;
};

TEST_F(PlanesDisplay, AirplanesAndShipsOverTheGlobe) {
  entity_test::MakeShade("Shade/PlanesGlobe", Ogre::ColourValue(0.08f, 0.2f, 0.45f));
  entity_test::MakeShade("JetBody", Ogre::ColourValue(0.9f, 0.9f, 0.9f));
  entity_test::MakeShade("Glow07", Ogre::ColourValue(1.0f, 0.2f, 0.2f));
  entity_test::MakeShade("Hull", Ogre::ColourValue(0.85f, 0.3f, 0.1f));
  // The pack's glow material blends like a sprite; its settings pass to the glow lights.
  Ogre::MaterialManager::getSingleton().getByName("Glow07", "General")->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
  Ogre::MaterialManager::getSingleton().getByName("Glow07", "General")->setDepthWriteEnabled(false);
  Ogre::SceneNode* root = scene_->getRootSceneNode();
  root->createChildSceneNode("PlanesGlobe")->attachObject(scene_->createEntity(
      "PlanesGlobe", entity_test::MakeMesh("PlanesGlobe_mesh", "Shade/PlanesGlobe", entity_test::Sphere(kGlobeRadius, 64, 128))));
  // The sun to the east of the view: its western half lies on the night side.
  root->createChildSceneNode("bb2_Sun01", OnGlobe(0.0f, 95.0f, 3e8f));
  Ogre::SceneNode* layer = root->createChildSceneNode("Wonders");

  // The airplane pack: two jets and a propeller airplane, each with two contrail emitters,
  // red, white and green lights.
  test_support::ScenePackWriter planesPack;
  for (const char* name : {"Plane_Jet_01", "Plane_Jet_02", "Plane_Prop_01"}) {
    const std::string n = name;
    AddBox(planesPack, n, "", Ogre::Vector3::ZERO, Ogre::Vector3(90, 12, 70), "JetBody");
    planesPack.AddGeomObject("Dummy_L" + n, test_support::PackTranslation(-70, 0, -60), n);
    planesPack.AddGeomObject("Dummy_R" + n, test_support::PackTranslation(70, 0, -60), n);
    AddBox(planesPack, "bbRedLight" + n, n, Ogre::Vector3(-95, 0, 0), Ogre::Vector3(25, 25, 25), "Glow07");
    AddBox(planesPack, "bbWhiteLight" + n, n, Ogre::Vector3(0, 0, -75), Ogre::Vector3(25, 25, 25), "Glow07");
    AddBox(planesPack, "bbGreenLight" + n, n, Ogre::Vector3(95, 0, 0), Ogre::Vector3(25, 25, 25), "Glow07");
  }
  ASSERT_TRUE(planesPack.WriteTo(folder_ + "/planes.SSS"));

  // The ship pack: two ships with wakes and pick proxies, two routes near the view.
  test_support::ScenePackWriter shipsPack;
  const float routes[2][2] = {{44.0f, 2.0f}, {40.0f, 9.0f}};
  for (int s = 0; s < 2; ++s) {
    const std::string n = FormatString("Ship%02d", s + 1);
    AddBox(shipsPack, n, "", Ogre::Vector3(0, 0, 40), Ogre::Vector3(70, 220, 40), "Hull");
    AddWake(shipsPack, "ShipWaves" + n, n, 110, -900, -150);
    AddBox(shipsPack, "HV_" + n, n, Ogre::Vector3::ZERO, Ogre::Vector3(70, 220, 40), "Hull");
    std::vector<std::array<float, 3>> points;
    const Ogre::Vector3 centre = OnGlobe(routes[s][0], routes[s][1], 1.0f);
    const Ogre::Vector3 side = centre.perpendicular();
    for (int k = 0; k < 24; ++k) {
      const Ogre::Vector3 p =
          (centre + (Ogre::Quaternion(Ogre::Degree(15.0f * k), centre) * side) * 0.035f).normalisedCopy() * 18550.0f;
      points.push_back({p.x, p.y, p.z});
    }
    shipsPack.AddSpline(FormatString("Ship_Route_%02d", s + 1), points);
  }
  ASSERT_TRUE(shipsPack.WriteTo(folder_ + "/ships.SSS"));

  TuningControl tuning;
  ASSERT_TRUE(tuning.Load("values.txt"));
  SetTuning(tuning, "Atmosphere.NightLight.BorderlineStart", 0.0f);
  SetTuning(tuning, "Atmosphere.NightLight.BorderlineWidth", 0.2f);
  SetTuning(tuning, "Ships.WavesSpeed.ShipWavesShip01", 0.5f);
  SetTuning(tuning, "Ships.WavesSpeed.ShipWavesShip02", 0.5f);
  SetTuning(tuning, "Airplane.Plane_Jet.TextureCount", 4.0f);
  CLightingEffect lighting(&tuning);
  TContext context;
  context.lighting = &lighting;
  context.tuning = &tuning;
  context.camera = camera_;
  context.sceneManager = scene_;

  ProgramRandom().seed(26);
  std::srand(26);
  ReleaseDispatcher();
  CPlanes planes(&context);
  planes.Init(folder_ + "/planes.SSS", layer);
  ASSERT_EQ(planes.groups.size(), 2u);  // Jet, Prop
  ASSERT_NE(CDispatcher::getSingletonPtr(), nullptr);
  // The zones of the archive's "PlaneZones.txt" (made from real airports and routes by the
  // content build), every one of them usable.
  EXPECT_GE(CDispatcher::getSingletonPtr()->zones.size(), 16u);
  for (const TTargetZone& zone : CDispatcher::getSingletonPtr()->zones) EXPECT_TRUE(zone.usable);
  for (auto& group : planes.groups) {
    for (auto& plane : group->airplanes) {
      CPlane::SetRenderQueueGroup(99, plane->node);
      plane->lightsEnabled = true;
    }
    group->renderQueue = 99;
  }

  // Warm-up with the camera over Europe: airplanes start out of its sight and fly on.
  Look(44.0f, 6.0f, 32000.0f);
  for (int k = 0; k < 200; ++k) {
    timer_->Delta = 1.0f;
    for (auto& group : planes.groups) group->Update();
  }
  size_t flying = 0;
  for (auto& group : planes.groups) flying += group->FlyingCount();
  EXPECT_EQ(flying, 60u);

  // Ships: loaded, warmed up while the camera looks away, then seen.
  CSceneLoader shipLoader;
  shipLoader.RootNode = layer;
  shipLoader.LoadScene((folder_ + "/ships.SSS").c_str(), scene_);
  // Looking out into space (the view test knows no globe in front of a ship).
  entity_test::Aim(camera_, OnGlobe(-44.0f, 186.0f, 32000.0f), OnGlobe(-44.0f, 186.0f, 64000.0f));
  CShipControl ships(camera_, &tuning, nullptr);
  ASSERT_EQ(ships.ships.size(), 2u);
  ASSERT_EQ(ships.shipRoutes.size(), 2u);
  for (int k = 0; k < 100; ++k) ships.Update(0.03f);
  for (const auto& ship : ships.ships) EXPECT_TRUE(ship.active && ship.shown);

  // The series: the camera over the Bay of Biscay, 12 frames of half a second.
  Look(42.0f, 5.5f, 26000.0f);
  std::vector<float> wakeOffsets;
  size_t lightChecks = 0;
  size_t brightMax = 0;
  for (int frame = 0; frame < 12; ++frame) {
    timer_->Delta = 0.5f;
    CPlane::s_CameraPosition = camera_->getDerivedPosition();
    for (auto& group : planes.groups) {
      group->enabled = true;
      if (group->tracesEntity) group->tracesEntity->setVisible(true);
      group->SetBaseAlpha(planes.FadeFactor(0.3f));
      group->Update();
    }
    ships.Update(0.1f);
    wakeOffsets.push_back(ships.ships.front().wavesOffset);
    const auto pixels = Render(FormatString("planes_%02d", frame));
    size_t bright = 0;
    for (size_t p = 0; p < pixels.size(); p += 4) {
      if (pixels[p] > 140 && pixels[p + 1] > 140 && pixels[p + 2] > 140) ++bright;
    }
    brightMax = std::max(brightMax, bright);

    // Lights shine over the night side only, and red and white take turns.
    const Ogre::Vector3 sun = OnGlobe(0.0f, 95.0f, 1.0f);
    for (auto& group : planes.groups) {
      for (auto& plane : group->airplanes) {
        if (!plane->flying || plane->glowLights.empty()) continue;
        const Ogre::Vector3 up = plane->node->getPosition().normalisedCopy();
        const float alpha = plane->GetAlpha(plane->node->getPosition());
        if (up.dotProduct(sun) > 0.25f) {
          EXPECT_FALSE(plane->glowLights[0]->isVisible());
          ++lightChecks;
        } else if (up.dotProduct(sun) < -0.05f && alpha > 0.1f) {
          EXPECT_TRUE(plane->glowLights[2]->isVisible());  // the green light does not flash
          EXPECT_FALSE(plane->redLights[0]->isVisible() && plane->whiteLights[0]->isVisible());
          ++lightChecks;
        }
      }
    }
  }
  EXPECT_GT(lightChecks, 0u);
  // Contrails and bodies in view: white ribbons over the blue globe.
  EXPECT_GT(brightMax, 150u);
  // The wake scrolls every frame.
  for (size_t k = 1; k < wakeOffsets.size(); ++k) EXPECT_NE(wakeOffsets[k], wakeOffsets[k - 1]);
  // The airplanes' and contrails' materials take the scene's lighting.
  const auto& lit = lighting.GetMaterials();
  EXPECT_NE(std::find(lit.begin(), lit.end(), planes.groups[0]->airplanes[0]->material), lit.end());
  EXPECT_NE(std::find(lit.begin(), lit.end(), planes.groups[0]->tracesMaterial), lit.end());
  // Liveries: the jets show one of their four twelfths of the texture.
  std::set<int> liveries;
  for (auto& plane : planes.groups[0]->airplanes) {
    const float v = plane->material->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureVScroll();
    EXPECT_NEAR(v * 12.0f, std::round(v * 12.0f), 1e-4f);
    liveries.insert(static_cast<int>(std::lround(v * 12.0f)));
  }
  EXPECT_EQ(liveries, (std::set<int>{0, 1, 2, 3}));
  for (auto& group : planes.groups) {
    ASSERT_NE(group->tracesEntity, nullptr);
    EXPECT_GT(group->tracesMesh->getSubMesh(0)->indexData->indexCount, 0u);
  }
}

}  // namespace
