// A pack's mesh on screen: a quad with vertex colours, loaded from a generated pack and drawn
// with a small vertex-colour material, shows its colour in the rendered picture.
#include "engine/scene_pack/scene_loader.h"
#include "tests/engine/test_engine.h"
#include "tests/support/scene_pack_writer.h"

#include "support/headless_engine.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char kVertex[] = R"(#version 330 core
in vec4 vertex;
in vec4 colour;
uniform mat4 worldViewProj;
out vec4 vColour;
void main() { gl_Position = worldViewProj * vertex; vColour = colour; }
)";
// The interpolated colour goes out unchanged, with no lighting or texture, so a pixel inside the
// quad can be compared directly with the vertex colour.
const char kFragment[] = R"(#version 330 core
in vec4 vColour;
out vec4 fragColour;
void main() { fragColour = vColour; }
)";


TEST(SceneMeshesDisplay, EntityOfAPackShowsItsVertexColour) {
  test_engine::Engine& engine = test_engine::Get();
  const std::string folder = test_support::MakeScratchFolder("scene-meshes-display");
  // The name has to match the one given to AddMesh below, since that is how the mesh refers to
  // this material.
  test_engine::ProgramMaterial("MeshesTest/VertexColour", kVertex, kFragment);

  // A 2 x 2 quad 5 units in front of the camera; colour 0xFF20C040 (A, R, G, B) stored as
  // the bytes B, G, R, A.
  test_support::ScenePackWriter pack;
  ScenePack::GeomObject& object = pack.AddGeomObject("ColourQuad", test_support::PackTranslation(0, 0, -5));
  std::vector<float> floats;
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const uint8_t colour[4] = {0x40, 0xC0, 0x20, 0xFF};
  // The four colour bytes are copied bit for bit into a float, not converted, so they can travel
  // in the same float array as the position. Each vertex is then four floats: x, y, z and the
  // packed colour.
  float packed;
  std::memcpy(&packed, colour, 4);
  for (const auto& c : corners) floats.insert(floats.end(), {c[0], c[1], 0.0f, packed});
  // Two triangles share the diagonal from corner 0 to corner 2. Both run counter-clockwise as seen
  // from the camera, which Ogre treats as front-facing by default.
  test_support::ScenePackWriter::AddMesh(object, 0, "MeshesTest/VertexColour", 0x042, 4, floats, {0, 1, 2, 0, 2, 3});
  const std::string path = folder + "/Colour.SSS";
  ASSERT_TRUE(pack.WriteTo(path));

  CSceneLoader loader;
  EXPECT_EQ(loader.LoadScene(path.c_str(), engine.Scene), 0);
  // Stops the test here if the entity is missing, because getEntity throws for an unknown name.
  ASSERT_TRUE(engine.Scene->hasEntity("ColourQuad"));
  Ogre::Entity* entity = engine.Scene->getEntity("ColourQuad");
  EXPECT_EQ(entity->getRenderQueueGroup(), 49);
  ASSERT_NE(entity->getParentSceneNode(), nullptr);

  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
      "meshes target", "General", Ogre::TEX_TYPE_2D, 16, 16, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
  Ogre::Camera* camera = engine.Scene->createCamera("meshes camera");
  camera->setNearClipDistance(0.1f);
  camera->setFarClipDistance(100.0f);
  // The new node keeps the identity transform, so the camera sits at the origin and looks down
  // negative Z, towards the quad at z = -5.
  engine.Scene->getRootSceneNode()->createChildSceneNode()->attachObject(camera);
  Ogre::RenderTarget* target = texture->getBuffer()->getRenderTarget();
  Ogre::Viewport* viewport = target->addViewport(camera);
  viewport->setBackgroundColour(Ogre::ColourValue::Black);
  viewport->setClearEveryFrame(true);
  viewport->setOverlaysEnabled(false);
  target->update();

  std::vector<Ogre::uint8> pixels(16 * 16 * 4);
  Ogre::PixelBox box(16, 16, 1, Ogre::PF_BYTE_RGBA, pixels.data());
  target->copyContentsToMemory(box, box);
  // Row 8, column 8 at four bytes per pixel gives offset 544. PF_BYTE_RGBA puts red first, so the
  // stored bytes 40, C0, 20 are expected back as 20, C0, 40.
  const Ogre::uint8* centre = &pixels[(8 * 16 + 8) * 4];
  EXPECT_NEAR(centre[0], 0x20, 2);
  EXPECT_NEAR(centre[1], 0xC0, 2);
  EXPECT_NEAR(centre[2], 0x40, 2);
  // The quad does not reach the corner: the background shows there.
  EXPECT_LE(pixels[0] + pixels[1] + pixels[2], 6);

  // The viewport points to the camera, so it goes before the camera is destroyed.
  target->removeAllViewports();
  engine.Scene->destroyCamera(camera);
  Ogre::TextureManager::getSingleton().remove(texture);
  std::filesystem::remove_all(folder);
}

}  // namespace
