// The atmosphere: both forms, the ring's buffers, facing the camera, the choice of form and
// its constants.
#include "sky/atmosphere/atmosphere.h"

#include "engine/materials/gpu_constants.h"
#include "tests/sky/sky_objects_fixture.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<float> VertexConstant(Ogre::Entity* entity, const std::string& name) {
  const auto params = entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getVertexProgramParameters();
  const TConstantPlace place = FindConstantPlace(params, name);
  std::vector<float> values(place.Size);
  ReadConstant(*params, place, values.data(), values.size());
  return values;
}

class AtmosphereTest : public sky_objects::SkyObjectsTest {};

TEST_F(AtmosphereTest, BuildsBothFormsAndTheRingOfTheGlobe) {
  Atmosphere atmosphere(Context(), nullptr);
  ASSERT_NE(atmosphere.SimpleEntity(), nullptr);
  ASSERT_NE(atmosphere.ScatteringEntity(), nullptr);
  EXPECT_EQ(atmosphere.SimpleEntity()->getName(), "bb2_Atmosphere01");
  EXPECT_EQ(atmosphere.SimpleEntity()->getRenderQueueGroup(), 46);
  EXPECT_EQ(atmosphere.SimpleEntity()->getSubEntity(0)->getMaterialName(), "AtmosphereLighting");
  EXPECT_EQ(atmosphere.ScatteringEntity()->getName(), "bb2_Atmosphere02");
  EXPECT_EQ(atmosphere.ScatteringEntity()->getRenderQueueGroup(), 46);
  EXPECT_EQ(atmosphere.ScatteringNode()->getName(), "bb2_Atmosphere02_node");
  EXPECT_EQ(atmosphere.ScatteringNode()->getParentSceneNode(), scene_->getRootSceneNode());

  const Ogre::MeshPtr& mesh = atmosphere.ScatteringEntity()->getMesh();
  EXPECT_EQ(mesh->getName(), "bb2_Atmosphere02_mesh");
  EXPECT_EQ(mesh->getGroup(), "RG_Atmosphere");
  EXPECT_TRUE(mesh->getBounds().isInfinite());
  const Ogre::SubMesh* sub = mesh->getSubMesh(0);
  EXPECT_FALSE(sub->useSharedVertices);
  EXPECT_EQ(sub->operationType, Ogre::RenderOperation::OT_TRIANGLE_STRIP);
  EXPECT_EQ(sub->vertexData->vertexCount, 37500u);
  EXPECT_EQ(sub->indexData->indexCount, 75548u);
  EXPECT_EQ(sub->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
  EXPECT_EQ(sub->getMaterialName(), "ScatteringAtmosphere");

  // The materials are in their effects.
  ASSERT_EQ(scattering_->AtmosphereMaterials().size(), 1u);
  EXPECT_EQ(scattering_->AtmosphereMaterials()[0].Material->getName(), "ScatteringAtmosphere");
  const auto& lit = lighting_->GetMaterials();
  EXPECT_EQ(std::count_if(lit.begin(), lit.end(), [](const Ogre::MaterialPtr& m) { return m->getName() == "AtmosphereLighting"; }), 1);
  Ogre::Pass* pass = Ogre::MaterialManager::getSingleton().getByName("AtmosphereLighting")->getTechnique(0)->getPass(0);
  EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
  EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ONE);
  EXPECT_FALSE(pass->getDepthWriteEnabled());
}

TEST_F(AtmosphereTest, LargerGlobeGetsAWideIndexRing) {
  context_.earthSphere.setRadius(40000.0f);
  Atmosphere atmosphere(Context(), nullptr);
  const Ogre::SubMesh* sub = atmosphere.ScatteringEntity()->getMesh()->getSubMesh(0);
  EXPECT_EQ(sub->vertexData->vertexCount, 80500u);
  EXPECT_EQ(sub->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
}

TEST_F(AtmosphereTest, FacesTheCameraShowsOneFormAndWritesItsConstants) {
  Load("Atmosphere.HeightFactor 3");
  Atmosphere atmosphere(Context(), nullptr);
  EXPECT_FLOAT_EQ(atmosphere.HeightFactor(), 3.0f);
  PlaceCamera(Ogre::Vector3(0.0f, 0.0f, 2.0f * 18600.0f));
  atmosphere.Update();
  // Local +Y points from the camera towards the centre.
  const Ogre::Vector3 y = atmosphere.ScatteringNode()->getOrientation() * Ogre::Vector3::UNIT_Y;
  EXPECT_NEAR(y.z, -1.0f, 1e-5f);
  EXPECT_TRUE(atmosphere.ScatteringEntity()->isVisible());
  EXPECT_FALSE(atmosphere.SimpleEntity()->isVisible());
  const std::vector<float> contortion = VertexConstant(atmosphere.SimpleEntity(), "v3AngleContortion");
  ASSERT_EQ(contortion.size(), 3u);
  EXPECT_NEAR(contortion[0], 0.5f, 1e-5f);
  EXPECT_NEAR(contortion[1], 0.8660254f, 1e-5f);
  EXPECT_NEAR(contortion[2], 0.1339746f, 1e-5f);
  EXPECT_EQ(VertexConstant(atmosphere.SimpleEntity(), "heightParameters"), (std::vector<float>{18600.0f, 1.0f, 0.0f, 0.0f}));

  context_.useScattering = false;
  PlaceCamera(Ogre::Vector3(0.0f, 9000.0f, 0.0f));  // inside the globe
  atmosphere.Update();
  EXPECT_FALSE(atmosphere.ScatteringEntity()->isVisible());
  EXPECT_TRUE(atmosphere.SimpleEntity()->isVisible());
  const std::vector<float> inside = VertexConstant(atmosphere.SimpleEntity(), "v3AngleContortion");
  ASSERT_EQ(inside.size(), 3u);
  EXPECT_NEAR(inside[0], 1.0f, 1e-6f);
  EXPECT_NEAR(inside[1], 0.0f, 1e-6f);
  EXPECT_NEAR(inside[2], 1.0f, 1e-6f);
  EXPECT_EQ(VertexConstant(atmosphere.SimpleEntity(), "heightParameters"), (std::vector<float>{18600.0f, 3.0f, 0.0f, 0.0f}));
}

TEST_F(AtmosphereTest, WithoutThePackOnlyTheRingIsBuiltAndTheGroupGoesWithIt) {
  // A pack without the shell (it stands before the built content's own).
  test_support::ScenePackWriter other;
  sky_objects::AddSphere(other, "SomethingElse", 19000.0f, "Test/Surface");
  ASSERT_TRUE(other.WriteTo(folder_ + "/atmosphere.SSS"));
  {
    Atmosphere atmosphere(Context(), nullptr);
    EXPECT_EQ(atmosphere.SimpleNode(), nullptr);
    ASSERT_NE(atmosphere.ScatteringEntity(), nullptr);
    PlaceCamera(Ogre::Vector3(0.0f, 0.0f, 40000.0f));
    atmosphere.Update();
    atmosphere.CreateScatteringAtmosphere(1.0f);
    EXPECT_EQ(atmosphere.ScatteringEntity()->getMesh()->getSubMesh(0)->indexData->indexCount, 404u);
  }
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("RG_Atmosphere"));
  EXPECT_FALSE(scene_->hasEntity("bb2_Atmosphere02"));
}

TEST_F(AtmosphereTest, SecondSimpleAtmosphereIsRefusedWithALogLine) {
  Atmosphere atmosphere(Context(), nullptr);
  engine_->Log.Clear();
  atmosphere.CreateSimpleAtmosphere();
  EXPECT_TRUE(engine_->Log.Has(
      "void __cdecl Atmosphere::CreateSimpleAtmosphere(void): Simple atmosphere already initialized."));
}

}  // namespace
