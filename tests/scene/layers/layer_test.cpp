// The layer base on a scene without a render system: root nodes, resource groups, the
// texture loader's settings and the loaded flag.
#include "scene/layers/layer.h"

#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/tuning/tuning_control.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "support/headless_engine.h"

#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

class TestLayer : public Layer {
 public:
  TestLayer(const TContext* context, const std::string& name, bool result)
      : Layer(context, name), m_bResult(result) {}
  void Update() override { ++Updates; }
  int Loads = 0;
  int Updates = 0;
  WorkerThread* Worker = reinterpret_cast<WorkerThread*>(1);

 protected:
  bool LoadImpl(WorkerThread* worker) override {
    ++Loads;
    Worker = worker;
    return m_bResult;
  }

 private:
  bool m_bResult;
};

class LayerTest : public ::testing::Test {
 protected:
  LayerTest()
      : folder_(test_support::ScratchFolder("layer")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)) {
    context_.tuning = &tuning_;
    context_.sceneManager = engine_->Root().createSceneManager();
  }
  ~LayerTest() override {
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  TuningControl tuning_;
  TContext context_;
};

TEST_F(LayerTest, EachLayerHasItsOwnRootNodeAndGroupAndTheTextureLoadersSettings) {
  context_.shrinkTextures = true;
  TestLayer first(&context_, "Core", true);
  const int between = NextUniqueNameNumber();  // another user of the counter
  TestLayer second(&context_, "Space", true);

  Ogre::SceneNode* root = context_.sceneManager->getRootSceneNode();
  for (const TestLayer* layer : {&first, &second}) {
    ASSERT_NE(layer->GetRootNode(), nullptr);
    EXPECT_EQ(layer->GetRootNode()->getParentSceneNode(), root);
    EXPECT_EQ(layer->GetRootNode()->getName().rfind("RootNode", 0), 0u) << layer->GetRootNode()->getName();
    EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists(layer->GetName()));
    ASSERT_NE(layer->GetSceneLoader(), nullptr);
    EXPECT_EQ(layer->GetSceneLoader()->ResourceGroup, layer->GetName());
    EXPECT_EQ(layer->GetSceneLoader()->RootNode, layer->GetRootNode());
    EXPECT_FALSE(layer->m_bLoaded);
  }
  EXPECT_NE(first.GetRootNode()->getName(), second.GetRootNode()->getName());
  EXPECT_EQ(second.GetRootNode()->getName(), "RootNode" + std::to_string(between + 1));
  // Groups that lookups in every group search.
  EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().isResourceGroupInGlobalPool("Core"));
  ASSERT_NE(ManualTextureLoader::getSingletonPtr(), nullptr);
  EXPECT_TRUE(ManualTextureLoader::getSingleton().ShrinkEnabled);
  EXPECT_EQ(ManualTextureLoader::getSingleton().ShrinkThreshold, 2048u);
}

TEST_F(LayerTest, LoadRunsOnTheCallingThreadAndOnlyASuccessMarksTheLayerLoaded) {
  const struct {
    bool Result;
    bool Loaded;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    TestLayer layer(&context_, "AnimalWorld", c.Result);
    layer.Load();
    EXPECT_EQ(layer.Loads, 1);
    EXPECT_EQ(layer.Worker, nullptr);
    EXPECT_EQ(layer.m_bLoaded, c.Loaded) << c.Result;
  }
}

TEST_F(LayerTest, DestroyingALayerTakesItsNodesAndItsGroupsMaterialsAlong) {
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  materials.create("LayerTemplate", "General")->createTechnique()->createPass();
  std::string nodeName;
  {
    // A group of that name that exists already is taken as it is.
    groups.createResourceGroup("PlantWorld", true);
    TestLayer layer(&context_, "PlantWorld", true);
    nodeName = layer.GetRootNode()->getName();
    context_.sceneManager->createSceneNode("LayerChild");
    layer.GetRootNode()->addChild(context_.sceneManager->getSceneNode("LayerChild"));
    ASSERT_TRUE(CloneMaterial("LayerTemplate", "LayerLeaf", "PlantWorld"));
    ASSERT_TRUE(materials.getByName("LayerLeaf", "PlantWorld"));
  }
  EXPECT_FALSE(groups.resourceGroupExists("PlantWorld"));
  EXPECT_FALSE(materials.resourceExists("LayerLeaf", Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME));
  EXPECT_FALSE(context_.sceneManager->hasSceneNode(nodeName));
  EXPECT_FALSE(context_.sceneManager->hasSceneNode("LayerChild"));
  EXPECT_TRUE(materials.getByName("LayerTemplate", "General"));
}

}  // namespace
