/*
 * Checks how CBillBoard turns scene nodes toward targets and how its weight moves over time. Add
 * records a node, its target, a mode and the orientation the node has at that moment. Update first
 * advances Weight toward Goal by the frame time, then sets the orientation of the recorded nodes
 * by mode and weight. The tests mostly compare single axes in world space rather than whole
 * quaternions, since a mode may fix only a direction.
 */
#include "engine/scene_objects/billboard.h"

#include "services/time/global_timer.h"
#include "support/headless_engine.h"

#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

class BillBoardTest : public ::testing::Test {
 protected:
  BillBoardTest()
      : folder_(test_support::MakeScratchFolder("billboard")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)),
        scene_(engine_->Root().createSceneManager()) {}
  ~BillBoardTest() override {
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Position and orientation are relative to the parent, or to the root node when none is given.
  Ogre::SceneNode* Node(const Ogre::Vector3& position,
                        const Ogre::Quaternion& orientation = Ogre::Quaternion::IDENTITY,
                        Ogre::SceneNode* parent = nullptr) {
    Ogre::SceneNode* node = (parent ? parent : scene_->getRootSceneNode())->createChildSceneNode();
    node->setPosition(position);
    node->setOrientation(orientation);
    return node;
  }

  // Only direction counts, not length: a dot product of 0.99999 allows about 0.26 degrees.
  // Opposite vectors give -1 and fail.
  static void ExpectParallel(const Ogre::Vector3& actual, const Ogre::Vector3& expected) {
    EXPECT_GT(actual.normalisedCopy().dotProduct(expected.normalisedCopy()), 0.99999f)
        << actual << " should point along " << expected;
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  Ogre::SceneManager* scene_;
  CBillBoard billboard_;
};

// Tilted so that none of the node's axes lies on a world axis, which could hide a mix-up of the
// two.
const Ogre::Quaternion kTilt(Ogre::Degree(30), Ogre::Vector3(1, 2, 0).normalisedCopy());

TEST_F(BillBoardTest, PointModeTurnsMinusYToTheTarget) {
  struct Case {
    Ogre::Vector3 node, target;
  };
  // The remarks are about the -Y axis of an unturned node; the nodes themselves start at kTilt.
  // For a target straight behind, the two directions define no turning axis, so only the resulting
  // direction is checked.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 10}},
      {{1, 2, 3}, {-4, 6, 3}},
      {{0, 0, 0}, {0, -5, 0}},  // already facing it
      {{0, 0, 0}, {0, 5, 0}},   // straight behind: a half turn
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.node << " -> " << c.target);
    CBillBoard billboard;
    Ogre::SceneNode* node = Node(c.node, kTilt);
    billboard.Add(node, Node(c.target), CBillBoard::kPointAtTarget);
    billboard.Update(0.04f);
    ExpectParallel(node->_getDerivedOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Y, c.target - c.node);
  }

  // A node on its target gets no direction: the identity.
  CBillBoard billboard;
  Ogre::SceneNode* node = Node({2, 2, 2}, kTilt);
  // The node starts at kTilt, so the identity shows that this mode does not fall back on the
  // initial orientation.
  billboard.Add(node, Node({2, 2, 2}), CBillBoard::kPointAtTarget);
  billboard.Update(0.04f);
  EXPECT_TRUE(node->getOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Degree(0.1f)));
}

TEST_F(BillBoardTest, TurnModeSpinsAboutTheNodesOwnZAxis) {
  // The node hangs under a turned parent: the turn is made in world space.
  Ogre::SceneNode* parent = Node({5, 0, 0}, Ogre::Quaternion(Ogre::Degree(70), Ogre::Vector3::UNIT_Y));
  Ogre::SceneNode* node = Node({0, 1, 0}, kTilt, parent);
  Ogre::SceneNode* target = Node({0, 0, 0});
  billboard_.Add(node, target, CBillBoard::kTurnAboutZ);
  // Taken before the first Update, as the axis that each later pose must keep.
  const Ogre::Vector3 z = node->_getDerivedOrientation().zAxis();

  const Ogre::Vector3 targets[] = {{0, 0, 0}, {10, 20, -30}, {-3, 1, 8}};
  for (const auto& position : targets) {
    SCOPED_TRACE(testing::Message() << position);
    target->setPosition(position);
    for (int frame = 0; frame < 2; ++frame) {  // the same pose every frame
      // An angle measured from the initial orientation but applied to the last pose would double
      // the turn on the second pass.
      billboard_.Update(0.04f);
      const Ogre::Quaternion world = node->_getDerivedOrientation();
      ExpectParallel(world.zAxis(), z);
      // The node's Y axis points at the target, seen along Z.
      const Ogre::Vector3 d = position - node->_getDerivedPosition();
      // Taking out the part of d along z leaves the direction within the plane the node spins in.
      // The node is at (5, 1, 0) in the world, so for the first target d is (-5, -1, 0).
      ExpectParallel(world.yAxis(), d - z * d.dotProduct(z));
    }
  }

  // A target on the node's own Z axis gives no turn.
  const Ogre::Quaternion spun(Ogre::Degree(25), Ogre::Vector3::UNIT_Z);
  CBillBoard billboard;
  Ogre::SceneNode* upright = Node({1, 2, 3}, spun);
  // The offset (0, 0, 7) has no part across Z, so there is nothing to turn to and the spin of 25
  // degrees stays.
  billboard.Add(upright, Node({1, 2, 10}), CBillBoard::kTurnAboutZ);
  billboard.Update(0.04f);
  EXPECT_TRUE(upright->getOrientation().equals(spun, Ogre::Degree(0.1f)));
}

TEST_F(BillBoardTest, UpModeFollowsTheTargetsAxesBlendedByTheWeight) {
  Ogre::SceneNode* node = Node({0, 0, 0}, kTilt);
  Ogre::SceneNode* target = Node({0, 0, 50});
  billboard_.Add(node, target, CBillBoard::kAlignWithTargetUp);
  const Ogre::Vector3 z = kTilt.zAxis();
  // The part of v at right angles to the node's Z axis, which is all that a turn about Z can
  // follow.
  auto across = [&z](const Ogre::Vector3& v) { return v - z * v.dotProduct(z); };

  // The node's Y axis turns about Z against the target's up axis.
  target->setOrientation(Ogre::Quaternion(Ogre::Degree(40), Ogre::Vector3::UNIT_X));
  // The target's up axis is about 67 degrees from z here, well clear of the 10 degree limit tested
  // below.
  billboard_.Update(0.04f);
  ExpectParallel(node->_getDerivedOrientation().zAxis(), z);
  ExpectParallel(node->_getDerivedOrientation().yAxis(), -across(target->getOrientation().yAxis()));

  // A target whose up axis lies within 10 degrees of the node's Z axis is followed by its
  // viewing direction (-Z) instead.
  const Ogre::Quaternion upAlongZ = Ogre::Vector3::UNIT_Y.getRotationTo(z);
  // The tilt is about the node's X axis, at right angles to z, so the up axis is off z by exactly
  // these angles. At 9 degrees it still has a part across z that could be followed, so this case
  // tests the limit itself, not just the lack of a direction.
  for (float degrees : {0.0f, 9.0f}) {
    const Ogre::Quaternion q = Ogre::Quaternion(Ogre::Degree(degrees), kTilt.xAxis()) * upAlongZ;
    target->setOrientation(q);
    billboard_.Update(0.04f);
    ExpectParallel(node->_getDerivedOrientation().yAxis(), across(q.zAxis()));
  }

  // Half the weight makes half the turn.
  target->setOrientation(Ogre::Quaternion(Ogre::Degree(40), Ogre::Vector3::UNIT_X));
  billboard_.Update(0.04f);
  // Multiplying by the inverse of the initial orientation leaves just the turn that was added.
  const Ogre::Quaternion full = node->getOrientation() * kTilt.Inverse();
  billboard_.Weight = 0.0f;
  // The weight moves first and is applied in the same call: 0.15 s of the 0.3 s transition gives
  // 0.5.
  billboard_.Update(0.15f);
  ASSERT_FLOAT_EQ(billboard_.Weight, 0.5f);
  const Ogre::Quaternion half = node->getOrientation() * kTilt.Inverse();
  Ogre::Radian fullAngle, halfAngle;
  Ogre::Vector3 axis;
  full.ToAngleAxis(fullAngle, axis);
  half.ToAngleAxis(halfAngle, axis);
  // Guards the next check, which would also pass if there were no turn at all.
  EXPECT_GT(fullAngle.valueDegrees(), 10.0f);
  EXPECT_NEAR(halfAngle.valueRadians(), fullAngle.valueRadians() / 2, 1e-4f);
}

// The step is frame * TimeScale / 0.3, stopped at the goal: 0.075 * 2 / 0.3 = 0.5.
TEST_F(BillBoardTest, WeightEasesTowardTheGoal) {
  struct Case {
    float weight, goal, timeScale, frame, expected;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 1.0f, 0.15f, 0.5f},   // half of the 0.3 s transition
      {0.0f, 1.0f, 1.0f, 0.3f, 1.0f},
      {0.0f, 1.0f, 1.0f, 2.0f, 1.0f},    // never past the goal
      {1.0f, 0.0f, 1.0f, 0.15f, 0.5f},   // downward too
      {0.0f, 1.0f, 2.0f, 0.075f, 0.5f},  // scaled time
      {0.2f, 0.2f, 1.0f, 0.0f, 0.2f},
  };
  for (const auto& c : cases) {
    CBillBoard billboard;
    EXPECT_FALSE(billboard.IsChanging());
    billboard.Weight = c.weight;
    billboard.Goal = c.goal;
    billboard.TimeScale = c.timeScale;
    billboard.Update(c.frame);
    EXPECT_FLOAT_EQ(billboard.Weight, c.expected) << c.weight << " -> " << c.goal;
    EXPECT_EQ(billboard.IsChanging(), c.expected != c.goal);
    // No entry was added, so IsActive stays false whatever the weight does.
    EXPECT_FALSE(billboard.IsActive());
  }
  CBillBoard broken;
  // NaN is unequal to every number, so such a weight never counts as having reached the goal.
  broken.Weight = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(broken.IsChanging());
}

TEST_F(BillBoardTest, FrameTimeComesFromTheGlobalTimer) {
  billboard_.Weight = 0.0f;
  billboard_.Update();  // no timer: no time passes
  EXPECT_EQ(billboard_.Weight, 0.0f);

  unsigned long milliseconds = 1000;
  // The billboard is not handed the timer and finds it by itself. The clock stands at 1000 ms and
  // then moves by 150; timer.Update() has to run before billboard_.Update() to turn that into a
  // frame of 0.15 s.
  CGlobalTimer timer([&milliseconds] { return milliseconds; }, [&milliseconds] { milliseconds = 0; });
  milliseconds += 150;
  timer.Update();
  billboard_.Update();
  EXPECT_NEAR(billboard_.Weight, 0.5f, 1e-5f);
}

TEST_F(BillBoardTest, AddKeepsOneEntryPerNode) {
  Ogre::SceneNode* node = scene_->getRootSceneNode()->createChildSceneNode("Light01");
  node->setOrientation(kTilt);
  Ogre::SceneNode* target = Node({0, 0, 1});

  // A null node or a null target is ignored and leaves no entry.
  billboard_.Add(nullptr, target, 0);
  billboard_.Add(node, nullptr, 0);
  EXPECT_TRUE(billboard_.Entries.empty());

  billboard_.Add(node, target, CBillBoard::kTurnAboutZ);
  engine_->ClearLog();
  // This call differs in target and mode, so the checks below show that the first entry stands and
  // nothing in it is overwritten.
  billboard_.Add(node, Node({1, 0, 0}), CBillBoard::kPointAtTarget);
  ASSERT_EQ(billboard_.Entries.size(), 1u);
  EXPECT_EQ(billboard_.Entries[0].Node, node);
  EXPECT_EQ(billboard_.Entries[0].Target, target);
  EXPECT_EQ(billboard_.Entries[0].Mode, CBillBoard::kTurnAboutZ);
  EXPECT_TRUE(billboard_.Entries[0].InitialOrientation.equals(kTilt, Ogre::Degree(0.1f)));
  EXPECT_EQ(engine_->Lines(), std::vector<std::string>{"CBillBoard::Add(): Light01 already added."});
}

}  // namespace
