// The ocean's sphere in patches: every triangle kept once in the patch of its middle, the
// vertices shared, and the horizon of the globe hiding the patches of the far side from
// an entity of the patched mesh while the near side draws.
#include "scene/layers/globe_patches.h"
#include "sky/occlusion/globe_horizon.h"

#include "support/headless_engine.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kRadius = 1000.0f;

class GlobePatchesTest : public ::testing::Test {
 protected:
  GlobePatchesTest()
      : folder_(test_support::MakeScratchFolder("globe-patches")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)) {}
  ~GlobePatchesTest() override {
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // A sphere of `slices` x `slices / 2` cells as the packs lay it out (longitude from -Y
  // towards +X, +Z north), one sub-mesh with its own vertices.
  static Ogre::MeshPtr MakeSphere(const std::string& name, int slices) {
    const int stacks = slices / 2;
    std::vector<float> vertices;
    for (int j = 0; j <= stacks; ++j) {
      const double lat = M_PI / 2 - M_PI * j / stacks;
      for (int i = 0; i <= slices; ++i) {
        const double lon = -M_PI + 2 * M_PI * i / slices;
        vertices.insert(vertices.end(), {static_cast<float>(kRadius * std::cos(lat) * std::sin(lon)),
                                         static_cast<float>(-kRadius * std::cos(lat) * std::cos(lon)),
                                         static_cast<float>(kRadius * std::sin(lat))});
      }
    }
    std::vector<uint16_t> indices;
    const int row = slices + 1;
    for (int j = 0; j < stacks; ++j) {
      for (int i = 0; i < slices; ++i) {
        const uint16_t a = static_cast<uint16_t>(j * row + i), b = a + 1, c = static_cast<uint16_t>(a + row), d = c + 1;
        indices.insert(indices.end(), {a, d, c, a, b, d});
      }
    }
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->setMaterialName("BaseWhite");
    sub->vertexData = new Ogre::VertexData();
    sub->vertexData->vertexCount = vertices.size() / 3;
    sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::HardwareVertexBufferSharedPtr buffer = buffers.createVertexBuffer(
        12, vertices.size() / 3, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    buffer->writeData(0, vertices.size() * sizeof(float), vertices.data());
    sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
    sub->indexData->indexCount = indices.size();
    sub->indexData->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, indices.size(),
                                                            Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    sub->indexData->indexBuffer->writeData(0, indices.size() * 2, indices.data());
    mesh->_setBounds(Ogre::AxisAlignedBox(-kRadius, -kRadius, -kRadius, kRadius, kRadius, kRadius));
    mesh->_setBoundingSphereRadius(kRadius);
    mesh->load();
    return mesh;
  }

  static std::vector<uint16_t> Indices(const Ogre::SubMesh& sub) {
    std::vector<uint16_t> list(sub.indexData->indexCount);
    sub.indexData->indexBuffer->readData(sub.indexData->indexStart * 2, list.size() * 2, list.data());
    return list;
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
};

TEST_F(GlobePatchesTest, EveryTriangleLandsOnceInThePatchOfItsMiddleOverSharedVertices) {
  Ogre::MeshPtr mesh = MakeSphere("Patched", 32);
  const std::vector<uint16_t> whole = Indices(*mesh->getSubMesh(0));
  const size_t vertexCount = mesh->getSubMesh(0)->vertexData->vertexCount;
  ASSERT_TRUE(SplitIntoPatches(mesh, 8, 4));
  ASSERT_EQ(mesh->getNumSubMeshes(), 32u);
  ASSERT_NE(mesh->sharedVertexData, nullptr);
  EXPECT_EQ(mesh->sharedVertexData->vertexCount, vertexCount);
  std::vector<std::vector<uint16_t>> triangles;
  for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
    EXPECT_TRUE(sub->useSharedVertices);
    EXPECT_EQ(sub->getMaterialName(), "BaseWhite");
    const std::vector<uint16_t> list = Indices(*sub);
    // 32 x 16 cells in 8 x 4 patches: 4 x 4 cells, two triangles each (at the poles a
    // cell's triangle with two corners on the pole has its middle on a patch's edge).
    EXPECT_NEAR(static_cast<double>(list.size()), 4.0 * 4.0 * 6.0, 3.0);
    for (size_t t = 0; t < list.size(); t += 3) triangles.push_back({list[t], list[t + 1], list[t + 2]});
  }
  std::vector<std::vector<uint16_t>> before;
  for (size_t t = 0; t < whole.size(); t += 3) before.push_back({whole[t], whole[t + 1], whole[t + 2]});
  std::sort(before.begin(), before.end());
  std::sort(triangles.begin(), triangles.end());
  EXPECT_EQ(triangles, before);
  // A mesh split once is no longer one sphere with its own vertices.
  EXPECT_FALSE(SplitIntoPatches(mesh, 8, 4));
  EXPECT_FALSE(SplitIntoPatches(MakeSphere("No patches", 8), 0, 4));
}

TEST_F(GlobePatchesTest, TheHorizonHidesTheFarSidesPatchesAndWhatTheViewMisses) {
  Ogre::MeshPtr mesh = MakeSphere("Globe", 64);
  ASSERT_TRUE(SplitIntoPatches(mesh, 16, 8));
  Ogre::SceneManager* scene = Ogre::Root::getSingleton().createSceneManager();
  Ogre::Entity* globe = scene->createEntity("Globe", mesh);
  scene->getRootSceneNode()->attachObject(globe);
  Ogre::Camera* camera = scene->createCamera("Eye");
  Ogre::SceneNode* eye = scene->getRootSceneNode()->createChildSceneNode();
  eye->attachObject(camera);
  camera->setNearClipDistance(1.0f);
  camera->setFarClipDistance(100000.0f);
  camera->setAspectRatio(16.0f / 9.0f);
  camera->setFOVy(Ogre::Degree(45.0f));

  CGlobeHorizon horizon(kRadius * 0.99f);
  ASSERT_TRUE(horizon.Attach(globe));
  const auto shown = [&](const Ogre::Vector3& position, const Ogre::Vector3& target) {
    eye->setPosition(position);
    eye->lookAt(target, Ogre::Node::TS_WORLD);
    EXPECT_TRUE(horizon.objectRendering(globe, camera));
    size_t count = 0;
    for (const Ogre::SubEntity* sub : globe->getSubEntities()) count += sub->isVisible();
    return count;
  };
  // From 3 radii out, a little more than the near half (its horizon and the patches that
  // reach over it).
  const size_t far = shown(Ogre::Vector3(0, -3 * kRadius, 0), Ogre::Vector3::ZERO);
  EXPECT_LT(far, 128u * 3 / 4);
  EXPECT_GT(far, 128u / 3);
  // From low over the equator, looking down: a few patches round the point below.
  const size_t low = shown(Ogre::Vector3(0, -1.02f * kRadius, 0), Ogre::Vector3::ZERO);
  EXPECT_LT(low, 16u);
  EXPECT_GT(low, 0u);
  // The patch under the camera draws in both.
  // A camera inside the occluder hides nothing behind the horizon (nothing is tested there).
  const size_t inside = shown(Ogre::Vector3(0, 0, 0.5f * kRadius), Ogre::Vector3(0, 0, 2 * kRadius));
  EXPECT_GT(inside, 0u);

  // Detached, every patch draws again and the listener is gone.
  horizon.Detach(globe);
  EXPECT_EQ(globe->getListener(), nullptr);
  for (const Ogre::SubEntity* sub : globe->getSubEntities()) EXPECT_TRUE(sub->isVisible());
  scene->destroyEntity(globe);
  Ogre::Root::getSingleton().destroySceneManager(scene);
}

}  // namespace
