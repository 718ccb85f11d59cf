// A globe of a few hundred generated entities on screen: the entity managers batch them by
// material, draw only what faces the camera above the horizon as the camera turns about
// the globe, and animate the skinned animals near the centre of the view; and one camera
// drawing two viewports of different shapes, each of which shows what it sees.
//
// With ORBIQUA_SCREENSHOT_DIR set, each frame is saved there as a PNG.
#include "scene/entities/animated_entity_manager.h"
#include "scene/entities/earth_entities_manager.h"

#include "engine/materials/material_utilities.h"
#include "engine/scene_objects/scene_object.h"
#include "tests/support/render_pixels.h"
#include "tests/engine/test_engine.h"
#include "tests/scene/entities/entity_fixture.h"

#include <OgreGpuProgramParams.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The globe of the entities is the ball that hides them.
constexpr float kGlobeRadius = CHorizonCells::kOccluderRadius;

class EntityManagersDisplay : public ::testing::Test {
 protected:
  EntityManagersDisplay() : engine_(test_engine::Get()), scene_(engine_.Scene) {
    skeletons_ = std::make_unique<CSkeletonManager>();
    objects_ = std::make_unique<ObjectManager>();
    objects_->SceneManager = scene_;
    timer_ = std::make_unique<CGlobalTimer>([] { return 0ul; }, [] {});
    texture_ = Ogre::TextureManager::getSingleton().createManual("entities target", "General", Ogre::TEX_TYPE_2D,
                                                                 kWidth, kHeight, 0, Ogre::PF_BYTE_RGBA,
                                                                 Ogre::TU_RENDERTARGET);
    camera_ = scene_->createCamera("entities camera");
    camera_->setNearClipDistance(100.0f);
    camera_->setFarClipDistance(200000.0f);
    camera_->setFOVy(Ogre::Degree(45));
    camera_->setAspectRatio(static_cast<float>(kWidth) / kHeight);
    scene_->getRootSceneNode()->createChildSceneNode("entities camera node")->attachObject(camera_);
    target_ = texture_->getBuffer()->getRenderTarget();
    Ogre::Viewport* viewport = target_->addViewport(camera_);
    viewport->setBackgroundColour(Ogre::ColourValue(0.02f, 0.02f, 0.05f));
    viewport->setClearEveryFrame(true);
    viewport->setOverlaysEnabled(false);
    const char* folder = std::getenv("ORBIQUA_SCREENSHOT_DIR");
    if (folder) screenshots_ = folder;
  }

  ~EntityManagersDisplay() override {
    target_->removeAllViewports();
    Ogre::TextureManager::getSingleton().remove(texture_);
  }

  // Renders one frame and returns its pixels (RGBA); saved when screenshots are asked for.
  std::vector<Ogre::uint8> Render(const std::string& name) {
    return test_support::RenderPixels(target_, kWidth, kHeight, screenshots_, name);
  }

  test_engine::Engine& engine_;
  Ogre::SceneManager* scene_;
  std::unique_ptr<CSkeletonManager> skeletons_;
  std::unique_ptr<ObjectManager> objects_;
  std::unique_ptr<CGlobalTimer> timer_;
  Ogre::TexturePtr texture_;
  Ogre::Camera* camera_ = nullptr;
  Ogre::RenderTarget* target_ = nullptr;
  std::string screenshots_;
};

TEST_F(EntityManagersDisplay, GlobeOfEntitiesIsBatchedCulledAndAnimatedNearTheCentre) {
  entity_test::MakeShade("Shade/Globe", Ogre::ColourValue(0.1f, 0.25f, 0.6f));
  entity_test::MakeShade("Shade/Red", Ogre::ColourValue(0.9f, 0.2f, 0.15f));
  entity_test::MakeShade("Shade/Green", Ogre::ColourValue(0.2f, 0.85f, 0.25f));
  entity_test::MakeShade("Shade/Yellow", Ogre::ColourValue(0.95f, 0.85f, 0.2f));
  entity_test::MakeShade("Shade/Animal", Ogre::ColourValue(1.0f, 0.5f, 0.0f));

  Ogre::SceneNode* root = scene_->getRootSceneNode();
  root->createChildSceneNode("Globe")->attachObject(
      scene_->createEntity("Globe", entity_test::MakeMesh("Globe_mesh", "Shade/Globe", entity_test::Sphere(kGlobeRadius, 48, 96))));
  Ogre::SceneNode* layer = root->createChildSceneNode("Entities layer");

  // 300 boxes at seeded random places in three materials.
  TuningControl tuning;
  EarthEntitiesManager statics(scene_, layer, &tuning, "Trunks", 1);
  std::mt19937 random(25);
  std::uniform_real_distribution<float> latitude(-70.0f, 70.0f), longitude(-180.0f, 180.0f);
  const char* materials[] = {"Shade/Red", "Shade/Green", "Shade/Yellow"};
  for (int k = 0; k < 300; ++k) {
    const Ogre::Vector3 p = entity_test::OnGlobe(latitude(random), longitude(random), kGlobeRadius);
    statics.AddEntity(entity_test::MakeEntity(scene_, layer, "Box" + std::to_string(k), materials[k % 3],
                                              entity_test::Box(Ogre::Vector3(250, 250, 400)), p,
                                              entity_test::Upright(p)));
  }
  statics.CreateGeometry("Trunks_EEM_", true, false);
  EXPECT_EQ(statics.Batches().size(), 3u);  // 100 of each material

  // Skinned animals: six around the point under the first view, six far from it.
  test_support::ScenePackWriter pack;
  for (int k = 0; k < 12; ++k) {
    const bool near = k < 6;
    const float lat = near ? -4.0f + 8.0f * static_cast<float>(k / 3) : 25.0f;
    const float lon = near ? -5.0f + 5.0f * static_cast<float>(k % 3) : -25.0f + 10.0f * static_cast<float>(k - 6);
    const Ogre::Vector3 p = entity_test::OnGlobe(lat, lon, kGlobeRadius);
    entity_test::AddAnimal(pack, "Animal" + std::to_string(k), "Shade/Animal", p, 400.0f,
                           Ogre::Vector3(700, 0, 0), 2000);
  }
  {
    CSceneLoader loader;
    loader.RootNode = layer;
    loader.TangentCacheFileName = "/nonexistent.SSS.tbs";
    const std::string bytes = pack.Bytes();
    loader.BuildScene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scene_);
  }
  // Stand each animal up on the globe (the pack placed them without turning).
  for (int k = 0; k < 12; ++k) {
    Ogre::SceneNode* node = scene_->getSceneNode("Animal" + std::to_string(k));
    node->setOrientation(entity_test::Upright(node->getPosition()));
  }
  AnimatedEntityManager animals(scene_, layer, &tuning, "Animals", 1);
  for (int k = 0; k < 12; ++k) animals.AddEntity(scene_->getEntity("Animal" + std::to_string(k)));
  animals.CreateGeometry("Animals_EEM_", false, false);

  // The index count of each batch that the last frame drew (0 for a hidden batch).
  auto batchIndices = [&] {
    std::vector<size_t> counts;
    for (Ogre::Entity* batch : statics.BatchEntities()[0]) {
      counts.push_back(batch->getVisible() ? batch->getMesh()->getSubMesh(0)->indexData->indexCount : 0);
    }
    return counts;
  };
  auto frame = [&](float longitudeOfView, float seconds, const std::string& name) {
    timer_->Time += seconds;
    objects_->UpdateObjects();
    entity_test::Aim(camera_, entity_test::OnGlobe(0, longitudeOfView, 50000.0f), Ogre::Vector3::ZERO);
    root->_update(true, false);
    statics.Update(camera_, 0.0f);
    animals.Update(camera_, 0.0f);
    return Render(name);
  };

  // Facing longitude 0: what the camera sees above the horizon is drawn, the rest not.
  frame(0.0f, 0.0f, "entities-0");
  const size_t trianglesAt0 = statics.TriangleCount();
  EXPECT_GT(statics.VisibleCount(), statics.AboveHorizonCount());  // the globe hides some in the frustum
  EXPECT_EQ(trianglesAt0, 12u * statics.AboveHorizonCount());
  EXPECT_GT(statics.AboveHorizonCount(), 10u);
  EXPECT_LT(statics.AboveHorizonCount(), 150u);
  size_t indices = 0;
  for (Ogre::Entity* batch : statics.BatchEntities()[0]) {
    if (batch->getVisible()) indices += batch->getMesh()->getSubMesh(0)->indexData->indexCount;
  }
  EXPECT_EQ(indices, 3u * trianglesAt0);

  // The six animals near the centre play; the others stay in their batch.
  ASSERT_EQ(animals.animatedObjects.size(), 6u);
  for (const auto& entry : animals.animatedObjects) {
    EXPECT_EQ(entry.second->state, AnimatedEntityManager::AnimatedObject::Playing);
    EXPECT_TRUE(entry.first->entity->getVisible());
  }
  const std::vector<Ogre::uint8> still = frame(0.0f, 0.0f, "entities-0-still");
  const std::vector<Ogre::uint8> moved = frame(0.0f, 0.5f, "entities-0-animated");
  EXPECT_NEAR(scene_->getSceneNode("Animal0_Bone")->getPosition().x, 350.0f, 5.0f);
  size_t changed = 0;
  for (size_t i = 0; i < still.size(); i += 4) {
    changed += std::abs(static_cast<int>(still[i]) - static_cast<int>(moved[i])) > 30 ? 1 : 0;
  }
  EXPECT_GT(changed, 50u);  // the animals moved on screen

  // Turning about the globe: other entities come into view, the first ones go behind it.
  const std::vector<size_t> indicesAt0 = batchIndices();
  frame(90.0f, 0.1f, "entities-90");
  const std::vector<size_t> indicesAt90 = batchIndices();
  EXPECT_NE(indicesAt90, indicesAt0);
  EXPECT_EQ(statics.TriangleCount(), 12u * statics.AboveHorizonCount());
  frame(180.0f, 0.1f, "entities-180");
  EXPECT_NE(batchIndices(), indicesAt90);
  EXPECT_EQ(statics.TriangleCount(), 12u * statics.AboveHorizonCount());
  // Off the animals' side of the globe the animated ones are coming to rest.
  for (const auto& entry : animals.animatedObjects) {
    EXPECT_EQ(entry.second->state, AnimatedEntityManager::AnimatedObject::Stopping);
  }
  for (int i = 0; i < 40; ++i) frame(180.0f, 0.1f, "entities-180-rest");
  EXPECT_TRUE(animals.animatedObjects.empty());
  EXPECT_FALSE(scene_->getEntity("Animal0")->getVisible());
}

// One camera drawing two viewports of different shapes, as the renderer's windows on two
// monitors share it: the frame's update chooses the batches for the narrower viewport, drawn
// first, and the wider one, drawn next, gets a choice of its own as the camera starts on it.
// It shows the box that lies beyond the narrower one's edge, and the same picture as when
// the frame is chosen for it alone.
TEST_F(EntityManagersDisplay, EachViewportOfOneCameraShowsWhatItSeesItself) {
  entity_test::MakeShade("Shade/Middle", Ogre::ColourValue(0.2f, 0.85f, 0.25f));
  entity_test::MakeShade("Shade/Aside", Ogre::ColourValue(0.9f, 0.2f, 0.15f));
  Ogre::SceneNode* layer = scene_->getRootSceneNode()->createChildSceneNode("Viewports layer");
  TuningControl tuning;
  EarthEntitiesManager manager(scene_, layer, &tuning, "Viewports", 1);
  // The camera 50000 units out on the -y axis looks at the globe's centre; the boxes stand
  // 20000 units before it, one in the middle of the view and one 31 degrees to its side:
  // inside the 36 degrees of a 16:9 view's half width, beyond the 27 of a 5:4 view's.
  const Ogre::Vector3 eye(0, -50000, 0);
  const Ogre::Vector3 aside = Ogre::Quaternion(Ogre::Degree(31), Ogre::Vector3::UNIT_Z) * Ogre::Vector3::UNIT_Y;
  const Ogre::Vector3 middleAt = eye + Ogre::Vector3::UNIT_Y * 20000.0f, asideAt = eye + aside * 20000.0f;
  manager.AddEntity(entity_test::MakeEntity(scene_, layer, "Middle", "Shade/Middle",
                                            entity_test::Box(Ogre::Vector3(500)), middleAt));
  manager.AddEntity(entity_test::MakeEntity(scene_, layer, "Aside", "Shade/Aside",
                                            entity_test::Box(Ogre::Vector3(500)), asideAt));
  manager.CreateGeometry("Viewports_EEM_", true, false);
  ASSERT_EQ(manager.Batches().size(), 2u);
  entity_test::Aim(camera_, eye, Ogre::Vector3::ZERO);
  scene_->getRootSceneNode()->_update(true, false);

  struct TView {
    int Width = 0, Height = 0;
    Ogre::TexturePtr Texture;
    Ogre::RenderTarget* Target = nullptr;
    Ogre::Viewport* Viewport = nullptr;
  };
  TView wide, narrow;
  wide.Width = 640;
  wide.Height = 360;
  narrow.Width = 400;
  narrow.Height = 320;
  for (TView* view : {&wide, &narrow}) {
    view->Texture = Ogre::TextureManager::getSingleton().createManual(
        "viewports " + std::to_string(view->Width), "General", Ogre::TEX_TYPE_2D, view->Width, view->Height, 0,
        Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
    view->Target = view->Texture->getBuffer()->getRenderTarget();
    view->Viewport = view->Target->addViewport(camera_);
    view->Viewport->setBackgroundColour(Ogre::ColourValue::Black);
    view->Viewport->setOverlaysEnabled(false);
    view->Target->setAutoUpdated(false);
  }
  // As the renderer's scene root makes a window current: the camera takes its viewport and
  // its shape; the frame's update, when `update`, comes before the drawing.
  const auto draw = [&](TView& view, bool update, const std::string& name) {
    camera_->_notifyViewport(view.Viewport);
    camera_->setAspectRatio(static_cast<float>(view.Width) / static_cast<float>(view.Height));
    if (update) manager.Update(camera_, 0.0f);
    return test_support::RenderPixels(view.Target, view.Width, view.Height, screenshots_, name);
  };
  // How many pixels of the picture show the shade of that box.
  const auto shows = [](const std::vector<Ogre::uint8>& pixels, bool red) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
      const bool isRed = pixels[i] > 2 * pixels[i + 1] + 20, isGreen = pixels[i + 1] > 2 * pixels[i] + 20;
      count += (red ? isRed : isGreen) ? 1 : 0;
    }
    return count;
  };

  const std::vector<Ogre::uint8> narrowFirst = draw(narrow, true, "viewports-narrow");
  EXPECT_GT(shows(narrowFirst, false), 100u);
  EXPECT_EQ(shows(narrowFirst, true), 0u) << "the box aside lies beyond the narrower view's edge";
  const std::vector<Ogre::uint8> wideNext = draw(wide, false, "viewports-wide-next");
  EXPECT_GT(shows(wideNext, false), 100u);
  EXPECT_GT(shows(wideNext, true), 100u) << "the wider view shows the box aside";
  const std::vector<Ogre::uint8> wideAlone = draw(wide, true, "viewports-wide-alone");
  EXPECT_TRUE(wideNext == wideAlone) << "the wider view drawn second differs from its picture alone";
  // Back to the narrower view, drawn again without an update: its own choice again.
  EXPECT_TRUE(draw(narrow, false, "viewports-narrow-again") == narrowFirst);

  for (TView* view : {&wide, &narrow}) {
    view->Target->removeAllViewports();
    Ogre::TextureManager::getSingleton().remove(view->Texture);
  }
}

}  // namespace
