// Animated entities: the eased value against a hand-set clock, and the life of an animated
// skinned entity: it leaves its batch and plays while near the view centre, slows down to
// rest at the end of a loop once it left it (staying Stopping while the speed ramps down,
// so that it can be taken back), and then returns to its batch; one of two materials does
// so once, as a whole.
#include "scene/entities/animated_entity_manager.h"

#include "engine/scene_objects/scene_object.h"
#include "services/math/pi.h"
#include "tests/scene/entities/entity_fixture.h"

#include <OgreSubMesh.h>

#include <cmath>

namespace {

using entity_test::EntityTest;
using State = AnimatedEntityManager::AnimatedObject;

class AnimatedValueTest : public EntityTest {};

TEST_F(AnimatedValueTest, EasingsAgainstTheClock) {
  struct TCase {
    int easing;
    float atQuarter;  // value at a quarter of the run from 0 to 10
  };
  const std::vector<TCase> cases = {
      {CAnimatedValue<float>::Linear, 2.5f},
      {CAnimatedValue<float>::Quadratic, 0.625f},
      {CAnimatedValue<float>::SineOut, 10.0f * std::sin(0.25f * math::kHalfPiF)},
      {CAnimatedValue<float>::CosineInOut, 10.0f * (0.5f - 0.5f * std::cos(0.25f * math::kPiF))},
      {CAnimatedValue<float>::Custom, 5.0f},  // square root
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.easing);
    timer_->Time = 100.0f;
    CAnimatedValue<float> value;
    value.easing = c.easing;
    value.customEasing = [](float t) { return std::sqrt(t); };
    int started = 0, finished = 0;
    value.onStart = [&](float v) { started += v == 0.0f; };
    value.onFinish = [&](float v) { finished += v == 10.0f; };
    value.Start(0.0f, 10.0f, 2.0f);
    EXPECT_EQ(started, 1);
    timer_->Time = 100.5f;
    EXPECT_NEAR(value.Update(), c.atQuarter, 1e-4f);
    EXPECT_TRUE(value.IsRunning());
    timer_->Time = 102.5f;
    EXPECT_FLOAT_EQ(value.Update(), 10.0f);
    EXPECT_FALSE(value.IsRunning());
    timer_->Time = 104.0f;
    EXPECT_FLOAT_EQ(value.Update(), 10.0f);
    EXPECT_EQ(finished, 1);
  }
}

TEST_F(AnimatedValueTest, ReverseRunsBackFromWhereItIsAndPauseHolds) {
  timer_->Time = 0.0f;
  CAnimatedValue<float> value;
  value.Start(0.0f, 10.0f, 2.0f);
  timer_->Time = 1.5f;
  EXPECT_FLOAT_EQ(value.Update(), 7.5f);
  value.Reverse();
  EXPECT_FLOAT_EQ(value.progress, 0.25f);
  EXPECT_FLOAT_EQ(value.Update(), 7.5f);  // no jump
  timer_->Time = 2.0f;
  EXPECT_FLOAT_EQ(value.Update(), 5.0f);
  timer_->Time = 4.0f;
  EXPECT_FLOAT_EQ(value.Update(), 0.0f);
  EXPECT_FALSE(value.IsRunning());

  value.Start(0.0f, 10.0f, 2.0f);
  value.Pause();
  timer_->Time = 5.0f;
  EXPECT_FLOAT_EQ(value.Update(), 0.0f);
  EXPECT_FLOAT_EQ(value.savedRate, 1.0f);
  value.Start(0.0f, 10.0f, 2.0f);  // resumes at the saved rate
  EXPECT_FALSE(value.paused);
  timer_->Time = 6.0f;
  EXPECT_FLOAT_EQ(value.Update(), 5.0f);

  // A listener that says no ends the run at its target.
  int finished = 0;
  value.onUpdate = [](float, float progress) { return progress < 0.7f; };
  value.onFinish = [&](float) { ++finished; };
  timer_->Time = 6.2f;
  EXPECT_FLOAT_EQ(value.Update(), 6.0f);
  EXPECT_EQ(finished, 0);
  timer_->Time = 6.6f;
  EXPECT_FLOAT_EQ(value.Update(), 10.0f);
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(value.IsRunning());
}

class AnimatedEntityManagerTest : public EntityTest {
 protected:
  // A deer at the origin whose bone node bounces over `lengthMs`, batched by a manager; with
  // `antlers`, its mesh drawn once more in a second material (a sub-entity of its own).
  void MakeDeer(int lengthMs, bool inHerd = false, bool antlers = false) {
    test_support::ScenePackWriter pack;
    if (inHerd) pack.AddGeomObject("Herd");
    entity_test::AddAnimal(pack, "Deer", "Bark", Ogre::Vector3::ZERO, 1.0f, Ogre::Vector3(0, 0, 5), lengthMs, inHerd ? "Herd" : "");
    if (antlers) {
      ScenePack::MeshFrame& frame = *pack.Scene().mutable_geomobject(inHerd ? 1 : 0)->mutable_meshframe(0);
      ScenePack::Mesh second = frame.mesh(0);
      second.set_materialname("Antler");
      *frame.add_mesh() = second;
    }
    Load(pack);
    deer_ = scene_->getEntity("Deer");
    manager_ = std::make_unique<AnimatedEntityManager>(scene_, layer_, &tuning_, "Animals", 1);
    manager_->AddEntity(deer_);
    manager_->CreateGeometry("Animals_EEM_", false, false);
  }

  // The camera 50 in front of the deer, looking at it (centre) or 15 beside it (off centre).
  void Look(bool atCentre) {
    entity_test::Aim(camera_, Ogre::Vector3(0, -50, 1), Ogre::Vector3(atCentre ? 0.0f : 15.0f, 0, 1));
  }

  // One frame: the clock moves on, the wrappers step, the manager updates.
  void Frame(float seconds) {
    Advance(seconds);
    UpdateSceneGraph();
    manager_->Update(camera_, 0.0f);
  }

  State* Deer() {
    auto entry = manager_->animatedObjects.begin();
    return entry == manager_->animatedObjects.end() ? nullptr : entry->second.get();
  }
  float BoneLift() { return scene_->getSceneNode("Deer_Bone")->getPosition().z; }

  Ogre::Entity* deer_ = nullptr;
  std::unique_ptr<AnimatedEntityManager> manager_;
};

TEST_F(AnimatedEntityManagerTest, SkinnedSourcesAreHiddenAndBatchedWithoutTheirBlendData) {
  MakeDeer(2000);
  const Ogre::VertexDeclaration* own = deer_->getMesh()->getSubMesh(0)->vertexData->vertexDeclaration;
  ASSERT_NE(own->findElementBySemantic(Ogre::VES_BLEND_INDICES), nullptr);
  ASSERT_EQ(manager_->Batches().size(), 1u);
  const Ogre::VertexDeclaration* merged =
      manager_->BatchEntities()[0][0]->getMesh()->getSubMesh(0)->vertexData->vertexDeclaration;
  EXPECT_EQ(merged->findElementBySemantic(Ogre::VES_BLEND_INDICES), nullptr);
  EXPECT_EQ(merged->findElementBySemantic(Ogre::VES_BLEND_WEIGHTS), nullptr);
  EXPECT_FALSE(deer_->getVisible());
  EXPECT_TRUE(manager_->Batches()[0][0].skinned);
  EXPECT_EQ(manager_->Batches()[0][0].entity, deer_);  // kept: destroyOriginals is off
}

TEST_F(AnimatedEntityManagerTest, CentreEntityPlaysThenComesToRestAtTheLoopEndAndReturnsToItsBatch) {
  MakeDeer(2000);
  Look(true);
  Frame(0.0f);
  State* deer = Deer();
  ASSERT_NE(deer, nullptr);
  EXPECT_EQ(deer->state, State::Playing);
  EXPECT_FLOAT_EQ(deer->speed, 1.0f);  // no speed set for "Deer"
  ASSERT_NE(deer->object, nullptr);
  EXPECT_EQ(deer->object->GetName(), "Deer_Bone");
  EXPECT_TRUE(deer_->getVisible());
  EXPECT_EQ(manager_->TriangleCount(), 0u);  // not in its batch

  Frame(0.5f);
  EXPECT_NEAR(BoneLift(), 2.5f, 0.05f);

  // Off centre at 0.6 s of the loop: 1.4 s left, outside the stop window.
  Look(false);
  Frame(0.1f);
  EXPECT_EQ(deer->state, State::Stopping);
  EXPECT_EQ(manager_->TriangleCount(), 0u);  // its own entity still shows it
  EXPECT_FALSE(deer->speedValue.IsRunning());

  // At 0.9 s, 1.1 s before the loop ends, the speed starts to fall; the state stays Stopping.
  Frame(0.3f);
  EXPECT_EQ(deer->state, State::Stopping);
  EXPECT_TRUE(deer->speedValue.IsRunning());
  float last = deer->speedValue.value;
  float lowest = last;
  for (int i = 0; i < 40 && Deer() && Deer()->state != State::Finished; ++i) {
    Frame(0.1f);
    if (!Deer()) break;
    EXPECT_LE(Deer()->speedValue.value, last + 1e-6f);
    last = Deer()->speedValue.value;
    lowest = std::min(lowest, last);
  }
  EXPECT_LT(lowest, 0.5f);
  // Rested near the loop's end (the bone's rest place), then back in the batch.
  EXPECT_NEAR(BoneLift(), 0.0f, 0.6f);
  Frame(0.1f);
  EXPECT_EQ(Deer(), nullptr);
  EXPECT_FALSE(deer_->getVisible());
  EXPECT_EQ(manager_->TriangleCount(), 12u);
}

// A skinned entity of two sub-entities is in a batch of each material; near the centre it
// plays once, as a whole, and leaves both batches until it has come to rest.
TEST_F(AnimatedEntityManagerTest, AnEntityOfTwoMaterialsPlaysOnceAndLeavesBothItsBatches) {
  MakeDeer(2000, false, true);
  ASSERT_EQ(deer_->getNumSubEntities(), 2u);
  ASSERT_EQ(manager_->Batches().size(), 2u);
  Look(false);
  Frame(0.0f);
  EXPECT_EQ(manager_->TriangleCount(), 24u);  // both parts batched
  Look(true);
  Frame(0.0f);
  ASSERT_EQ(manager_->animatedObjects.size(), 1u);
  EXPECT_EQ(Deer()->state, State::Playing);
  EXPECT_TRUE(deer_->getVisible());
  EXPECT_EQ(manager_->TriangleCount(), 0u);  // neither part in its batch
  Look(false);
  for (int i = 0; i < 40 && Deer(); ++i) {
    Frame(0.1f);
    EXPECT_LE(manager_->animatedObjects.size(), 1u);
    if (Deer()) {
      EXPECT_EQ(manager_->TriangleCount(), 0u);
    }
  }
  EXPECT_EQ(Deer(), nullptr);
  EXPECT_FALSE(deer_->getVisible());
  EXPECT_EQ(manager_->TriangleCount(), 24u);
}

TEST_F(AnimatedEntityManagerTest, ComingBackWhileSlowingDownSpeedsUpAgainWithoutAJump) {
  MakeDeer(2000);
  Look(true);
  Frame(0.0f);
  Look(false);
  Frame(0.9f);  // Stopping; 1.1 s left: the ramp starts at the next update
  Frame(0.0f);
  State* deer = Deer();
  ASSERT_TRUE(deer->speedValue.IsRunning());
  Frame(0.5f);
  const float slowed = deer->speedValue.value;
  EXPECT_LT(slowed, 0.85f);
  EXPECT_EQ(deer->state, State::Stopping);

  Look(true);
  Frame(0.0f);  // wanted again: Playing
  EXPECT_EQ(deer->state, State::Playing);
  Frame(0.0f);  // the ramp turns
  EXPECT_TRUE(deer->speedValue.reversed);
  EXPECT_NEAR(deer->speedValue.value, slowed, 1e-4f);
  Frame(0.2f);
  EXPECT_GT(deer->speedValue.value, slowed);
  for (int i = 0; i < 20; ++i) Frame(0.1f);
  EXPECT_FLOAT_EQ(deer->speedValue.value, 1.0f);
  EXPECT_EQ(deer->state, State::Playing);
}

TEST_F(AnimatedEntityManagerTest, ShortLoopsNeverReachTheStopWindow) {
  MakeDeer(600);
  Look(true);
  Frame(0.0f);
  Look(false);
  for (int i = 0; i < 50; ++i) Frame(0.1f);
  ASSERT_NE(Deer(), nullptr);
  EXPECT_EQ(Deer()->state, State::Stopping);
  EXPECT_FLOAT_EQ(Deer()->speedValue.value, 1.0f);
  EXPECT_EQ(manager_->TriangleCount(), 0u);
}

TEST_F(AnimatedEntityManagerTest, SwitchedOffNoNewEntityIsAnimatedAndRunningOnesComeToRest) {
  MakeDeer(2000);
  manager_->animationsEnabled = false;
  Look(true);
  Frame(0.0f);
  EXPECT_EQ(Deer(), nullptr);
  EXPECT_EQ(manager_->TriangleCount(), 12u);

  manager_->animationsEnabled = true;
  Frame(0.0f);
  ASSERT_NE(Deer(), nullptr);
  manager_->animationsEnabled = false;
  Frame(0.1f);
  EXPECT_EQ(Deer()->state, State::Stopping);
}

TEST_F(AnimatedEntityManagerTest, SpeedSetWhileComingToRestStopsItAtOnce) {
  MakeDeer(2000);
  Look(true);
  Frame(0.0f);
  Look(false);
  Frame(0.9f);
  Frame(0.1f);
  ASSERT_TRUE(Deer()->speedValue.IsRunning());
  manager_->SetAnimationSpeed("Deer", 2.0f);
  EXPECT_EQ(Deer()->state, State::Finished);
  EXPECT_FLOAT_EQ(Deer()->speed, 2.0f);
  Frame(0.0f);
  EXPECT_EQ(Deer(), nullptr);
  EXPECT_EQ(manager_->TriangleCount(), 12u);

  // Later objects of that name play at that speed.
  Look(true);
  Frame(0.0f);
  ASSERT_NE(Deer(), nullptr);
  EXPECT_FLOAT_EQ(Deer()->speed, 2.0f);
}

TEST_F(AnimatedEntityManagerTest, ModelWithoutFiniteBoundsIsNeitherBatchedNorAnimated) {
  MakeDeer(2000, true);
  Look(true);
  // The herd's node has never been bounded: its box is empty.
  manager_->Update(camera_, 0.0f);
  EXPECT_EQ(Deer(), nullptr);
  EXPECT_EQ(manager_->TriangleCount(), 0u);
  EXPECT_EQ(manager_->AboveHorizonCount(), 1u);
  Frame(0.0f);
  EXPECT_NE(Deer(), nullptr);
}

}  // namespace
