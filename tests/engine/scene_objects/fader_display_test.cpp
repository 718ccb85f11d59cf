/*
 * Checks that a CFader dims the picture by the right amount, both from the state of the fader and
 * from a pixel of the rendered scene. Each test gets a new fader in the scene of the shared
 * engine, while the render target and its camera are made once and reused. ApplyBrightness is
 * expected to leave the quad hidden near full brightness and otherwise to show it black, with an
 * alpha of one minus the brightness. The last two tests replace or remove the material and check
 * that the quad then stays hidden.
 */
#include "engine/materials/gpu_constants.h"
#include "engine/scene_objects/fader.h"
#include "tests/engine/test_engine.h"

#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreRectangle2D.h>
#include <OgreRenderTexture.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <vector>

namespace {

class FaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = &test_engine::Get();
    fader_ = std::make_unique<CFader>(engine_->Scene);
  }
  void TearDown() override { fader_.reset(); }

  float FaderAlpha() const {
    const auto params = fader_->Material->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
    // The channels start at -1, so a read that leaves them untouched fails the zero checks below
    // instead of passing as black.
    float colour[4] = {-1, -1, -1, -1};
    ReadConstant(*params, FindConstantPlace(params, "vertexColor"), colour, 4);
    EXPECT_EQ(colour[0], 0.0f);
    EXPECT_EQ(colour[1], 0.0f);
    EXPECT_EQ(colour[2], 0.0f);
    return colour[3];
  }

  // Renders the scene over a white background into a small texture; the red channel of the
  // centre pixel.
  int RenderedLevel() {
    // Both statics outlive the fixture: the first call creates them and later tests reuse them,
    // since Ogre refuses a second texture or camera of the same name. This relies on
    // engine_->Scene being the same scene in each test.
    static Ogre::TexturePtr texture;
    static Ogre::Camera* camera = nullptr;
    if (!texture) {
      texture = Ogre::TextureManager::getSingleton().createManual(
          "fader target", "General", Ogre::TEX_TYPE_2D, 16, 16, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
      camera = engine_->Scene->createCamera("fader camera");
      engine_->Scene->getRootSceneNode()->createChildSceneNode()->attachObject(camera);
      Ogre::Viewport* viewport = texture->getBuffer()->getRenderTarget()->addViewport(camera);
      viewport->setBackgroundColour(Ogre::ColourValue::White);
      viewport->setClearEveryFrame(true);
      viewport->setOverlaysEnabled(false);
    }
    Ogre::RenderTarget* target = texture->getBuffer()->getRenderTarget();
    target->update();
    std::vector<Ogre::uint8> pixels(16 * 16 * 4);
    Ogre::PixelBox box(16, 16, 1, Ogre::PF_BYTE_RGBA, pixels.data());
    target->copyContentsToMemory(box, box);
    // Row 8, column 8 of tightly packed four-byte pixels: (8 * 16 + 8) * 4 = 544, where the red
    // byte comes first.
    return pixels[(8 * 16 + 8) * 4];
  }

  test_engine::Engine* engine_ = nullptr;
  std::unique_ptr<CFader> fader_;
};

TEST_F(FaderTest, TheQuadCoversTheScreenAfterEverythingElseAndStartsHidden) {
  ASSERT_TRUE(fader_->Material);
  EXPECT_EQ(fader_->Material->getName(), "Materials/Fader");
  // Ogre draws render queue groups in ascending order, so a high group puts the quad over the rest
  // of the scene.
  EXPECT_EQ(fader_->Quad->getRenderQueueGroup(), 105);
  // An infinite box keeps the quad from being culled, wherever the camera looks.
  EXPECT_TRUE(fader_->Quad->getBoundingBox().isInfinite());
  EXPECT_EQ(fader_->Quad->getParentSceneNode(), engine_->Scene->getRootSceneNode());
  EXPECT_FALSE(fader_->IsVisible());
  EXPECT_FALSE(fader_->IsChanging());
  EXPECT_FALSE(fader_->IsActive());
}

struct TBrightnessCase {
  float Brightness;
  bool Shown;
  float Alpha;   // checked when shown
  int Level;     // of a white background, 0..255
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct.
void PrintTo(const TBrightnessCase& c, std::ostream* os) { *os << "brightness " << c.Brightness; }

class FaderBrightnessTest : public FaderTest, public ::testing::WithParamInterface<TBrightnessCase> {};

TEST_P(FaderBrightnessTest, DarkensThePictureBelowFullBrightness) {
  const TBrightnessCase& c = GetParam();
  fader_->ApplyBrightness(c.Brightness);
  EXPECT_EQ(fader_->IsVisible(), c.Shown);
  if (c.Shown) {
    EXPECT_NEAR(FaderAlpha(), c.Alpha, 1e-6f);
  }
  // The tolerance absorbs rounding in the blend: half of 255 is 127.5, and the table expects 128.
  EXPECT_NEAR(RenderedLevel(), c.Level, 2);
}

// The switch to a visible quad lies between 254/255, about 0.99608, and 0.996.
INSTANTIATE_TEST_SUITE_P(Levels, FaderBrightnessTest,
                         ::testing::Values(TBrightnessCase{1.0f, false, 0.0f, 255},
                                           TBrightnessCase{0.997f, false, 0.0f, 255},
                                           TBrightnessCase{254.0f / 255.0f, false, 0.0f, 255},
                                           TBrightnessCase{0.996f, true, 0.004f, 254},
                                           TBrightnessCase{0.5f, true, 0.5f, 128},
                                           TBrightnessCase{0.25f, true, 0.75f, 64},
                                           TBrightnessCase{0.0f, true, 1.0f, 0}));

TEST_F(FaderTest, ShowingAgainAtFullBrightnessHidesTheQuad) {
  fader_->ApplyBrightness(0.5f);
  EXPECT_TRUE(fader_->IsVisible());
  fader_->ApplyBrightness(1.0f);
  EXPECT_FALSE(fader_->IsVisible());
  // The alpha of 0.5 set before must no longer reach the picture.
  EXPECT_EQ(RenderedLevel(), 255);
}

TEST_F(FaderTest, AMaterialWithoutProgramsTakesTheAlphaInItsFirstTextureUnit) {
  Ogre::MaterialPtr plain = Ogre::MaterialManager::getSingleton().create("Fader/Plain", "General");
  plain->getTechnique(0)->getPass(0)->createTextureUnitState("checker.png");
  fader_->Material = plain;
  fader_->SetAlpha(0.3f);
  const Ogre::LayerBlendModeEx& mode = plain->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getAlphaBlendMode();
  EXPECT_EQ(mode.operation, Ogre::LBX_MODULATE);
  EXPECT_EQ(mode.source1, Ogre::LBS_MANUAL);
  EXPECT_EQ(mode.source2, Ogre::LBS_TEXTURE);
  // The manual alpha is multiplied by the alpha of the texture, so transparent parts of the
  // texture stay transparent.
  EXPECT_FLOAT_EQ(mode.alphaArg1, 0.3f);
  EXPECT_FLOAT_EQ(mode.alphaArg2, 1.0f);
  // This render system cannot draw a pass without programs: the quad stays hidden.
  fader_->ApplyBrightness(0.5f);
  EXPECT_FALSE(fader_->IsVisible());
}

TEST_F(FaderTest, WithoutAMaterialNothingIsDarkened) {
  fader_->Material.reset();
  fader_->SetAlpha(0.5f);  // nothing to act on
  fader_->ApplyBrightness(0.0f);
  EXPECT_FALSE(fader_->IsVisible());
  Ogre::MaterialPtr empty = Ogre::MaterialManager::getSingleton().create("Fader/Empty", "General");
  // The second way to have nothing to draw with: the material exists, but there is no technique to
  // take a pass from.
  empty->removeAllTechniques();
  fader_->Material = empty;
  fader_->ApplyBrightness(0.0f);
  EXPECT_FALSE(fader_->IsVisible());
}

}  // namespace
