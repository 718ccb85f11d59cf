// The ocean water: its material on the ocean, its links and its constants per frame.
#include "sky/ocean/water.h"

#include "engine/materials/gpu_constants.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "tests/sky/sky_objects_fixture.h"

#include <OgreEntity.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The fixture writes a small pack holding an Ocean sphere and a mask picture, and each test
// decides whether to load it. CWater looks for the ocean when it is built, so LoadOcean has to run
// before the constructor. The tests then read the shader constants back from the first pass of the
// water's material, either right after a setting changes or after Update has written the frame's
// values.
class WaterTest : public sky_objects::SkyObjectsTest {
 protected:
  void WritePacks() override {
    SkyObjectsTest::WritePacks();
    test_support::ScenePackWriter earth;
    sky_objects::AddSphere(earth, "Ocean", 18604.0f, "Test/Surface");
    // A fatal assertion leaves only this function, so when the pack can't be written the mask
    // isn't either.
    ASSERT_TRUE(earth.WriteTo(folder_ + "/WaterTest.SSS"));
    // The water mask beside the pack, as the content writes it (a picture variant of its name).
    Ogre::Image mask;
    mask.create(Ogre::PF_L8, 4, 2);
    mask.save(folder_ + "/" + std::filesystem::path(pack::kWaterMaskTexture).stem().string() + ".png");
  }
  // The group is registered with the manager, not owned by the fixture, so it is destroyed here,
  // after the base's own teardown. The check is needed because a test that never calls LoadOcean
  // has no such group.
  void TearDown() override {
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    SkyObjectsTest::TearDown();
    if (groups.resourceGroupExists("WaterTest")) groups.destroyResourceGroup("WaterTest");
  }
  void LoadOcean() {
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // The second argument puts the group in Ogre's global pool, so its resources can be found by
    // name without naming the group.
    if (!groups.resourceGroupExists("WaterTest")) groups.createResourceGroup("WaterTest", true);
    CSceneLoader loader;
    loader.ResourceGroup = "WaterTest";
    loader.LoadScene("WaterTest.SSS", scene_);
  }
  std::vector<float> Constant(CWater& water, bool vertex, const std::string& name) {
    Ogre::Pass* pass = water.Material()->getTechnique(0)->getPass(0);
    const auto params = vertex ? pass->getVertexProgramParameters() : pass->getFragmentProgramParameters();
    const TConstantPlace place = FindConstantPlace(params, name);
    // The vector is as long as the constant the program declares, so comparing whole vectors also
    // checks the declared size: one value for time, four for bumpDispl2.
    std::vector<float> values(place.Size);
    ReadConstant(*params, place, values.data(), values.size());
    return values;
  }
};

TEST_F(WaterTest, OceanTakesTheWaterMaterialAndTheEffectsTakeIt) {
  LoadOcean();
  {
    // The inner block ends the water's life before the last two checks, which need its destructor
    // to have run.
    CWater water(Context());
    ASSERT_NE(water.Ocean(), nullptr);
    ASSERT_TRUE(water.Material());
    EXPECT_EQ(water.Ocean()->getSubEntity(0)->getMaterial(), water.Material());
    EXPECT_EQ(scattering_->ObjectMaterials().size(), 1u);
    EXPECT_EQ(lighting_->GetMaterials().size(), 1u);
    EXPECT_TRUE(engine_->Log.HasPrefix("texture state: Diffuse ["));
    EXPECT_EQ(Constant(water, true, "bumpTile"), std::vector<float>{10.0f});
    EXPECT_EQ(Constant(water, true, "bumpDispl2"), (std::vector<float>{-0.01f, 0.01f, 0.0f, 0.0f}));
    // A change reaches the program at once.
    Change("Water.Bump.Displ2.y", 0.05f);
    // No Update runs in between. Only y moves, from 0.01 to 0.05, and its neighbours keep their
    // values.
    EXPECT_EQ(Constant(water, true, "bumpDispl2"), (std::vector<float>{-0.01f, 0.05f, 0.0f, 0.0f}));
  }
  // The water's material leaves both effects with it.
  EXPECT_TRUE(scattering_->ObjectMaterials().empty());
  EXPECT_TRUE(lighting_->GetMaterials().empty());
}

TEST_F(WaterTest, TheWaterIsReadFromTheMasksOwnMap) {
  // Not from the day map's alpha: the renderer's texture shrinking halves the day map but not
  // the mask, so a mask carried in the day map would lose half its coast.
  LoadOcean();
  CWater water(Context());
  ASSERT_TRUE(water.Material());
  Ogre::Pass* pass = water.Material()->getTechnique(0)->getPass(0);
  Ogre::TextureUnitState* alpha = pass->getTextureUnitState("Alpha");
  ASSERT_NE(alpha, nullptr);
  // Only the stem is compared, because the mask is saved with a picture extension that may differ
  // from the contract's.
  EXPECT_NE(alpha->getTextureName().find(std::filesystem::path(pack::kWaterMaskTexture).stem().string()),
            std::string::npos)
      << alpha->getTextureName();
  EXPECT_TRUE(engine_->Log.HasPrefix("texture state: Alpha ["));
  // The program's water sampler is that unit.
  const auto params = pass->getFragmentProgramParameters();
  const Ogre::GpuConstantDefinition& sampler = params->getConstantDefinition("alphaMap");
  // A sampler constant is an integer holding a texture unit's index; with another index the
  // program would sample a different map.
  EXPECT_EQ(*params->getIntPointer(sampler.physicalIndex), static_cast<int>(pass->getTextureUnitStateIndex(alpha)));
}

TEST_F(WaterTest, FrameWritesTheHighlightsTheTimeAndTheAmbientColours) {
  LoadOcean();
  CWater water(Context());
  PlaceCamera(Ogre::Vector3(0.0f, 0.0f, 30000.0f));
  // Right vector (1, 0, 0).
  cameraNode_->setOrientation(Ogre::Quaternion::IDENTITY);
  // Setting the orientation doesn't yet recompute the node's derived transform, so it is updated
  // by hand before the water reads the camera.
  cameraNode_->_update(true, false);
  context_.sceneTime = 12.5f;
  ScaleFrame();
  water.Update();
  const std::vector<float> sun = Constant(water, true, "sun_position");
  ASSERT_EQ(sun.size(), 3u);
  // The expected position is the camera's (0, 0, 30000) plus 50000 along y.
  EXPECT_NEAR(sun[0], 0.0f, 1e-2f);
  EXPECT_NEAR(sun[1], 50000.0f, 1e-2f);
  EXPECT_NEAR(sun[2], 30000.0f, 1e-2f);
  EXPECT_EQ(Constant(water, true, "time"), std::vector<float>{12.5f});
  const std::vector<float> cam = Constant(water, false, "camSpecParams");
  ASSERT_EQ(cam.size(), 4u);
  // The strength arrives as a reciprocal: 0.66 becomes about 1.515.
  EXPECT_NEAR(cam[0], 1.0f / 0.66f, 1e-5f);
  EXPECT_EQ(cam[1], 0.09f);
  EXPECT_EQ(cam[2], 30.0f);
  EXPECT_EQ(cam[3], 50000.0f);
  EXPECT_EQ(Constant(water, false, "sunSpecParams"), (std::vector<float>{1.0f, 0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(Constant(water, false, "nightAmbient"), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));

  // Every point's key of the sun's power sets both of its components; a bump strength of 0
  // reaches the shader as 1000.
  const int points = static_cast<int>(scale_->PointCount);
  // The keys count from 01. Giving every point the same values makes the result independent of
  // where the camera stands on the scale.
  for (int k = 1; k <= points; ++k) {
    Change(FormatString("Water.%02i.SunSpecular.Power", k), 64.0f);
    Change(FormatString("Water.%02i.SunSpecular.BumpStrength", k), 0.0f);
  }
  ScaleFrame();
  water.Update();
  const std::vector<float> sunSpec = Constant(water, false, "sunSpecParams");
  ASSERT_EQ(sunSpec.size(), 4u);
  // Zero has no reciprocal, so the shader gets a large finite number instead.
  EXPECT_NEAR(sunSpec[0], 1000.0f, 1e-3f);
  EXPECT_EQ(sunSpec[1], 0.0f);
  EXPECT_EQ(sunSpec[2], 64.0f);
  EXPECT_EQ(sunSpec[3], 64.0f);
}

// LoadOcean is left out on purpose. The material must exist even so, since Constant reads the time
// through it.
TEST_F(WaterTest, WithoutAnOceanNothingIsRegisteredButTheConstantsAreWritten) {
  CWater water(Context());
  EXPECT_EQ(water.Ocean(), nullptr);
  EXPECT_TRUE(scattering_->ObjectMaterials().empty());
  PlaceCamera(Ogre::Vector3(0.0f, 0.0f, 30000.0f));
  context_.sceneTime = 3.0f;
  water.Update();
  EXPECT_EQ(Constant(water, true, "time"), std::vector<float>{3.0f});
}

}  // namespace
