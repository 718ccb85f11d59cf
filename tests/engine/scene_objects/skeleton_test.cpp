/*
 * Checks how a CSkeleton, whose slots hold bone names, turns a tree of scene nodes into an Ogre
 * skeleton. The tests lay out nodes by hand, fill a skeleton through the registry, call Build with
 * the scene, and compare bone handles, parents, placements, node user strings and log lines with
 * the tree. The nodes have to exist before Build, which matches them to the slots by name. The
 * fixture holds a headless engine, one scene manager and the registry, and takes them down in a
 * fixed order. Wrong bone tables and the registry's ownership of its entries are covered last.
 */
#include "engine/scene_objects/skeleton.h"

#include "support/headless_engine.h"

#include <OgreBone.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonManager.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

// A scene graph of hand-made nodes, the skeleton registry, and the log.
class SkeletonTest : public ::testing::Test {
 protected:
  // Members are set up in declaration order: the engine needs the folder, the scene needs the
  // engine, and skeletons_ gets its value from its own initializer after these three. Reordering
  // the fields would reorder this as well.
  SkeletonTest()
      : folder_(test_support::MakeScratchFolder("skeleton")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)),
        scene_(engine_->Root().createSceneManager()) {}
  ~SkeletonTest() override {
    // Releasing the registry also removes the engine skeletons its entries built, so it goes while
    // the engine still runs. The engine goes next, before its folder is deleted; left to the
    // member destructors it would outlive the folder. Resetting a pointer that a test has already
    // emptied does nothing.
    skeletons_.reset();
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // A node named `name` under `parent` (the scene's root node when null).
  Ogre::SceneNode* Node(const std::string& name, Ogre::SceneNode* parent = nullptr,
                        const Ogre::Vector3& position = Ogre::Vector3::ZERO,
                        const Ogre::Quaternion& orientation = Ogre::Quaternion::IDENTITY,
                        const Ogre::Vector3& scale = Ogre::Vector3::UNIT_SCALE) {
    // Ogre refuses a second node of the same name in one scene manager, so names have to be unique
    // within a test.
    Ogre::SceneNode* node = (parent ? parent : scene_->getRootSceneNode())->createChildSceneNode(name);
    node->setPosition(position);
    node->setOrientation(orientation);
    node->setScale(scale);
    return node;
  }

  // Fills the slots from 0 in list order, so a bone's position in the list is the handle it should
  // get from Build. The registry owns the result: the pointer is good until the entry is replaced
  // or erased, or the registry goes.
  CSkeleton* Skeleton(const std::string& name, std::initializer_list<std::string> bones) {
    CSkeleton* skeleton = skeletons_->CreateSkeleton(name);
    size_t index = 0;
    for (const auto& bone : bones) skeleton->SetBone(index++, bone);
    return skeleton;
  }

  static std::string UserString(Ogre::SceneNode* node, const std::string& key) {
    const Ogre::Any& value = node->getUserObjectBindings().getUserAny(key);
    return value.has_value() ? Ogre::any_cast<std::string>(value) : std::string("<none>");
  }

  static std::string ParentName(Ogre::Bone* bone) {
    return bone->getParent() ? bone->getParent()->getName() : std::string("<none>");
  }

  int CountLines(const std::string& prefix) const {
    int n = 0;
    // With a start of 0, rfind can match only at the beginning of the line, so this is a prefix
    // test. Each match adds 1 as a converted bool.
    for (const auto& line : engine_->Lines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  static void ExpectPlacement(Ogre::Bone* bone, const Ogre::Vector3& position,
                              const Ogre::Quaternion& orientation, const Ogre::Vector3& scale) {
    // Placements may have gone through float and quaternion arithmetic, so they are compared
    // within 1e-4 per axis and 0.1 degrees.
    EXPECT_TRUE(bone->getPosition().positionEquals(position, 1e-4f)) << bone->getPosition();
    EXPECT_TRUE(bone->getOrientation().equals(orientation, Ogre::Degree(0.1f))) << bone->getOrientation();
    EXPECT_TRUE(bone->getScale().positionEquals(scale, 1e-4f)) << bone->getScale();
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  Ogre::SceneManager* scene_;
  std::unique_ptr<CSkeletonManager> skeletons_ = std::make_unique<CSkeletonManager>();
};

const Ogre::Quaternion kQuarterTurnZ(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);

TEST_F(SkeletonTest, BonesFollowTheNodeTreeUnderTheObject) {
  Ogre::SceneNode* dog = Node("Dog", nullptr, {10, 0, 0}, kQuarterTurnZ);
  Ogre::SceneNode* hips = Node("Hips", dog, {0, 1, 0});
  Ogre::SceneNode* spine = Node("Spine", hips, {0, 2, 0}, Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_X));
  Node("Head", spine, {0, 1, 0}, Ogre::Quaternion::IDENTITY, {2, 2, 2});
  Node("Leg", hips, {1, -1, 0});

  // Slot order differs from tree order: Spine has 0 and its parent Hips has 1. Parents therefore
  // have to come from the nodes, not from the indices.
  CSkeleton* skeleton = Skeleton("Dog_mesh", {"Spine", "Hips", "Head", "Leg"});
  skeleton->Build(scene_);

  Ogre::Skeleton& engine = *skeleton->Skeleton;
  EXPECT_EQ(engine.getName(), "Dog_mesh");
  // Four named slots plus the root bone.
  EXPECT_EQ(engine.getNumBones(), 5u);
  // Handles are the pack's bone indices; the root bone comes after them.
  const std::pair<const char*, unsigned short> handles[] = {
      {"Spine", 0}, {"Hips", 1}, {"Head", 2}, {"Leg", 3}, {"Root_bone", 4}};
  for (const auto& h : handles) EXPECT_EQ(engine.getBone(h.first)->getHandle(), h.second) << h.first;

  // Asserted rather than expected, because the next line indexes element 0.
  ASSERT_EQ(engine.getRootBones().size(), 1u);
  EXPECT_EQ(engine.getRootBones()[0]->getName(), "Root_bone");
  EXPECT_EQ(ParentName(engine.getBone("Hips")), "Root_bone");
  EXPECT_EQ(ParentName(engine.getBone("Spine")), "Hips");
  EXPECT_EQ(ParentName(engine.getBone("Head")), "Spine");
  EXPECT_EQ(ParentName(engine.getBone("Leg")), "Hips");

  // Each bone takes its node's local placement; the slots know their node and bone.
  for (const CSkeletonBone& slot : skeleton->Bones) {
    ASSERT_NE(slot.Node, nullptr);
    EXPECT_EQ(slot.Bone, engine.getBone(slot.Name));
    EXPECT_EQ(UserString(slot.Node, "BoneName"), slot.Name);
    ExpectPlacement(slot.Bone, slot.Node->getPosition(), slot.Node->getOrientation(), slot.Node->getScale());
  }
  // The object's node holds the bones: it stands for the root bone, which sits at the
  // object's own origin.
  EXPECT_EQ(UserString(dog, "BoneName"), "Root_bone");
  EXPECT_EQ(UserString(dog, "EntityName"), "Dog");
  ExpectPlacement(engine.getBone("Root_bone"), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY,
                  Ogre::Vector3::UNIT_SCALE);
  // The binding pose is the built pose.
  EXPECT_TRUE(engine.getBone("Spine")->_getBindingPoseInverseOrientation().equals(
      engine.getBone("Spine")->_getDerivedOrientation().Inverse(), Ogre::Degree(0.1f)));
  // Each node between two bones here is a bone itself, so nothing had to be added.
  EXPECT_EQ(CountLines("Dog_mesh: created bone"), 0);
  EXPECT_EQ(CountLines("WARNING"), 0);
  EXPECT_TRUE(Ogre::SkeletonManager::getSingleton().resourceExists("Dog_mesh", "General"));
}

TEST_F(SkeletonTest, RootBoneCarriesTheBoneTopRelativeToTheObject) {
  // The bones hang under a node "Rig" beside the object's node.
  Node("Dog", nullptr, {10, 0, 0}, kQuarterTurnZ);
  // In numbers: Rig minus Dog is (0, 5, 0) in the scene, and undoing Dog's 90 degree turn about Z
  // maps that to (5, 0, 0). Rig's identity orientation becomes the inverse turn, and its scale of
  // 2 is taken relative to Dog's 1.
  Ogre::SceneNode* rig = Node("Rig", nullptr, {10, 5, 0}, Ogre::Quaternion::IDENTITY, {2, 2, 2});
  Ogre::SceneNode* hips = Node("Hips", rig, {0, 1, 0});
  Node("Tail", hips, {0, 0, -1});

  CSkeleton* skeleton = Skeleton("Dog_mesh", {"Hips", "Tail"});
  skeleton->Build(scene_);

  EXPECT_EQ(UserString(rig, "BoneName"), "Root_bone");
  EXPECT_EQ(UserString(rig, "EntityName"), "Dog");
  // Rig is represented by the root bone, so it must not get a second bone under its own name.
  EXPECT_FALSE(skeleton->Skeleton->hasBone("Rig"));
  // Rig seen from Dog: 5 units along Dog's X axis (Dog is turned a quarter about Z),
  // turned back by a quarter, twice the size.
  ExpectPlacement(skeleton->Skeleton->getBone("Root_bone"), {5, 0, 0}, kQuarterTurnZ.Inverse(), {2, 2, 2});
  EXPECT_EQ(ParentName(skeleton->Skeleton->getBone("Hips")), "Root_bone");
}

TEST_F(SkeletonTest, MissingNodeBetweenBonesBecomesABone) {
  // Two bone subtrees under X, which hangs directly under the object's node, deep enough
  // in the scene graph to be filled.
  Ogre::SceneNode* loaderRoot = Node("Scene Root");
  Ogre::SceneNode* dog = Node("Dog", loaderRoot, {3, 0, 0}, kQuarterTurnZ);
  Ogre::SceneNode* x = Node("X", dog, {0, 0, 1});
  Ogre::SceneNode* a = Node("A", x, {1, 0, 0});
  Node("A1", a);
  Node("B", x, {-1, 0, 0});

  // The slots take handles 0 to 2, the root bone 3 and the added X 4. A bone made for a missing
  // node is numbered after the root bone, so the pack's own indices stay valid.
  CSkeleton* skeleton = Skeleton("Dog_mesh", {"A", "A1", "B"});
  skeleton->Build(scene_);

  Ogre::Skeleton& engine = *skeleton->Skeleton;
  ASSERT_TRUE(engine.hasBone("X"));
  EXPECT_EQ(engine.getBone("Root_bone")->getHandle(), 3);
  EXPECT_EQ(engine.getBone("X")->getHandle(), 4);
  EXPECT_FALSE(engine.hasBone("Dog"));
  EXPECT_EQ(CountLines("Dog_mesh: created bone X."), 1);
  // The shorter prefix counts added bones of any name; with the line above it shows that X was the
  // only one.
  EXPECT_EQ(CountLines("Dog_mesh: created bone"), 1);
  EXPECT_EQ(CountLines("WARNING"), 0);

  EXPECT_EQ(ParentName(engine.getBone("X")), "Root_bone");
  EXPECT_EQ(ParentName(engine.getBone("A")), "X");
  EXPECT_EQ(ParentName(engine.getBone("B")), "X");
  EXPECT_EQ(ParentName(engine.getBone("A1")), "A");
  EXPECT_EQ(UserString(x, "BoneName"), "X");
  ExpectPlacement(engine.getBone("X"), {0, 0, 1}, Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE);
  EXPECT_EQ(UserString(dog, "BoneName"), "Root_bone");
  EXPECT_EQ(UserString(dog, "EntityName"), "Dog");
  EXPECT_EQ(UserString(loaderRoot, "BoneName"), "<none>");
  ExpectPlacement(engine.getBone("Root_bone"), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY,
                  Ogre::Vector3::UNIT_SCALE);
}

TEST_F(SkeletonTest, ShallowRootsAreNotJoinedAndTheLastSetsTheRootBone) {
  // The two bone tops hang under nodes right below the scene's root node: no bone is made
  // for them, both stay roots under the root bone, and the later one in name order places it.
  Node("Dog", nullptr, {0, 0, 4});
  Ogre::SceneNode* p = Node("P", nullptr, {1, 0, 0});
  Ogre::SceneNode* q = Node("Q", nullptr, {0, 2, 0});
  Node("A", p);
  Node("B", q);

  // Slot order is the reverse of name order here. By name, B comes last and its parent Q places
  // the root bone: (0, 2, 0) - (0, 0, 4) = (0, 2, -4). Going by slots, P would win with (1, 0,
  // -4).
  CSkeleton* skeleton = Skeleton("Dog_mesh", {"B", "A"});
  skeleton->Build(scene_);

  EXPECT_EQ(CountLines("WARNING: Couldn't recreate all missing bones for Dog_mesh."), 1);
  EXPECT_EQ(CountLines("Dog_mesh: created bone"), 0);
  EXPECT_EQ(skeleton->Skeleton->getNumBones(), 3u);
  EXPECT_EQ(ParentName(skeleton->Skeleton->getBone("A")), "Root_bone");
  EXPECT_EQ(ParentName(skeleton->Skeleton->getBone("B")), "Root_bone");
  EXPECT_EQ(UserString(p, "BoneName"), "Root_bone");
  EXPECT_EQ(UserString(q, "BoneName"), "Root_bone");
  ExpectPlacement(skeleton->Skeleton->getBone("Root_bone"), {0, 2, -4}, Ogre::Quaternion::IDENTITY,
                  Ogre::Vector3::UNIT_SCALE);
}

TEST_F(SkeletonTest, WithoutTheObjectNodeTheRootBoneStaysAtTheOrigin) {
  Ogre::SceneNode* rig = Node("Rig", nullptr, {7, 7, 7}, kQuarterTurnZ);
  Node("Hips", rig);

  // No node is called Dog, so there is nothing to measure Rig against, and its (7, 7, 7) and
  // quarter turn do not reach the root bone. EntityName still reads Dog, so it cannot depend on
  // such a node being there.
  CSkeleton* skeleton = Skeleton("Dog_mesh", {"Hips"});
  skeleton->Build(scene_);

  EXPECT_EQ(UserString(rig, "BoneName"), "Root_bone");
  EXPECT_EQ(UserString(rig, "EntityName"), "Dog");
  ExpectPlacement(skeleton->Skeleton->getBone("Root_bone"), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY,
                  Ogre::Vector3::UNIT_SCALE);
}

TEST_F(SkeletonTest, BadBoneTablesRaiseEngineErrors) {
  Node("Dog");
  Node("A", scene_->getSceneNode("Dog"));
  Node("C", scene_->getSceneNode("Dog"));

  struct Case {
    const char* what;
    std::function<void(CSkeleton*)> fill;
  };
  // The second case leaves slot 1 unnamed by jumping from 0 to 2.
  const Case cases[] = {
      {"bone without a node", [](CSkeleton* s) { s->SetBone(0, "A"), s->SetBone(1, "Nowhere"); }},
      {"slot without a name", [](CSkeleton* s) { s->SetBone(0, "A"), s->SetBone(2, "C"); }},
      {"two slots of one name", [](CSkeleton* s) { s->SetBone(0, "A"), s->SetBone(1, "A"); }},
      {"more than 256 bones",
       [](CSkeleton* s) {
         s->SetBone(0, "A");
         s->SetBone(255, "A255");
       }},
  };
  for (const auto& c : cases) {
    // Registering the same name again releases the previous round's skeleton, so whatever its
    // failed Build left in the engine cannot clash with this round.
    CSkeleton* skeleton = skeletons_->CreateSkeleton("Dog_mesh");
    // Filling runs outside EXPECT_THROW: SetBone has to accept these entries, index 255 included,
    // and the error has to come from Build.
    c.fill(skeleton);
    EXPECT_THROW(skeleton->Build(scene_), Ogre::Exception) << c.what;
  }
  CSkeleton* skeleton = skeletons_->CreateSkeleton("Dog_mesh");
  EXPECT_THROW(skeleton->SetBone(256, "TooFar"), Ogre::InvalidParametersException);
  // A refused index must not have grown the table before throwing.
  EXPECT_TRUE(skeleton->Bones.empty());
}

TEST_F(SkeletonTest, RegistryReplacesEntriesAndReleasesTheirEngineSkeletons) {
  Node("Dog");
  Node("A", scene_->getSceneNode("Dog"));

  EXPECT_EQ(skeletons_->FindSkeleton("Dog_mesh"), nullptr);
  // `first` is good only until the name is registered again below; after that the registry has
  // released it and it must not be used.
  CSkeleton* first = Skeleton("Dog_mesh", {"A"});
  EXPECT_EQ(skeletons_->FindSkeleton("Dog_mesh"), first);
  EXPECT_EQ(first->Name, "Dog_mesh");
  EXPECT_EQ(first->ObjectName(), "Dog");
  first->Build(scene_);
  // The engine skeleton of that name exists: a second build fails in the engine.
  EXPECT_THROW(first->Build(scene_), Ogre::Exception);

  // Replacing the entry releases the old one and with it the engine skeleton.
  CSkeleton* second = Skeleton("Dog_mesh", {"A"});
  EXPECT_EQ(skeletons_->FindSkeleton("Dog_mesh"), second);
  // Checked before the second Build, which creates an engine skeleton of this name again.
  EXPECT_FALSE(Ogre::SkeletonManager::getSingleton().resourceExists("Dog_mesh", "General"));
  EXPECT_NO_THROW(second->Build(scene_));

  // Releasing a skeleton that was never built is harmless.
  Skeleton("Cat_mesh", {"A"});
  skeletons_->Skeletons.erase("Cat_mesh");
  // The second skeleton was built, so dropping the whole registry has to remove its engine
  // skeleton too.
  skeletons_.reset();
  EXPECT_FALSE(Ogre::SkeletonManager::getSingleton().resourceExists("Dog_mesh", "General"));
}

TEST_F(SkeletonTest, ManagerIsASingleton) {
  EXPECT_EQ(CSkeletonManager::getSingletonPtr(), skeletons_.get());
  EXPECT_THROW(CSkeletonManager second, Ogre::Exception);
  // The failed construction must neither replace nor clear the pointer to the living registry.
  EXPECT_EQ(CSkeletonManager::getSingletonPtr(), skeletons_.get());
  // Destruction clears the singleton pointer, which lets the next test's fixture construct a
  // registry of its own.
  skeletons_.reset();
  EXPECT_EQ(CSkeletonManager::getSingletonPtr(), nullptr);
}

}  // namespace
