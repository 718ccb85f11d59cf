// The scene root's frame update on a scene manager without a render system: the order of
// its steps, its clocks, the per-frame callbacks that come and go during a frame, and its
// destruction with whatever it has made so far.
#include "scene/root/earth.h"

#include "engine/scene_objects/earth_scene_manager.h"
#include "engine/scene_objects/object_manager.h"
#include "engine/scene_objects/scene_object.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/scene_objects/power_manager.h"
#include "services/time/global_timer.h"
#include "support/headless_engine.h"
#include "support/view_scale_fixture.h"
#include "tests/support/scene_pack_writer.h"

#include <OgreAnimationState.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Sees what the scene root hands on: every member it owns stays null until made.
struct TestEarth : CEarth {
  // The view scale, the fog and the camera: made by scene creation on the engine's scene.
  bool ViewMade() const {
    return m_Camera && m_Fog && m_ScaleController && m_Context.scaleController == m_ScaleController.get() &&
           m_Context.fog == m_Fog.get();
  }
  // The lighting effect: made by scene creation from the tuning alone.
  // The scattering effect comes with the scene, after the lighting effect.
  bool ScatteringMade() const { return m_Scattering && m_Context.scattering == m_Scattering.get(); }
  bool LightingMade() const { return m_Lighting && m_Context.lighting == m_Lighting.get(); }
  // The sun, made with the scene and handed on through the context.
  bool SunMade() const { return m_Sun && m_Context.sun == m_Sun.get(); }
  // What scene creation does not make.
  bool EveryMemberNull() const {
    return !m_SurfaceSmoothing && m_Workers.empty() &&
           m_Layers.empty() && !m_LabelLayer && !m_WondersLayer && !m_SpaceLayer && !m_HeightParams &&
           m_Context.surfaceSmoothing == nullptr &&
           m_Context.heightParams == nullptr && m_Context.picker == nullptr;
  }
};

class FrameUpdateTest : public ::testing::Test {
 protected:
  FrameUpdateTest()
      : folder_(test_support::MakeScratchFolder("frame-update")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)) {
    test_support::InstallZoomMap(engine_->Root(), folder_);
  }
  ~FrameUpdateTest() override {
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // A global timer at 0, which the base application deletes with the scene root.
  void NewTimer() { timer_ = new CGlobalTimer([] { return 0ul; }, [] {}); }

  // A scene root on the headless engine with its scene created.
  void StartScene(CEarth& earth) {
    earth.Root = &engine_->Root();
    earth.createSceneManager();
    earth.createScene();
  }

  // A node of the scene that its wrapper moves from y = 0 to y = 8 in one second, playing.
  static Ogre::SceneNode* PlayingFerry(CEarth& earth) {
    CSceneLoader loader;
    ScenePack::ObjectProperties properties;
    properties.set_name("Ferry");
    properties.set_animtimeend(1000);
    test_support::ScenePackWriter::AddMatrixFrame(properties, 0, test_support::PackTranslation(0, 0, 0));
    test_support::ScenePackWriter::AddMatrixFrame(properties, 1000, test_support::PackTranslation(0, 8, 0));
    Ogre::SceneNode* node = loader.CreateNode(earth.SceneManager, earth.SceneManager->getRootSceneNode(), properties);
    ObjectManager::getSingleton().GetNodeObject(node)->Play(0, 0, 0.0f, 1.0f, -1, false, false);
    return node;
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  CGlobalTimer* timer_ = nullptr;
};

// The scene is an EarthSceneManager, its scene creation makes the object manager, every
// frame updates the wrappers, and the wrappers go with the scene root.
TEST_F(FrameUpdateTest, TheSceneRootsWrappersPlayEveryFrameAndGoWithIt) {
  {
    CEarth earth;
    earth.Root = &engine_->Root();
    earth.createSceneManager();
    ASSERT_NE(dynamic_cast<EarthSceneManager*>(earth.SceneManager), nullptr);
    EXPECT_EQ(earth.SceneManager->getTypeName(), "EarthSceneManager");

    NewTimer();  // made after the scene root: its clocks take their first reading in a frame
    earth.createScene();
    ObjectManager* objects = ObjectManager::getSingletonPtr();
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->SceneManager, earth.SceneManager);

    Ogre::SceneNode* node = PlayingFerry(earth);
    timer_->Time = 0.25f;
    earth.UpdateScene();
    EXPECT_NEAR(node->getPosition().y, 2.0f, 1e-3f);
    timer_->Time = 0.5f;
    earth.UpdateScene();
    EXPECT_NEAR(node->getPosition().y, 4.0f, 1e-3f);
  }
  EXPECT_EQ(ObjectManager::getSingletonPtr(), nullptr);
  EXPECT_EQ(CGlobalTimer::getSingletonPtr(), nullptr);
}

// Records what the last step of the frame update finds of the earlier steps.
struct TSeen {
  float Brightness, Ambient, SceneTime, SteadyTime, NodeY;
};

class Recorder : public CFrameCallback {
 public:
  explicit Recorder(std::function<TSeen()> look) : look_(std::move(look)) {}
  void OnFrame(void*) override { Seen.push_back(look_()); }
  std::vector<TSeen> Seen;

 private:
  std::function<TSeen()> look_;
};

TEST_F(FrameUpdateTest, EachStepSeesTheStepsBeforeItInTheSameFrame) {
  Ogre::SceneNode* node = nullptr;
  {
    NewTimer();
    TestEarth earth;
    StartScene(earth);
    EXPECT_EQ(earth.Context().sceneManager, earth.SceneManager);
    EXPECT_EQ(earth.Context().tuning, &earth.Tuning);
    EXPECT_EQ(earth.Context().sceneClock, &earth.GetSceneClock());
    EXPECT_EQ(earth.Context().steadyClock, &earth.GetSteadyClock());
    EXPECT_TRUE(earth.EveryMemberNull());
    EXPECT_TRUE(earth.LightingMade());
    EXPECT_TRUE(earth.SunMade());
    EXPECT_TRUE(earth.ScatteringMade());

    node = PlayingFerry(earth);

    Recorder recorder([&] {
      return TSeen{earth.Brightness, earth.SceneManager->getAmbientLight().r, earth.Context().sceneTime,
                   earth.Context().steadyTime, node->getPosition().y};
    });
    earth.AddFrameCallback(nullptr, &recorder);
    // The scene time runs at the power manager's speed, the steady time at 1.
    CPowerManager::getSingleton().SpeedFactor = 0.5f;
    earth.FadeInStart = 0.0f;
    const float times[] = {0.25f, 0.5f, 0.75f};
    for (float t : times) {
      timer_->Time = t;
      earth.Time = 2.0f * t;
      EXPECT_TRUE(earth.UpdateScene());
    }
    ASSERT_EQ(recorder.Seen.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const float t = times[i];
      EXPECT_FLOAT_EQ(recorder.Seen[i].Brightness, 2.0f * t / 5.0f) << i;
      EXPECT_FLOAT_EQ(recorder.Seen[i].Ambient, 2.0f * t / 5.0f) << i;
      EXPECT_FLOAT_EQ(recorder.Seen[i].SceneTime, 0.5f * t) << i;
      EXPECT_FLOAT_EQ(recorder.Seen[i].SteadyTime, t) << i;
      EXPECT_NEAR(recorder.Seen[i].NodeY, 8.0f * t, 1e-3f) << i;
    }
  }
  EXPECT_EQ(ObjectManager::getSingletonPtr(), nullptr);
  EXPECT_EQ(CPowerManager::getSingletonPtr(), nullptr) << "the scene root made it and takes it along";
}

TEST_F(FrameUpdateTest, AStartBeforeTheCurrentTimeDoesNotDarkenBelowBlack) {
  CEarth earth;
  StartScene(earth);
  earth.Time = 3.0f;
  earth.FadeInStart = 4.0f;
  earth.UpdateScene();
  EXPECT_EQ(earth.Brightness, 0.0f);
  EXPECT_EQ(earth.SceneManager->getAmbientLight(), Ogre::ColourValue(0, 0, 0, 1));
  EXPECT_TRUE(earth.FadingIn);
}

TEST_F(FrameUpdateTest, RegisteredAnimationsRunOneCyclePerCycleTime) {
  CEarth earth;
  StartScene(earth);
  earth.SceneManager->createAnimation("Spin", 4.0f);
  earth.SceneManager->createAnimation("Still", 4.0f);
  Ogre::AnimationState* spin = earth.SceneManager->createAnimationState("Spin");
  Ogre::AnimationState* still = earth.SceneManager->createAnimationState("Still");
  earth.AnimationStates[spin] = 2.0f;   // a 4-second animation over 2 seconds
  earth.AnimationStates[still] = 0.0f;  // no cycle time: it stays
  earth.FrameTime = 0.5f;
  earth.UpdateScene();
  EXPECT_FLOAT_EQ(spin->getTimePosition(), 1.0f);
  EXPECT_FLOAT_EQ(still->getTimePosition(), 0.0f);
  earth.UpdateScene();
  EXPECT_FLOAT_EQ(spin->getTimePosition(), 2.0f);
}

// Destruction after each point the start-up may stop at: only what exists is released.
struct TStop {
  const char* Name;
  bool Engine, Scene, Frames, OwnPowerManager;
};

class DestructionTest : public FrameUpdateTest, public ::testing::WithParamInterface<TStop> {};

TEST_P(DestructionTest, ReleasesOnlyWhatExists) {
  const TStop& stop = GetParam();
  std::unique_ptr<CPowerManager> power;
  if (!stop.OwnPowerManager) power = std::make_unique<CPowerManager>();
  {
    if (stop.Scene) NewTimer();
    TestEarth earth;
    if (stop.Engine) {
      earth.Root = &engine_->Root();
      earth.createSceneManager();
    }
    if (stop.Scene) earth.createScene();
    if (stop.Frames) {
      earth.UpdateScene();
      earth.UpdateScene();
    }
    EXPECT_TRUE(earth.EveryMemberNull());
    EXPECT_EQ(earth.LightingMade(), stop.Scene);
    EXPECT_EQ(earth.SunMade(), stop.Engine && stop.Scene);
    EXPECT_EQ(earth.ScatteringMade(), stop.Scene);
    EXPECT_EQ(earth.ViewMade(), stop.Engine && stop.Scene);
  }
  EXPECT_EQ(ObjectManager::getSingletonPtr(), nullptr);
  EXPECT_EQ(CGlobalTimer::getSingletonPtr(), nullptr);
  if (power) {
    EXPECT_TRUE(power->Objects.empty()) << "the scene root leaves the power manager's list";
    EXPECT_EQ(power->LinkedTuning(), nullptr) << "no links stay on the tuning tree that went with the scene root";
  } else {
    EXPECT_EQ(CPowerManager::getSingletonPtr(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, DestructionTest,
                         ::testing::Values(TStop{"Constructed", false, false, false, true},
                                           TStop{"SceneWithoutEngine", false, true, false, true},
                                           TStop{"SceneManagerOnly", true, false, false, true},
                                           TStop{"SceneAndFrames", true, true, true, true},
                                           TStop{"SharedPowerManager", true, true, true, false}),
                         [](const ::testing::TestParamInfo<TStop>& info) { return std::string(info.param.Name); });

// Per-frame callbacks that add or remove callbacks while a frame runs them.
class ActingCallback : public CFrameCallback {
 public:
  ActingCallback(char name, std::string* trace) : name_(name), trace_(trace) {}
  void OnFrame(void*) override {
    *trace_ += name_;
    if (Action) {
      auto action = std::move(Action);  // once
      action();
    }
  }
  std::function<void()> Action;

 private:
  char name_;
  std::string* trace_;
};

struct TCallbackCase {
  const char* Name;
  char Actor;    // the callback that acts in the first frame
  char Verb;     // 'r' removes, 'a' adds
  char Subject;  // the callback removed or added
  const char* Frames;  // the callbacks run in two frames, separated by '|'
};

class FrameCallbackChangeTest : public ::testing::TestWithParam<TCallbackCase> {};

TEST_P(FrameCallbackChangeTest, TakesEffectWithoutSkippingOrRepeatingOthers) {
  const TCallbackCase& c = GetParam();
  std::string trace;
  ActingCallback a('A', &trace), b('B', &trace), cc('C', &trace), d('D', &trace);
  ActingCallback* byName[] = {&a, &b, &cc, &d};
  CEarth earth;
  earth.AddFrameCallback(nullptr, &a);
  earth.AddFrameCallback(nullptr, &b);
  earth.AddFrameCallback(nullptr, &cc);
  ActingCallback* subject = byName[c.Subject - 'A'];
  byName[c.Actor - 'A']->Action = [&earth, &c, subject] {
    if (c.Verb == 'r') {
      earth.RemoveFrameCallback(subject);
    } else {
      earth.AddFrameCallback(nullptr, subject);
    }
  };
  earth.UpdateAnimations();
  trace += '|';
  earth.UpdateAnimations();
  EXPECT_EQ(trace, c.Frames);
}

INSTANTIATE_TEST_SUITE_P(Changes, FrameCallbackChangeTest,
                         ::testing::Values(TCallbackCase{"RemovesItself", 'B', 'r', 'B', "ABC|AC"},
                                           TCallbackCase{"RemovesALaterOne", 'A', 'r', 'B', "AC|AC"},
                                           TCallbackCase{"RemovesAnEarlierOne", 'C', 'r', 'A', "ABC|BC"},
                                           TCallbackCase{"RemovesTheLastOne", 'B', 'r', 'C', "AB|AB"},
                                           TCallbackCase{"AddsANewOneForTheNextFrame", 'B', 'a', 'D', "ABC|ABCD"}),
                         [](const ::testing::TestParamInfo<TCallbackCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
