// The airplanes' levels of detail: a fine model loaded from a scene pack gets coarser index
// buffers of far fewer triangles, and an airplane picks them by its size on the screen (its
// node's scale counted in) while still being drawn; a model of a few triangles stays as it is.
#include "scene/airplanes/dispatcher.h"
#include "scene/airplanes/planes.h"

#include "engine/base_application.h"
#include "engine/geometry/mesh_detail.h"
#include "engine/materials/material_utilities.h"
#include "engine/utilities/engine_utilities.h"
#include "services/context/context.h"
#include "sky/effects/lighting_effect.h"
#include "tests/support/render_pixels.h"
#include "tests/engine/test_engine.h"
#include "tests/scene/entities/entity_fixture.h"

#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMeshManager.h>
#include <OgreRenderTexture.h>
#include <OgreSubMesh.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr float kFovY = 40.0f;

// An airplane body for the pack: a sphere of `rings` x `segments` stretched to 200 x 50 x 50,
// format 0x112 (position, normal, one texture set).
void AddBody(test_support::ScenePackWriter& pack, const std::string& name, int rings, int segments) {
  const entity_test::TMeshData sphere = entity_test::Sphere(1.0f, rings, segments);
  std::vector<float> floats;
  for (size_t v = 0; v < sphere.positions.size(); ++v) {
    const Ogre::Vector3& p = sphere.positions[v];
    const Ogre::Vector3& n = sphere.normals[v];
    floats.insert(floats.end(), {100.0f * p.x, 25.0f * p.y, 25.0f * p.z, n.x, n.y, n.z, 0.5f * (p.x + 1.0f), 0.5f});
  }
  ScenePack::GeomObject& object = pack.AddGeomObject(name);
  test_support::ScenePackWriter::AddMesh(object, 0, "JetBody", 0x112, static_cast<int>(sphere.positions.size()),
                                         floats, sphere.indices);
}

size_t Triangles(const Ogre::MeshPtr& mesh, unsigned short level) {
  size_t indices = 0;
  for (unsigned short k = 0; k < mesh->getNumSubMeshes(); ++k) {
    const Ogre::SubMesh* sub = mesh->getSubMesh(k);
    indices += (level == 0 ? sub->indexData : sub->mLodFaceList.at(level - 1))->indexCount;
  }
  return indices / 3;
}

class PlaneDetailDisplay : public ::testing::Test {
 protected:
  PlaneDetailDisplay() : scene_(test_engine::Get().Scene) {
    folder_ = (std::filesystem::temp_directory_path() / ("orbiqua-plane-detail-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder_);
    skeletons_ = std::make_unique<CSkeletonManager>();
    timer_ = std::make_unique<CGlobalTimer>([] { return 0ul; }, [] {});
    texture_ = Ogre::TextureManager::getSingleton().createManual("plane detail target", "General", Ogre::TEX_TYPE_2D,
                                                                 kWidth, kHeight, 0, Ogre::PF_BYTE_RGBA,
                                                                 Ogre::TU_RENDERTARGET);
    camera_ = scene_->createCamera("plane detail camera");
    camera_->setNearClipDistance(10.0f);
    camera_->setFarClipDistance(1e6f);
    camera_->setFOVy(Ogre::Degree(kFovY));
    camera_->setAspectRatio(static_cast<float>(kWidth) / kHeight);
    scene_->getRootSceneNode()->createChildSceneNode("plane detail camera node")->attachObject(camera_);
    target_ = texture_->getBuffer()->getRenderTarget();
    Ogre::Viewport* viewport = target_->addViewport(camera_);
    viewport->setBackgroundColour(Ogre::ColourValue::Black);
    viewport->setClearEveryFrame(true);
    viewport->setOverlaysEnabled(false);
  }
  ~PlaneDetailDisplay() override {
    for (const char* name : {"PlaneDetail", "bb2_Sun01", "plane detail camera node"}) {
      if (scene_->hasSceneNode(name)) DestroySceneNode(scene_->getSceneNode(name));
    }
    target_->removeAllViewports();
    Ogre::TextureManager::getSingleton().remove(texture_);
    std::filesystem::remove_all(folder_);
  }

  Ogre::SceneManager* scene_;
  std::string folder_;
  std::unique_ptr<CSkeletonManager> skeletons_;
  std::unique_ptr<CGlobalTimer> timer_;
  Ogre::TexturePtr texture_;
  Ogre::Camera* camera_ = nullptr;
  Ogre::RenderTarget* target_ = nullptr;
};

TEST_F(PlaneDetailDisplay, FineModelsDrawFewerTrianglesWhenSmall) {
  entity_test::MakeShade("JetBody", Ogre::ColourValue(0.9f, 0.9f, 0.9f));
  // The sun the airplanes' lights look for, behind the camera.
  scene_->getRootSceneNode()->createChildSceneNode("bb2_Sun01", Ogre::Vector3(0.0f, 0.0f, 3e8f));
  test_support::ScenePackWriter pack;
  AddBody(pack, "Plane_Fine_01", 48, 96);  // 9,216 triangles
  AddBody(pack, "Plane_Coarse_01", 4, 8);  // 64 triangles: nothing to gain
  ASSERT_TRUE(pack.WriteTo(folder_ + "/planes.SSS"));

  TuningControl tuning;
  ASSERT_TRUE(tuning.Load("values.txt"));
  CLightingEffect lighting(&tuning);
  TContext context;
  context.lighting = &lighting;
  context.tuning = &tuning;
  context.camera = camera_;
  context.sceneManager = scene_;
  ReleaseDispatcher();
  CPlanes planes(&context);
  planes.Init(folder_ + "/planes.SSS", scene_->getRootSceneNode()->createChildSceneNode("PlaneDetail"));
  ASSERT_EQ(planes.groups.size(), 2u);  // Coarse, Fine
  EXPECT_TRUE(planes.FinishDetail(true));
  CPlane& coarse = *planes.groups[0]->airplanes.at(0);
  CPlane& fine = *planes.groups[1]->airplanes.at(0);

  EXPECT_EQ(coarse.entity->getMesh()->getNumLodLevels(), 1u);
  const Ogre::MeshPtr& mesh = fine.entity->getMesh();
  ASSERT_EQ(mesh->getNumLodLevels(), 4u);
  const size_t full = Triangles(mesh, 0);
  EXPECT_EQ(full, 48u * 96u * 2u);
  // The levels keep about a quarter and a seventh of the triangles.
  EXPECT_LT(Triangles(mesh, 1), full * 35 / 100);
  EXPECT_GT(Triangles(mesh, 1), full * 18 / 100);
  EXPECT_LT(Triangles(mesh, 2), full * 20 / 100);
  EXPECT_GT(Triangles(mesh, 2), full * 8 / 100);
  EXPECT_LT(Triangles(mesh, 2), Triangles(mesh, 1));
  // The specks keep about a twentieth.
  EXPECT_LT(Triangles(mesh, 3), full * 8 / 100);
  EXPECT_GT(Triangles(mesh, 3), full * 2 / 100);

  // The airplane alone before the camera (looking down -z), its size on the screen set by
  // its distance; each level still draws it.
  coarse.entity->setVisible(false);
  fine.entity->setVisible(true);
  // An airplane that does not fly stands out of the scene graph: this one is put back by hand.
  ASSERT_NE(fine.home, nullptr);
  fine.home->addChild(fine.node);
  // The size that counts is the one on the screen: OGRE takes the node's scale into the
  // sphere's radius, so a scaled airplane switches at the same sizes as any other (the
  // scaled cases would pick another level if the scale were left out).
  const float radius = fine.entity->getBoundingRadius();
  const float focal = 0.5f * kHeight / std::tan(Ogre::Degree(kFovY / 2.0f).valueRadians());
  const struct {
    float pixels;
    float scale;
    unsigned short level;
  } cases[] = {{400.0f, 1.0f, 0}, {150.0f, 1.0f, 1}, {30.0f, 1.0f, 2}, {8.0f, 1.0f, 3},
               {150.0f, 4.0f, 1}, {30.0f, 0.25f, 2}, {400.0f, 1.3f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixels << " pixels at scale " << c.scale);
    fine.node->setScale(Ogre::Vector3(c.scale));
    fine.node->setPosition(0.0f, 0.0f, -2.0f * c.scale * radius * focal / c.pixels);
    const auto pixels = test_support::RenderPixels(target_, kWidth, kHeight, "", "");
    EXPECT_EQ(fine.entity->getCurrentLodIndex(), c.level);
    size_t drawn = 0;
    for (size_t p = 0; p < pixels.size(); p += 4) drawn += (pixels[p] | pixels[p + 1] | pixels[p + 2]) != 0;
    EXPECT_GT(drawn, 0u);
  }
}

// Meshes and levels the generator cannot take keep their one level, with a log line, and
// the program goes on.
TEST(MeshDetailDisplay, UnfitMeshesAndLevelsKeepTheMeshAsItIs) {
  test_engine::Get();
  const entity_test::TMeshData sphere = entity_test::Sphere(50.0f, 24, 48);
  entity_test::TMeshData empty;
  const struct {
    const char* name;
    entity_test::TMeshData shape;
    Ogre::RenderOperation::OperationType operation;
    std::vector<TMeshDetailLevel> levels;
    const char* logged;
  } cases[] = {
      {"detail lines", sphere, Ogre::RenderOperation::OT_LINE_LIST, {{240.0f, 0.25f}}, "is no triangle list"},
      {"detail empty", empty, Ogre::RenderOperation::OT_TRIANGLE_LIST, {{240.0f, 0.25f}}, "has no triangles"},
      {"detail rising", sphere, Ogre::RenderOperation::OT_TRIANGLE_LIST, {{64.0f, 0.25f}, {240.0f, 0.1f}},
       "pixel sizes"},
      {"detail keeps all", sphere, Ogre::RenderOperation::OT_TRIANGLE_LIST, {{240.0f, 1.0f}}, "shares of vertices"},
      {"detail no levels", sphere, Ogre::RenderOperation::OT_TRIANGLE_LIST, {}, "no levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ogre::MeshPtr mesh = entity_test::MakeMesh(c.name, "BaseWhiteNoLighting", c.shape);
    mesh->getSubMesh(0)->operationType = c.operation;
    test_engine::Get().Log.Clear();
    EXPECT_FALSE(AddMeshDetailLevels(mesh, c.levels));
    EXPECT_EQ(mesh->getNumLodLevels(), 1u);
    const std::vector<std::string> lines = test_engine::Get().Log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(std::string("Mesh ") + c.name + " keeps its one level of detail") != std::string::npos &&
             line.find(c.logged) != std::string::npos;
    }));
    Ogre::MeshManager::getSingleton().remove(mesh);
  }
  EXPECT_FALSE(AddMeshDetailLevels(Ogre::MeshPtr(), {{240.0f, 0.25f}}));
}

}  // namespace
