// An index list written by the shared writer draws every triangle it names on the render
// system: a triangle of the last vertices of a mesh of each size, written into the buffer
// the writer chooses, covers the middle of the view. The render system restarts a
// primitive at index 0xFFFF, so that a 16-bit list naming the 65536th vertex would draw
// nothing there.
#include "engine/geometry/buffer_reading.h"

#include "tests/engine/test_engine.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kSize = 16;
const char kMaterial[] = "BufferWriting/White";

const char kVertex[] = R"(#version 330 core
in vec4 vertex;
uniform mat4 worldViewProj;
void main() { gl_Position = worldViewProj * vertex; }
)";
const char kFragment[] = R"(#version 330 core
out vec4 fragColour;
void main() { fragColour = vec4(1.0); }
)";


// A mesh of `vertices` vertices, all at the origin but the last three, which make a
// triangle round the view's middle 5 units in front of the camera; its one triangle names
// those three, through the writer.
Ogre::MeshPtr LastTriangleMesh(const std::string& name, size_t vertices) {
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = vertices;
  sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  std::vector<float> positions(3 * vertices, 0.0f);
  const float corners[3][3] = {{-3, -3, -5}, {3, -3, -5}, {0, 3, -5}};
  for (size_t k = 0; k < 3; ++k) {
    for (size_t axis = 0; axis < 3; ++axis) positions[3 * (vertices - 3 + k) + axis] = corners[k][axis];
  }
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      12, vertices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  buffer->writeData(0, positions.size() * sizeof(float), positions.data(), true);
  sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
  const uint32_t last = static_cast<uint32_t>(vertices - 1);
  sub->indexData->indexBuffer =
      MakeIndexBuffer({last - 2, last - 1, last}, vertices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 3;
  sub->setMaterialName(kMaterial, "General");
  mesh->_setBounds(Ogre::AxisAlignedBox(-3, -3, -5, 3, 3, 0));
  mesh->_setBoundingSphereRadius(6.0f);
  mesh->load();
  return mesh;
}

TEST(BufferWritingDisplay, ATriangleOfTheLastVerticesOfAMeshOfAnySizeIsDrawn) {
  test_engine::Engine& engine = test_engine::Get();
  test_engine::ProgramMaterial(kMaterial, kVertex, kFragment);
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
      "buffer writing target", "General", Ogre::TEX_TYPE_2D, kSize, kSize, 0, Ogre::PF_BYTE_RGBA,
      Ogre::TU_RENDERTARGET);
  Ogre::Camera* camera = engine.Scene->createCamera("buffer writing camera");
  camera->setNearClipDistance(0.1f);
  camera->setFarClipDistance(100.0f);
  Ogre::SceneNode* eye = engine.Scene->getRootSceneNode()->createChildSceneNode();
  eye->attachObject(camera);
  Ogre::RenderTarget* target = texture->getBuffer()->getRenderTarget();
  Ogre::Viewport* viewport = target->addViewport(camera);
  viewport->setBackgroundColour(Ogre::ColourValue::Black);
  viewport->setClearEveryFrame(true);
  viewport->setOverlaysEnabled(false);

  for (const size_t vertices : {size_t{3}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{200000}}) {
    SCOPED_TRACE(vertices);
    const std::string name = "buffer writing mesh " + std::to_string(vertices);
    const Ogre::MeshPtr mesh = LastTriangleMesh(name, vertices);
    ASSERT_TRUE(mesh->getSubMesh(0)->indexData->indexBuffer);
    Ogre::Entity* entity = engine.Scene->createEntity(name);
    Ogre::SceneNode* node = engine.Scene->getRootSceneNode()->createChildSceneNode();
    node->attachObject(entity);
    target->update();
    std::vector<Ogre::uint8> pixels(kSize * kSize * 4);
    Ogre::PixelBox box(kSize, kSize, 1, Ogre::PF_BYTE_RGBA, pixels.data());
    target->copyContentsToMemory(box, box);
    const Ogre::uint8* centre = &pixels[((kSize / 2) * kSize + kSize / 2) * 4];
    EXPECT_GE(centre[0] + centre[1] + centre[2], 3 * 250);
    engine.Scene->destroySceneNode(node);
    engine.Scene->destroyEntity(entity);
    Ogre::MeshManager::getSingleton().remove(mesh);
  }

  target->removeAllViewports();
  engine.Scene->destroySceneNode(eye);
  engine.Scene->destroyCamera(camera);
  Ogre::TextureManager::getSingleton().remove(texture);
}

}  // namespace
