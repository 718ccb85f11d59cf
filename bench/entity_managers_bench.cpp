// The entity managers' per-frame work on the render thread: for 10,000 small entities in
// 50 materials (200 batches), the frustum and horizon test of every entity and the index
// copy of every visible batch, while the camera circles the globe.
#include "scene/entities/earth_entities_manager.h"

#include "bench/headless_root.h"
#include "engine/tuning/tuning_control.h"

#include <OgreCamera.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kGlobeRadius = CHorizonCells::kOccluderRadius;

// A 6 x 6 grid standing on its base: 36 vertices, 50 triangles, the scene loader's layout.
Ogre::MeshPtr GridMesh(const std::string& name, const std::string& material) {
  constexpr int kSide = 6;
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->setMaterialName(material, "General");
  sub->useSharedVertices = false;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexCount = kSide * kSide;
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  declaration->addElement(0, 24, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES);
  std::vector<float> floats;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) floats.insert(floats.end(), {x * 20.0f - 50.0f, 0.0f, y * 30.0f, 0, -1, 0, 0, 0});
  }
  auto vertices = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      32, kSide * kSide, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
  vertices->writeData(0, floats.size() * 4, floats.data(), true);
  sub->vertexData->vertexBufferBinding->setBinding(0, vertices);
  std::vector<uint16_t> indices;
  for (int y = 0; y + 1 < kSide; ++y) {
    for (int x = 0; x + 1 < kSide; ++x) {
      const uint16_t a = static_cast<uint16_t>(y * kSide + x);
      indices.insert(indices.end(), {a, static_cast<uint16_t>(a + kSide), static_cast<uint16_t>(a + 1),
                                     static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + kSide),
                                     static_cast<uint16_t>(a + kSide + 1)});
    }
  }
  auto buffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, indices.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
  buffer->writeData(0, indices.size() * 2, indices.data(), true);
  sub->indexData->indexBuffer = buffer;
  sub->indexData->indexCount = indices.size();
  mesh->_setBounds(Ogre::AxisAlignedBox(-50, -1, 0, 50, 1, 150), false);
  mesh->_setBoundingSphereRadius(90.0f);
  mesh->load();
  return mesh;
}

void BM_EntityManagerUpdate(benchmark::State& state) {
  const int entities = static_cast<int>(state.range(0));
  const int materials = static_cast<int>(state.range(1));
  HeadlessRoot root;
  Ogre::SceneManager* scene = Ogre::Root::getSingleton().createSceneManager();
  {
    Ogre::SceneNode* layer = scene->getRootSceneNode()->createChildSceneNode();
    for (int m = 0; m < materials; ++m) {
      Ogre::MaterialManager::getSingleton().create("BenchEntities/" + std::to_string(m), "General");
    }
    TuningControl tuning;
    EarthEntitiesManager manager(scene, layer, &tuning, "Bench", 1);
    std::mt19937 random(20);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int k = 0; k < entities; ++k) {
      Ogre::Vector3 direction(unit(random), unit(random), unit(random));
      if (direction.squaredLength() < 1e-4f) direction = Ogre::Vector3::UNIT_Z;
      const Ogre::Vector3 position = direction.normalisedCopy() * kGlobeRadius;
      const std::string name = "BenchEntity" + std::to_string(k);
      Ogre::Entity* entity =
          scene->createEntity(name, GridMesh(name + "_mesh", "BenchEntities/" + std::to_string(k % materials)));
      scene->getRootSceneNode()
          ->createChildSceneNode(position, Ogre::Vector3::UNIT_Z.getRotationTo(position.normalisedCopy()))
          ->attachObject(entity);
      manager.AddEntity(entity);
    }
    manager.CreateGeometry("Bench_EEM_", true, false);

    Ogre::Camera* camera = scene->createCamera("BenchCamera");
    camera->setNearClipDistance(100.0f);
    camera->setFarClipDistance(200000.0f);
    camera->setFOVy(Ogre::Degree(45));
    camera->setAspectRatio(16.0f / 9.0f);
    Ogre::SceneNode* cameraNode = scene->getRootSceneNode()->createChildSceneNode();
    cameraNode->attachObject(camera);
    cameraNode->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);

    float angle = 0.0f;
    size_t frames = 0, drawn = 0, triangles = 0;
    for (auto _ : state) {
      angle += 0.01f;
      cameraNode->setPosition(std::sin(angle) * 30000.0f, -std::cos(angle) * 30000.0f, 8000.0f);
      cameraNode->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
      manager.Update(camera, 0.0f);
      ++frames;
      drawn += manager.AboveHorizonCount();
      triangles += manager.TriangleCount();
    }
    state.counters["batches"] = static_cast<double>(manager.Batches().size());
    state.counters["drawn/frame"] = frames ? static_cast<double>(drawn) / frames : 0.0;
    state.counters["triangles/frame"] = frames ? static_cast<double>(triangles) / frames : 0.0;
  }
  Ogre::Root::getSingleton().destroySceneManager(scene);
}
BENCHMARK(BM_EntityManagerUpdate)->Args({10000, 50})->Unit(benchmark::kMicrosecond);

}  // namespace
