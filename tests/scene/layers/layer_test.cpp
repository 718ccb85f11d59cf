// The layer base on a scene without a render system: root nodes, resource groups, the
// texture loader's settings, the loaded flag and the meshes that a load lets go of.
#include "scene/layers/layer.h"

#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/tuning/tuning_control.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "support/headless_engine.h"
#include "tests/support/scene_pack_writer.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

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
      : folder_(test_support::MakeScratchFolder("layer")),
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

// A layer that builds three quads from a pack and, as the entity managers do with what they
// merge, destroys the first two entities and takes the first one's mesh out of the engine.
class MergingLayer : public Layer {
 public:
  MergingLayer(const TContext* context, std::string folder) : Layer(context, "HumanWorld"), m_Folder(std::move(folder)) {}
  void Update() override {}
  std::weak_ptr<Ogre::Mesh> Merged, Destroyed, Kept;

 protected:
  bool LoadImpl(WorkerThread*) override {
    if (!Ogre::MaterialManager::getSingleton().resourceExists("Skin", "General")) {
      Ogre::MaterialManager::getSingleton().create("Skin", "General");
    }
    test_support::ScenePackWriter pack;
    for (const char* name : {"Merged", "Destroyed", "Kept"}) test_support::AddQuadObject(pack, name, "Skin", 0);
    const std::string bytes = pack.Bytes();
    m_SceneLoader->TangentCacheFileName = m_Folder + "/none.SSS.tbs";
    m_SceneLoader->BuildScene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), m_Context->sceneManager);
    Ogre::SceneManager* scene = m_Context->sceneManager;
    Merged = scene->getEntity("Merged")->getMesh();
    Destroyed = scene->getEntity("Destroyed")->getMesh();
    Kept = scene->getEntity("Kept")->getMesh();
    Ogre::MeshManager::getSingleton().remove(scene->getEntity("Merged")->getMesh());
    scene->destroyEntity("Merged");
    scene->destroyEntity("Destroyed");
    return true;
  }

 private:
  std::string m_Folder;
};

// What only the scene loader still holds goes with the load: a mesh that left the engine's
// mesh manager and has no entity. A mesh that the manager still lists stays, with or
// without an entity, and so does its place in the loader's list.
TEST_F(LayerTest, ALoadLetsGoOfTheMeshesThatOnlyTheSceneLoaderHolds) {
  MergingLayer layer(&context_, folder_);
  layer.Load();
  ASSERT_TRUE(layer.m_bLoaded);
  EXPECT_TRUE(layer.Merged.expired());
  EXPECT_FALSE(layer.Destroyed.expired());
  EXPECT_FALSE(layer.Kept.expired());
  ASSERT_EQ(layer.GetSceneLoader()->Meshes.size(), 2u);
  for (const Ogre::MeshPtr& mesh : layer.GetSceneLoader()->Meshes) {
    EXPECT_TRUE(mesh == layer.Destroyed.lock() || mesh == layer.Kept.lock()) << mesh->getName();
  }
  EXPECT_TRUE(context_.sceneManager->getEntity("Kept")->getMesh() == layer.Kept.lock());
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
