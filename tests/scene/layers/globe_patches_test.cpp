// The ocean's sphere in patches: every triangle kept once in the patch of its middle, the
// vertices shared, and the horizon of the globe hiding the patches of the far side from
// an entity of the patched mesh while every patch that a ray from the eye reaches draws.
#include "scene/layers/globe_patches.h"
#include "sky/occlusion/globe_horizon.h"

#include "support/headless_engine.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreRay.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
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

  // The points of a sphere of `slices` x `slices / 2` cells as the packs lay it out
  // (longitude from -Y towards +X, +Z north), row after row from the north pole.
  static std::vector<Ogre::Vector3> SpherePoints(int slices) {
    const int stacks = slices / 2;
    std::vector<Ogre::Vector3> points;
    for (int j = 0; j <= stacks; ++j) {
      const double lat = M_PI / 2 - M_PI * j / stacks;
      for (int i = 0; i <= slices; ++i) {
        const double lon = -M_PI + 2 * M_PI * i / slices;
        points.emplace_back(static_cast<float>(kRadius * std::cos(lat) * std::sin(lon)),
                            static_cast<float>(-kRadius * std::cos(lat) * std::cos(lon)),
                            static_cast<float>(kRadius * std::sin(lat)));
      }
    }
    return points;
  }

  // That sphere as one sub-mesh with its own vertices.
  static Ogre::MeshPtr MakeSphere(const std::string& name, int slices) {
    const int stacks = slices / 2;
    std::vector<float> vertices;
    for (const Ogre::Vector3& p : SpherePoints(slices)) vertices.insert(vertices.end(), {p.x, p.y, p.z});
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

// Whether `point` lies within the camera's view: inside its frustum, near and far planes
// included, by the camera's own matrices.
bool InView(const Ogre::Camera& camera, const Ogre::Vector3& point) {
  const Ogre::Vector4 clip =
      camera.getProjectionMatrix() * (camera.getViewMatrix() * Ogre::Vector4(point.x, point.y, point.z, 1.0f));
  return clip.w > 0.0f && std::fabs(clip.x) <= clip.w && std::fabs(clip.y) <= clip.w && std::fabs(clip.z) <= clip.w;
}

// Whether the line of sight from `eye` (outside the ball) to `point` passes through the
// ball of `radius` round the origin on its way.
bool Blocked(const Ogre::Vector3& eye, const Ogre::Vector3& point, float radius) {
  const Ogre::Vector3 along = point - eye;
  const float length = along.length();
  const std::pair<bool, float> hit =
      Ogre::Math::intersects(Ogre::Ray(eye, along / length), Ogre::Sphere(Ogre::Vector3::ZERO, radius));
  return hit.first && hit.second < length;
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

  // What the rays say of each patch: the corners and the middles of its triangles.
  const std::vector<Ogre::Vector3> points = SpherePoints(64);
  std::vector<std::vector<Ogre::Vector3>> patches;
  for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
    const std::vector<uint16_t> list = Indices(*sub);
    std::vector<Ogre::Vector3> samples;
    for (size_t t = 0; t + 2 < list.size(); t += 3) {
      const Ogre::Vector3 &a = points[list[t]], &b = points[list[t + 1]], &c = points[list[t + 2]];
      samples.insert(samples.end(), {a, b, c, (a + b + c) / 3.0f});
    }
    patches.push_back(samples);
  }
  // The patch whose triangle the line from `from` to the globe's centre meets first.
  const auto under = [&](const Ogre::Vector3& from) {
    const Ogre::Ray ray(from, -from.normalisedCopy());
    size_t found = patches.size();
    float nearest = std::numeric_limits<float>::max();
    for (size_t k = 0; k < patches.size(); ++k) {
      for (size_t s = 0; s + 3 < patches[k].size(); s += 4) {
        const auto hit = Ogre::Math::intersects(ray, patches[k][s], patches[k][s + 1], patches[k][s + 2], true, true);
        if (hit.first && hit.second < nearest) {
          nearest = hit.second;
          found = k;
        }
      }
    }
    return found;
  };

  const float occluder = kRadius * 0.99f;
  CGlobeHorizon horizon(occluder);
  ASSERT_TRUE(horizon.Attach(globe));
  // The patches that draw for the camera at `position` looking at `target`.
  const auto shown = [&](const Ogre::Vector3& position, const Ogre::Vector3& target) {
    eye->setPosition(position);
    eye->lookAt(target, Ogre::Node::TS_WORLD);
    EXPECT_TRUE(horizon.objectRendering(globe, camera));
    std::vector<bool> drawn;
    for (const Ogre::SubEntity* sub : globe->getSubEntities()) drawn.push_back(sub->isVisible());
    return drawn;
  };
  const auto count = [](const std::vector<bool>& flags) { return std::count(flags.begin(), flags.end(), true); };

  // From 3 radii out, a little more than the near half (its horizon and the patches that
  // reach over it); from low over the equator, looking down, a few patches round the point
  // below. Every patch with a point the camera sees past the occluder draws, the one
  // under the camera among them.
  const struct {
    const char* Name;
    Ogre::Vector3 Position;
    long Most, Least;
  } outside[] = {
      {"far", Ogre::Vector3(0, -3 * kRadius, 0), 128 * 3 / 4, 128 / 3},
      {"low", Ogre::Vector3(0, -1.02f * kRadius, 0), 16, 0},
  };
  for (const auto& view : outside) {
    SCOPED_TRACE(view.Name);
    const std::vector<bool> drawn = shown(view.Position, Ogre::Vector3::ZERO);
    long seen = 0;
    for (size_t k = 0; k < patches.size(); ++k) {
      const bool sees = std::any_of(patches[k].begin(), patches[k].end(), [&](const Ogre::Vector3& p) {
        return InView(*camera, p) && !Blocked(view.Position, p, occluder);
      });
      seen += sees ? 1 : 0;
      if (sees) {
        EXPECT_TRUE(drawn[k]) << "patch " << k;
      }
    }
    EXPECT_GT(seen, 0);
    const size_t below = under(view.Position);
    ASSERT_LT(below, patches.size());
    EXPECT_TRUE(drawn[below]) << "patch " << below;
    EXPECT_LT(count(drawn), view.Most);
    EXPECT_GT(count(drawn), view.Least);
  }

  // A camera inside the occluder hides nothing behind the horizon: from inside, looking up
  // at the north pole, every patch with a point in view draws, wherever it stands, and only
  // those wholly out of view, behind the camera among them, are left out.
  {
    SCOPED_TRACE("inside");
    const Ogre::Vector3 inside(0, 0, 0.5f * kRadius);
    const std::vector<bool> drawn = shown(inside, Ogre::Vector3(0, 0, 2 * kRadius));
    const Ogre::Vector3 ahead = Ogre::Vector3::UNIT_Z;
    long viewed = 0, behind = 0;
    for (size_t k = 0; k < patches.size(); ++k) {
      const bool sees = std::any_of(patches[k].begin(), patches[k].end(),
                                    [&](const Ogre::Vector3& p) { return InView(*camera, p); });
      const bool back = std::all_of(patches[k].begin(), patches[k].end(),
                                    [&](const Ogre::Vector3& p) { return (p - inside).dotProduct(ahead) < 0.0f; });
      viewed += sees ? 1 : 0;
      behind += back ? 1 : 0;
      if (sees) {
        EXPECT_TRUE(drawn[k]) << "patch " << k;
      }
      if (back) {
        EXPECT_FALSE(drawn[k]) << "patch " << k;
      }
    }
    EXPECT_GT(viewed, 0);
    EXPECT_GT(behind, 0);
  }

  // Detached, every patch draws again and the listener is gone.
  horizon.Detach(globe);
  EXPECT_EQ(globe->getListener(), nullptr);
  for (const Ogre::SubEntity* sub : globe->getSubEntities()) EXPECT_TRUE(sub->isVisible());
  scene->destroyEntity(globe);
  Ogre::Root::getSingleton().destroySceneManager(scene);
}

}  // namespace
