// The plain fallback on the render system: a material whose GPU program does not compile is
// drawn grey with the fallback's programs (whether the failure shows at the material's first
// compile or was known before), so are the clones made from it and a material name that
// does not exist; the frames render without throwing, and the failure is logged once.
#include "engine/materials/fallback_material.h"
#include "engine/materials/material_utilities.h"
#include "tests/engine/test_engine.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr int kFallbackGrey = 158;  // 0.62 of full, a surface that faces the camera

class FallbackMaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = &test_engine::Get();
    ASSERT_TRUE(InstallFallbackMaterial());
    report_ = std::make_unique<CFallbackMaterialReport>(engine_->Scene);
    if (!Ogre::MeshManager::getSingleton().resourceExists("Fallback/Quad", "General")) {
      Ogre::MeshManager::getSingleton().createPlane("Fallback/Quad", "General", Ogre::Plane(Ogre::Vector3::UNIT_Z, 0),
                                                    2, 2);
    }
    engine_->Log.Clear();
  }
  void TearDown() override { report_.reset(); }

  // A material of the fallback's vertex program and a fragment program of `source`.
  static Ogre::MaterialPtr MaterialWithFragmentSource(const std::string& name, const std::string& program,
                                                      const std::string& source) {
    Ogre::HighLevelGpuProgramPtr fragment = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
        program, "General", "glsl", Ogre::GPT_FRAGMENT_PROGRAM);
    fragment->setSource(source);
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, "General");
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    pass->setVertexProgram("Orbiqua/FallbackVP");
    pass->setFragmentProgram(program);
    return material;
  }

  // Three frames of a quad that faces the camera, drawn with `material`, over black; the
  // centre pixel's red, green and blue, and the corner's red.
  std::vector<int> Render(const std::string& material) {
    static Ogre::TexturePtr texture;
    if (!texture) {
      texture = Ogre::TextureManager::getSingleton().createManual("fallback target", "General", Ogre::TEX_TYPE_2D,
                                                                  kSize, kSize, 0, Ogre::PF_BYTE_RGBA,
                                                                  Ogre::TU_RENDERTARGET);
      Ogre::Camera* camera = engine_->Scene->createCamera("fallback camera");
      camera->setNearClipDistance(0.1f);
      camera->setFarClipDistance(100.0f);
      camera->setAspectRatio(1.0f);
      engine_->Scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 5))->attachObject(camera);
      Ogre::Viewport* viewport = texture->getBuffer()->getRenderTarget()->addViewport(camera);
      viewport->setBackgroundColour(Ogre::ColourValue::Black);
      viewport->setClearEveryFrame(true);
      viewport->setOverlaysEnabled(false);
    }
    Ogre::Entity* quad = engine_->Scene->createEntity("Fallback/Quad");
    quad->setMaterialName(material, "General");
    Ogre::SceneNode* node = engine_->Scene->getRootSceneNode()->createChildSceneNode();
    node->attachObject(quad);
    Ogre::RenderTarget* target = texture->getBuffer()->getRenderTarget();
    for (int frame = 0; frame < 3; ++frame) EXPECT_NO_THROW(target->update()) << "frame " << frame;
    std::vector<Ogre::uint8> pixels(kSize * kSize * 4);
    Ogre::PixelBox box(kSize, kSize, 1, Ogre::PF_BYTE_RGBA, pixels.data());
    target->copyContentsToMemory(box, box);
    engine_->Scene->destroySceneNode(node);
    engine_->Scene->destroyEntity(quad);
    const size_t centre = ((kSize / 2) * kSize + kSize / 2) * 4;
    return {pixels[centre], pixels[centre + 1], pixels[centre + 2], pixels[0]};
  }

  size_t LinesWith(const std::string& text) const {
    size_t count = 0;
    for (const std::string& line : engine_->Log.Lines()) count += line.find(text) != std::string::npos;
    return count;
  }

  test_engine::Engine* engine_ = nullptr;
  std::unique_ptr<CFallbackMaterialReport> report_;
};

TEST_F(FallbackMaterialTest, TheFallbackTakesTheEnginesDefaultMaterials) {
  for (const bool lit : {true, false}) {
    const Ogre::Pass* pass = Ogre::MaterialManager::getSingleton().getDefaultMaterial(lit)->getTechnique(0)->getPass(0);
    ASSERT_TRUE(pass->hasVertexProgram());
    EXPECT_EQ(pass->getVertexProgram()->getName(), "Orbiqua/FallbackVP");
    ASSERT_TRUE(pass->hasFragmentProgram());
    EXPECT_EQ(pass->getFragmentProgram()->getName(), "Orbiqua/FallbackFP");
  }
}

TEST_F(FallbackMaterialTest, AMaterialWhoseProgramDoesNotCompileIsDrawnWithTheFallback) {
  const std::string broken = "this is no shader;\n";
  // The program fails at the material's first compile: the engine counted the technique
  // as supported before it knew.
  MaterialWithFragmentSource("Fallback/Broken", "Fallback/BrokenFP", broken);
  const std::vector<int> first = Render("Fallback/Broken");
  EXPECT_NEAR(first[0], kFallbackGrey, 3);
  EXPECT_NEAR(first[1], kFallbackGrey, 3);
  EXPECT_NEAR(first[2], kFallbackGrey, 3);
  EXPECT_EQ(first[3], 0) << "the background stays black";
  EXPECT_EQ(LinesWith("Material Fallback/Broken cannot be drawn: GPU program Fallback/BrokenFP does not compile. "
                      "It is drawn with the plain fallback material"),
            1u);

  // A clone made once the failure is known has no supported technique: the engine's own
  // stand-in, now the fallback, draws it. The same reason is not logged again.
  ASSERT_TRUE(CloneMaterial("Fallback/Broken", "Fallback/BrokenClone", "General"));
  const std::vector<int> clone = Render("Fallback/BrokenClone");
  EXPECT_NEAR(clone[0], kFallbackGrey, 3);
  EXPECT_EQ(report_->Reported().count("Fallback/BrokenClone"), 1u);

  // A material name that does not exist is drawn with the stand-in too.
  const std::vector<int> missing = Render("Fallback/NoSuchMaterial");
  EXPECT_NEAR(missing[0], kFallbackGrey, 3);

  EXPECT_EQ(LinesWith(" cannot be drawn: "), 1u);
}

// A working material is drawn as it is: the fallback takes nothing else.
TEST_F(FallbackMaterialTest, AWorkingMaterialIsDrawnAsItIs) {
  MaterialWithFragmentSource("Fallback/White", "Fallback/WhiteFP",
                             "#version 330 core\nout vec4 fragColour;\nvoid main() { fragColour = vec4(1.0); }\n");
  const std::vector<int> white = Render("Fallback/White");
  EXPECT_EQ(white[0], 255);
  EXPECT_EQ(white[1], 255);
  EXPECT_EQ(white[2], 255);
  EXPECT_EQ(LinesWith(" cannot be drawn: "), 0u);
  EXPECT_TRUE(report_->Reported().empty());
}

}  // namespace
