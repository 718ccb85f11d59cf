// Levels of detail made on threads of their own: the threads work on copies of a mesh's
// buffers only. Every call into the engine that a reduction could make (its log, the
// resource groups and the mesh manager, the mesh's hardware buffers, which stand for the
// GL) is recorded with the thread that made it, and each must come from the thread that
// made the work.
#include "engine/geometry/mesh_detail.h"

#include "support/headless_engine.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The calls into the engine, with the thread that made each.
struct TCalls {
  std::mutex Mutex;
  std::vector<std::pair<std::thread::id, std::string>> Seen;
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(Mutex);
    Seen.emplace_back(std::this_thread::get_id(), what);
  }
  // The calls not made by `thread`.
  std::vector<std::string> NotFrom(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<std::string> others;
    for (const auto& call : Seen) {
      if (call.first != thread) others.push_back(call.second);
    }
    return others;
  }
  size_t Count(const std::string& what) {
    std::lock_guard<std::mutex> lock(Mutex);
    size_t n = 0;
    for (const auto& call : Seen) n += call.second == what ? 1 : 0;
    return n;
  }
};

TCalls& Calls() {
  static TCalls calls;
  return calls;
}

class RecordedVertexBuffer : public Ogre::DefaultHardwareVertexBuffer {
 public:
  using DefaultHardwareVertexBuffer::DefaultHardwareVertexBuffer;
  void* lock(size_t offset, size_t length, LockOptions options) override {
    Calls().Add("vertex buffer lock");
    return DefaultHardwareVertexBuffer::lock(offset, length, options);
  }
  void unlock() override {
    Calls().Add("vertex buffer unlock");
    DefaultHardwareVertexBuffer::unlock();
  }
  void readData(size_t offset, size_t length, void* out) override {
    Calls().Add("vertex buffer read");
    DefaultHardwareVertexBuffer::readData(offset, length, out);
  }
};

class RecordedIndexBuffer : public Ogre::DefaultHardwareIndexBuffer {
 public:
  using DefaultHardwareIndexBuffer::DefaultHardwareIndexBuffer;
  void* lock(size_t offset, size_t length, LockOptions options) override {
    Calls().Add("index buffer lock");
    return DefaultHardwareIndexBuffer::lock(offset, length, options);
  }
  void unlock() override {
    Calls().Add("index buffer unlock");
    DefaultHardwareIndexBuffer::unlock();
  }
  void readData(size_t offset, size_t length, void* out) override {
    Calls().Add("index buffer read");
    DefaultHardwareIndexBuffer::readData(offset, length, out);
  }
};

// The mesh's buffer manager: system-memory buffers that record their use.
class RecordedBuffers : public Ogre::DefaultHardwareBufferManagerBase {
 public:
  Ogre::HardwareVertexBufferSharedPtr createVertexBuffer(size_t vertexSize, size_t count,
                                                         Ogre::HardwareBuffer::Usage usage, bool) override {
    Calls().Add("create vertex buffer");
    return Ogre::HardwareVertexBufferSharedPtr(new RecordedVertexBuffer(this, vertexSize, count, usage));
  }
  Ogre::HardwareIndexBufferSharedPtr createIndexBuffer(Ogre::HardwareIndexBuffer::IndexType type, size_t count,
                                                       Ogre::HardwareBuffer::Usage usage, bool) override {
    Calls().Add("create index buffer");
    return Ogre::HardwareIndexBufferSharedPtr(new RecordedIndexBuffer(type, count, usage));
  }
};

struct RecordedLog : Ogre::LogListener {
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&, bool&) override {
    Calls().Add("log: " + message);
  }
};

struct RecordedResources : Ogre::ResourceGroupListener {
  void resourceGroupScriptingStarted(const Ogre::String&, size_t) override {}
  void scriptParseStarted(const Ogre::String&, bool&) override {}
  void scriptParseEnded(const Ogre::String&, bool) override {}
  void resourceGroupScriptingEnded(const Ogre::String&) override {}
  void resourceGroupLoadStarted(const Ogre::String&, size_t) override {}
  void resourceLoadStarted(const Ogre::ResourcePtr&) override { Calls().Add("resource load"); }
  void resourceLoadEnded() override {}
  void worldGeometryStageStarted(const Ogre::String&) override {}
  void worldGeometryStageEnded() override {}
  void resourceGroupLoadEnded(const Ogre::String&) override {}
  void resourceCreated(const Ogre::ResourcePtr& resource) override {
    Calls().Add("resource created: " + resource->getName());
  }
  void resourceRemove(const Ogre::ResourcePtr& resource) override {
    Calls().Add("resource removed: " + resource->getName());
  }
};

// A sphere of rings x segments quads as a mesh over `buffers`: positions and normals,
// 16-bit indices.
Ogre::MeshPtr Sphere(const std::string& name, int rings, int segments, Ogre::HardwareBufferManagerBase* buffers) {
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
  mesh->setHardwareBufferManager(buffers);
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->vertexData = new Ogre::VertexData(buffers);
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  std::vector<float> vertices;
  for (int r = 0; r <= rings; ++r) {
    const float lat = Ogre::Math::PI * r / rings - Ogre::Math::HALF_PI;
    for (int s = 0; s <= segments; ++s) {
      const float lon = Ogre::Math::TWO_PI * s / segments;
      const Ogre::Vector3 p(std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon));
      vertices.insert(vertices.end(), {50.0f * p.x, 10.0f * p.y, 10.0f * p.z, p.x, p.y, p.z});
    }
  }
  std::vector<uint16_t> indices;
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      const uint16_t a = static_cast<uint16_t>(r * (segments + 1) + s), b = static_cast<uint16_t>(a + segments + 1);
      indices.insert(indices.end(), {a, b, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 1), b,
                                     static_cast<uint16_t>(b + 1)});
    }
  }
  sub->vertexData->vertexCount = vertices.size() / 6;
  Ogre::HardwareVertexBufferSharedPtr vertexBuffer =
      buffers->createVertexBuffer(24, sub->vertexData->vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  vertexBuffer->writeData(0, vertices.size() * sizeof(float), vertices.data());
  sub->vertexData->vertexBufferBinding->setBinding(0, vertexBuffer);
  sub->indexData->indexCount = indices.size();
  sub->indexData->indexBuffer = buffers->createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, indices.size(),
                                                           Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  sub->indexData->indexBuffer->writeData(0, indices.size() * sizeof(uint16_t), indices.data());
  mesh->_setBounds(Ogre::AxisAlignedBox(-50, -10, -10, 50, 10, 10));
  mesh->_setBoundingSphereRadius(50.0f);
  mesh->load();
  return mesh;
}

class MeshDetailThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::MakeScratchFolder("mesh-detail");
    engine_ = std::make_unique<test_support::HeadlessEngine>(folder_ + "/log");
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log_);
    Ogre::ResourceGroupManager::getSingleton().addResourceGroupListener(&resources_);
  }
  void TearDown() override {
    Ogre::ResourceGroupManager::getSingleton().removeResourceGroupListener(&resources_);
    Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log_);
    for (const char* name : {"Detail/One", "Detail/Two", "Detail/Three"}) {
      if (Ogre::MeshManager::getSingleton().resourceExists(name, "General")) {
        Ogre::MeshManager::getSingleton().remove(name, "General");
      }
    }
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  RecordedBuffers buffers_;
  RecordedLog log_;
  RecordedResources resources_;
};

TEST_F(MeshDetailThreadsTest, TheReductionThreadsCallNothingOfTheEngine) {
  std::vector<Ogre::MeshPtr> meshes = {Sphere("Detail/One", 24, 48, &buffers_), Sphere("Detail/Two", 30, 40, &buffers_),
                                       Sphere("Detail/Three", 16, 64, &buffers_)};
  Calls().Seen.clear();
  {
    CMeshDetailWork work(meshes, {{240.0f, 0.25f}, {64.0f, 0.15f}});
    // The calling thread goes on while the threads reduce, as the renderer's frames do,
    // and hands the levels over once they are done.
    while (!work.Finish(false)) std::this_thread::yield();
    EXPECT_EQ(work.WithLevels(), meshes.size());
  }
  for (const Ogre::MeshPtr& mesh : meshes) {
    SCOPED_TRACE(mesh->getName());
    ASSERT_EQ(mesh->getNumLodLevels(), 3u);
    EXPECT_LT(mesh->getSubMesh(0)->mLodFaceList.back()->indexCount, mesh->getSubMesh(0)->indexData->indexCount / 4);
  }
  // The copies were taken and the levels handed over through the engine, all on this thread.
  EXPECT_GE(Calls().Count("vertex buffer lock") + Calls().Count("vertex buffer read"), meshes.size());
  EXPECT_GE(Calls().Count("create index buffer"), meshes.size());
  const std::vector<std::string> others = Calls().NotFrom(std::this_thread::get_id());
  std::string listed;
  for (const std::string& call : others) listed += "\n  " + call;
  EXPECT_TRUE(others.empty()) << "made on a reduction thread:" << listed;
}

}  // namespace
