// Light billboards: nodes that keep facing moving targets, and leave the billboard list
// when the engine destroys them.
#include "scene/root/light_billboard_listener.h"

#include "engine/scene_objects/billboard.h"
#include "support/headless_engine.h"

#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class LightBillboardTest : public ::testing::Test {
 protected:
  LightBillboardTest()
      : folder_(test_support::MakeScratchFolder("light-billboard")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)),
        scene_(engine_->Root().createSceneManager()) {}
  ~LightBillboardTest() override {
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // A light node at `position` that carries its own listener.
  Ogre::SceneNode* Light(const std::string& name, const Ogre::Vector3& position) {
    Ogre::SceneNode* node = scene_->getRootSceneNode()->createChildSceneNode(name, position);
    node->setListener(new LightBillboardListener(&billboard_));
    return node;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const TBillBoardEntry& entry : billboard_.Entries) names.push_back(entry.Node->getName());
    return names;
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  Ogre::SceneManager* scene_;
  CBillBoard billboard_;
};

TEST_F(LightBillboardTest, LightsFaceTheirMovingTargetsEveryFrame) {
  Ogre::SceneNode* camera = scene_->getRootSceneNode()->createChildSceneNode("camera");
  Ogre::SceneNode* plane = scene_->getRootSceneNode()->createChildSceneNode("plane");
  Ogre::SceneNode* wingLight = plane->createChildSceneNode("bb2_wing", Ogre::Vector3(5, 0, 0));
  wingLight->setListener(new LightBillboardListener(&billboard_));
  Ogre::SceneNode* tailLight = Light("bb2_tail", Ogre::Vector3(0, 0, -3));
  billboard_.Add(wingLight, camera, CBillBoard::kPointAtTarget);
  billboard_.Add(tailLight, camera, CBillBoard::kPointAtTarget);

  // Each frame the camera and the airplane move; the lights' -Y axis follows the camera.
  const struct {
    Ogre::Vector3 Camera, Plane;
  } frames[] = {{{0, 0, 100}, {0, 0, 0}},
                {{100, 0, 0}, {10, 0, 0}},
                {{-50, 80, 20}, {10, -20, 5}},
                {{0, -100, 0}, {-30, 0, 0}}};
  for (const auto& frame : frames) {
    camera->setPosition(frame.Camera);
    plane->setPosition(frame.Plane);
    // The scene graph is brought up to date as rendering does between frames.
    scene_->getRootSceneNode()->_update(true, false);
    billboard_.Update(0.04f);
    for (Ogre::SceneNode* light : {wingLight, tailLight}) {
      const Ogre::Vector3 toCamera = (frame.Camera - light->_getDerivedPosition()).normalisedCopy();
      const Ogre::Vector3 down = -(light->_getDerivedOrientation().yAxis());
      EXPECT_GT(down.dotProduct(toCamera), 0.9999f) << light->getName() << " at " << frame.Camera;
    }
  }

  // The airplane goes: its light leaves the list, the other light stays and keeps turning.
  scene_->destroySceneNode(wingLight);
  EXPECT_EQ(Names(), std::vector<std::string>{"bb2_tail"});
  camera->setPosition(0, 0, -100);
  billboard_.Update(0.04f);
  EXPECT_GT((-tailLight->_getDerivedOrientation().yAxis()).dotProduct(Ogre::Vector3::NEGATIVE_UNIT_Z), 0.9999f);
}

// What a destroyed node takes from the list: every entry of its name, nothing else.
struct TRemoval {
  const char* Name;
  std::vector<std::string> Entries;  // the list before, by node name
  std::vector<std::string> After;
};

class LightBillboardRemovalTest : public LightBillboardTest, public ::testing::WithParamInterface<TRemoval> {};

TEST_P(LightBillboardRemovalTest, RemovesEveryEntryOfTheDestroyedNodesName) {
  Ogre::SceneNode* camera = scene_->getRootSceneNode()->createChildSceneNode("camera");
  Ogre::SceneNode* gone = Light("bb2_gone", Ogre::Vector3::ZERO);
  for (const std::string& name : GetParam().Entries) {
    Ogre::SceneNode* node = name == "bb2_gone" ? gone
                            : scene_->hasSceneNode(name)
                                ? scene_->getSceneNode(name)
                                : scene_->getRootSceneNode()->createChildSceneNode(name);
    // Entries are listed as they stand; Add would refuse a second entry of one node.
    billboard_.Entries.push_back({node, camera, Ogre::Quaternion::IDENTITY, CBillBoard::kPointAtTarget});
  }
  scene_->destroySceneNode(gone);  // the listener goes with it (the sanitizer build sees a leak or a double free)
  EXPECT_EQ(Names(), GetParam().After);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LightBillboardRemovalTest,
    ::testing::Values(TRemoval{"NotListed", {"bb2_a", "bb2_b"}, {"bb2_a", "bb2_b"}},
                      TRemoval{"Empty", {}, {}},
                      TRemoval{"Only", {"bb2_gone"}, {}},
                      TRemoval{"First", {"bb2_gone", "bb2_a"}, {"bb2_a"}},
                      TRemoval{"Last", {"bb2_a", "bb2_gone"}, {"bb2_a"}},
                      TRemoval{"TwiceInARow", {"bb2_gone", "bb2_gone", "bb2_a"}, {"bb2_a"}},
                      TRemoval{"TwiceApart", {"bb2_a", "bb2_gone", "bb2_b", "bb2_gone"}, {"bb2_a", "bb2_b"}}),
    [](const ::testing::TestParamInfo<TRemoval>& info) { return std::string(info.param.Name); });

TEST_F(LightBillboardTest, EndsWithItsNodeEvenWithoutABillboard) {
  struct Counted : LightBillboardListener {
    explicit Counted(int* ended) : LightBillboardListener(nullptr), ended_(ended) {}
    ~Counted() override { ++*ended_; }
    int* ended_;
  };
  int ended = 0;
  Ogre::SceneNode* node = scene_->getRootSceneNode()->createChildSceneNode("bb2_alone");
  node->setListener(new Counted(&ended));
  scene_->destroySceneNode(node);
  EXPECT_EQ(ended, 1);
}

}  // namespace
