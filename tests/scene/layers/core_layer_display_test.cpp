// The core layer on the built "Earth.SSS" and the surface materials of "Resources.dat":
// every continent takes the surface template with the night lights, only the polar ice
// is blended, the rivers are hidden, the land tiles have their coarse levels for afar,
// the lighting effect writes its constants into the continents, and "Surface.BumpFactor"
// reaches "bumpFactor" as its inverse.
#include "support/probe_run.h"
#include "scene/layers/core_layer.h"

#include "engine/materials/material_utilities.h"
#include "engine/tuning/tuning_control.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/effects/lighting_effect.h"
#include "sky/ocean/water.h"
#include "tests/engine/test_engine.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreLodStrategy.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

using test_support::ContentBuilt;

Ogre::Pass* FirstPass(const std::string& material) {
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(
      material, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  return m ? m->getTechnique(0)->getPass(0) : nullptr;
}

float Constant(Ogre::Pass* pass, const char* name) {
  const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
  const Ogre::GpuConstantDefinition& def = params->getConstantDefinition(name);
  return *params->getFloatPointer(def.physicalIndex);
}

TEST(CoreLayer, ContinentsTakeTheSurfaceLookTheNightLightsTheLightingAndTheBumpFactor) {
  if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
  test_engine::Engine& engine = test_engine::Get();
  TuningControl tuning;
  TContext context;
  context.tuning = &tuning;
  context.sceneManager = engine.Scene;
  tuning.GetParameter("Atmosphere.Lighting.TerminatorClarity", 1.0f);
  CLightingEffect lighting(&tuning);
  context.lighting = &lighting;
  // The pack's generic materials, as the scene root makes them.
  for (const char* generic : {"Diffuse-Bump", "Diffuse-Alpha"}) {
    if (!Ogre::MaterialManager::getSingleton().resourceExists(generic, "General")) {
      ASSERT_TRUE(CloneMaterial(std::string("Earth") + generic, generic, "General")) << generic;
    }
  }
  {
    CoreLayer layer(&context);
    layer.Load();
    ASSERT_TRUE(layer.m_bLoaded);
    ASSERT_GT(layer.GetContinents().size(), 10u);
    std::set<std::string> names;
    for (Ogre::Entity* continent : layer.GetContinents()) names.insert(continent->getName());
    EXPECT_TRUE(names.count("Continent_Arctica"));
    EXPECT_FALSE(engine.Scene->getEntity("Earth_rivers")->getVisible());

    // Afar the land tiles draw coarser levels: 1-degree cells beyond 12000 units, 2-degree
    // cells beyond 24000 and 4-degree ones beyond 36000, each with fewer triangles than the
    // one before (the cells along the coasts stay as they are where the blocks lack corners).
    size_t levelled = 0, fineLevel = 0, firstLevel = 0, secondLevel = 0, thirdLevel = 0;
    for (Ogre::Entity* continent : layer.GetContinents()) {
      const Ogre::MeshPtr& mesh = continent->getMesh();
      if (mesh->getNumLodLevels() == 1) continue;
      ++levelled;
      ASSERT_EQ(mesh->getNumLodLevels(), 4) << continent->getName();
      const Ogre::LodStrategy* strategy = mesh->getLodStrategy();
      EXPECT_EQ(mesh->getLodIndex(strategy->transformUserValue(18000.0f)), 1) << continent->getName();
      EXPECT_EQ(mesh->getLodIndex(strategy->transformUserValue(30000.0f)), 2) << continent->getName();
      EXPECT_EQ(mesh->getLodIndex(strategy->transformUserValue(40000.0f)), 3) << continent->getName();
      for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        ASSERT_EQ(sub->mLodFaceList.size(), 3u) << continent->getName();
        fineLevel += sub->indexData->indexCount;
        firstLevel += sub->mLodFaceList[0]->indexCount;
        secondLevel += sub->mLodFaceList[1]->indexCount;
        thirdLevel += sub->mLodFaceList[2]->indexCount;
      }
    }
    EXPECT_GT(levelled, 10u);
    EXPECT_LT(firstLevel, fineLevel / 2);
    EXPECT_LT(secondLevel, firstLevel * 7 / 10);
    EXPECT_LT(thirdLevel, secondLevel * 9 / 10);

    // The ocean's patches merge their cells at the same distances, and the water draws
    // without the depth test, which its merged cells would fail along the coasts, where they
    // sink below the land.
    ASSERT_TRUE(engine.Scene->hasEntity(pack::kOcean));
    const Ogre::MeshPtr& ocean = engine.Scene->getEntity(pack::kOcean)->getMesh();
    ASSERT_EQ(ocean->getNumLodLevels(), 3);
    EXPECT_EQ(ocean->getLodIndex(ocean->getLodStrategy()->transformUserValue(18000.0f)), 1);
    EXPECT_EQ(ocean->getLodIndex(ocean->getLodStrategy()->transformUserValue(30000.0f)), 2);
    size_t oceanFine = 0, oceanFirst = 0, oceanSecond = 0;
    for (const Ogre::SubMesh* sub : ocean->getSubMeshes()) {
      ASSERT_EQ(sub->mLodFaceList.size(), 2u);
      oceanFine += sub->indexData->indexCount;
      oceanFirst += sub->mLodFaceList[0]->indexCount;
      oceanSecond += sub->mLodFaceList[1]->indexCount;
    }
    EXPECT_GT(ocean->getNumSubMeshes(), 100u);  // the patches
    EXPECT_LT(oceanFirst, oceanFine / 2);
    EXPECT_LT(oceanSecond, oceanFirst * 7 / 10);
    ASSERT_NE(layer.GetWater(), nullptr);
    Ogre::Pass* water = FirstPass(layer.GetWater()->Material()->getName());
    ASSERT_NE(water, nullptr);
    EXPECT_FALSE(water->getDepthCheckEnabled());
    EXPECT_FALSE(water->getDepthWriteEnabled());
    // The coast's field is drawn only where it is magnified: its tiles and their index have no
    // smaller levels.
    for (const char* name : {pack::kCoastFieldTexture, pack::kCoastIndexTexture}) {
      const Ogre::TexturePtr coast = Ogre::TextureManager::getSingleton().getByName(
          name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
      ASSERT_TRUE(coast) << name;
      EXPECT_EQ(coast->getNumMipmaps(), 0u) << name;
    }

    for (const std::string& material : layer.GetSurfaceMaterials()) {
      Ogre::Pass* pass = FirstPass(material);
      ASSERT_NE(pass, nullptr) << material;
      const bool polar = material == "Earth_polar";
      EXPECT_EQ(pass->getSourceBlendFactor(), polar ? Ogre::SBF_SOURCE_ALPHA : Ogre::SBF_ONE) << material;
      ASSERT_NE(pass->getTextureUnitState("Nightlight"), nullptr) << material;
      EXPECT_EQ(pass->getTextureUnitState("Nightlight")->getTextureName(), "Nightlights_01.dds") << material;
      EXPECT_EQ(pass->getTextureUnitState("Diffuse")->getTextureName(), "Earth_day.dds") << material;
      // The lighting effect's constants, not the program's defaults.
      EXPECT_FLOAT_EQ(Constant(pass, "fTerminatorClarity"), 1.0f) << material;
      EXPECT_FLOAT_EQ(Constant(pass, "v3LightCol"), tuning.GetValue("Atmosphere.Lighting.LightColor.r").Value);
    }
    EXPECT_EQ(layer.GetSurfaceMaterials(), (std::set<std::string>{"Earth_polar", "Earth_surface"}));

    const struct {
      float Tuned, Written;
    } bumps[] = {{2.0f, 0.5f}, {0.0f, 10000.0f}, {-1.0f, 10000.0f}, {1.0f, 1.0f}};
    for (const auto& bump : bumps) {
      tuning.GetValue("Surface.BumpFactor").Value = bump.Tuned;
      tuning.SetParameter("Surface.BumpFactor", bump.Tuned);
      for (const std::string& material : layer.GetSurfaceMaterials()) {
        EXPECT_FLOAT_EQ(Constant(FirstPass(material), "bumpFactor"), bump.Written) << material << " " << bump.Tuned;
      }
    }
  }
  // The layer's group went with it; the scene is empty again.
  EXPECT_FALSE(engine.Scene->hasEntity("Earth_rivers"));
}

}  // namespace
