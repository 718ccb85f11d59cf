// The scene manager's locked node operations, and the scene-object wrappers playing time
// ranges of node and skeletal animations against a global timer that the tests set.
#include "engine/scene_objects/earth_scene_manager.h"
#include "engine/scene_objects/object_manager.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/scene_objects/scene_object.h"
#include "services/time/global_timer.h"
#include "support/headless_engine.h"
#include "tests/support/scene_pack_writer.h"

#include <OgreAnimationState.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>
#include <OgreSkeletonManager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using test_support::PackTranslation;
using test_support::ScenePackWriter;

// -----------------------------------------------------------------------------------------
// The scene manager

class EarthSceneManagerTest : public ::testing::Test {
 protected:
  // folder_ is declared before engine_ and so is initialised first, which lets the engine be built
  // on it.
  EarthSceneManagerTest()
      : folder_(test_support::MakeScratchFolder("earth-scene-manager")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)) {}
  // The engine was built on the folder, so it is destroyed before the folder is removed.
  ~EarthSceneManagerTest() override {
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
};

TEST_F(EarthSceneManagerTest, TheFactoryIsRegisteredOnceAndMakesEarthSceneManagers) {
  Ogre::Root& root = engine_->Root();
  EarthSceneManagerFactory::Register(root);
  // The second call must find the type already registered; the loop below adds one for each
  // factory of that name and expects a total of 1.
  EarthSceneManagerFactory::Register(root);
  int factories = 0;
  for (const Ogre::SceneManagerMetaData* data : root.getSceneManagerMetaData()) {
    factories += data->typeName == "EarthSceneManager";
  }
  EXPECT_EQ(factories, 1);

  Ogre::SceneManager* scene = root.createSceneManager("EarthSceneManager", "Globe");
  ASSERT_NE(dynamic_cast<EarthSceneManager*>(scene), nullptr);
  EXPECT_EQ(scene->getName(), "Globe");
  EXPECT_EQ(scene->getTypeName(), "EarthSceneManager");
  // Destroying through the root also has to free the name, which the next check looks up.
  root.destroySceneManager(scene);
  EXPECT_FALSE(root.hasSceneManager("Globe"));
}

TEST_F(EarthSceneManagerTest, TheFactoryNamesTheTypeTheSceneRootAsksFor) {
  // The factory is used here without a root, so the test itself hands the instance back to
  // destroyInstance.
  EarthSceneManagerFactory factory;
  EXPECT_EQ(factory.getTypeName(), "EarthSceneManager");
  EXPECT_EQ(factory.getMetaData().typeName, factory.getTypeName());
  Ogre::SceneManager* scene = factory.createInstance("Made");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->getName(), "Made");
  EXPECT_EQ(scene->getTypeName(), factory.getTypeName());
  auto* earthScene = dynamic_cast<EarthSceneManager*>(scene);
  ASSERT_NE(earthScene, nullptr);
  EXPECT_TRUE(earthScene->NodeMutex().try_lock()) << "the node lock starts unlocked";
  // A successful try_lock takes the mutex, so it is given back before the scene manager that owns
  // it is destroyed.
  earthScene->NodeMutex().unlock();
  factory.destroyInstance(scene);
  // A null instance has to be accepted and ignored.
  factory.destroyInstance(nullptr);
}

TEST_F(EarthSceneManagerTest, AThreadHoldingTheLockMayCreateAndDestroyNodes) {
  EarthSceneManager scene("Reentrant");
  // The test thread holds the node lock for the whole test, so each call below locks it a second
  // time. With a mutex that is not recursive, the first createSceneNode would wait for its own
  // thread for ever.
  std::lock_guard<std::recursive_mutex> held(scene.NodeMutex());
  Ogre::SceneNode* outer = scene.createSceneNode("Outer");
  // A child node is made through the scene manager again, under the same lock.
  Ogre::SceneNode* inner = outer->createChildSceneNode("Inner");
  scene.createSceneNode();
  EXPECT_EQ(scene.getSceneNode("Inner"), inner);
  // Both forms of destroySceneNode are tried, by name here and by pointer on the next line, as
  // each has to take the lock again.
  scene.destroySceneNode("Inner");
  scene.destroySceneNode(outer);
  EXPECT_FALSE(scene.hasSceneNode("Inner"));
  EXPECT_FALSE(scene.hasSceneNode("Outer"));
}

// Holds the creation of the node "Slow" inside the locked operation until released.
class HoldingSceneManager : public EarthSceneManager {
 public:
  HoldingSceneManager() : EarthSceneManager("Holding") {}

  // Lets the creation of "Slow" go on. The flag stays set, so a creation that gets to its wait
  // after this call does not block.
  void Release() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Released = true;
    m_Changed.notify_all();
  }
  // Returns once a thread is inside the creation of "Slow". The predicate tests a flag, so it does
  // not matter whether the notification came before or after this call.
  void WaitUntilSlowEntered() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_SlowEntered; });
  }
  // Returns a copy made under the mutex, so the caller can compare it while other threads still
  // add names.
  std::vector<std::string> Entered() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entered;
  }

 protected:
  // Ogre's createSceneNode calls this hook to make the node, so it runs while the node lock is
  // held. Names are recorded on entry, before the wait, so Entered tells which threads got past
  // the node lock rather than which have finished.
  Ogre::SceneNode* createSceneNodeImpl(const Ogre::String& name) override {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Entered.push_back(name);
    if (name == "Slow") {
      m_SlowEntered = true;
      m_Changed.notify_all();
      // Waiting gives up m_Mutex but not the node lock. The test can therefore still call Entered
      // and Release, while another creation stays shut out.
      m_Changed.wait(lock, [this] { return m_Released; });
    }
    // Unlocked before the real creation, so that m_Mutex guards just the bookkeeping of this
    // class.
    lock.unlock();
    return Ogre::SceneManager::createSceneNodeImpl(name);
  }

 private:
  // Guards the two flags and the list of names. It is separate from the node lock, which the held
  // creation keeps.
  std::mutex m_Mutex;
  // Serves two waits, one for m_SlowEntered and one for m_Released; hence notify_all, and a
  // predicate on each wait.
  std::condition_variable m_Changed;
  bool m_SlowEntered = false;
  bool m_Released = false;
  std::vector<std::string> m_Entered;
};

TEST_F(EarthSceneManagerTest, ANodeCreationWaitsWhileAnotherThreadCreatesOne) {
  HoldingSceneManager scene;
  std::thread slow([&] { scene.createSceneNode("Slow"); });
  // Without this wait the thread for "Fast" could win the race for the node lock, and the order
  // checked below would be left to chance.
  scene.WaitUntilSlowEntered();
  std::atomic<bool> fastDone{false};
  std::thread fast([&] {
    scene.createSceneNode("Fast");
    fastDone = true;
  });
  // The second creation cannot get in while the first holds the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fastDone.load());
  // "Fast" is missing from the list, so its thread is blocked ahead of createSceneNodeImpl, at the
  // node lock.
  EXPECT_EQ(scene.Entered(), (std::vector<std::string>{"Slow"}));
  // Has to come before the joins: "Slow" waits for this flag, and "Fast" waits for "Slow".
  scene.Release();
  slow.join();
  fast.join();
  EXPECT_TRUE(fastDone.load());
  EXPECT_EQ(scene.Entered(), (std::vector<std::string>{"Slow", "Fast"}));
  EXPECT_TRUE(scene.hasSceneNode("Slow"));
  EXPECT_TRUE(scene.hasSceneNode("Fast"));
}

// Two threads change one node registry at the same time. Unlocked, the insertions and removals
// could corrupt its container, lose nodes or bring the test down.
TEST_F(EarthSceneManagerTest, TwoThreadsMakingAndDestroyingNodesLeaveAConsistentRegistry) {
  EarthSceneManager scene("Busy");
  constexpr int kNodes = 400;
  auto work = [&scene](int thread) {
    for (int i = 0; i < kNodes; ++i) {
      // The thread number in the name, as in "T0-5" and "T1-5", keeps the two threads from asking
      // for the same name, which Ogre would refuse.
      const std::string name = "T" + std::to_string(thread) + "-" + std::to_string(i);
      Ogre::SceneNode* node = scene.createSceneNode(name);
      scene.createSceneNode();  // unnamed nodes share the registry too
      // Odd nodes go and even ones stay. Of the numbers 0 to 3, node 1 is destroyed by name and
      // node 3 by pointer, so both forms run against the other thread.
      if (i % 4 == 1) scene.destroySceneNode(name);
      if (i % 4 == 3) scene.destroySceneNode(node);
    }
  };
  std::thread first(work, 0);
  std::thread second(work, 1);
  first.join();
  second.join();
  for (int thread = 0; thread < 2; ++thread) {
    for (int i = 0; i < kNodes; ++i) {
      const std::string name = "T" + std::to_string(thread) + "-" + std::to_string(i);
      // With 400 names for each thread, the 200 even ones must still be found and the 200 odd ones
      // must be gone.
      EXPECT_EQ(scene.hasSceneNode(name), i % 2 == 0) << name;
      if (i % 2 == 0) {
        EXPECT_EQ(scene.getSceneNode(name)->getName(), name);
      }
    }
  }
}

// -----------------------------------------------------------------------------------------
// The wrappers

// A scene with the object manager and a global timer whose time the tests set.
class SceneObjectTest : public ::testing::Test {
 protected:
  // The scene manager type is registered before a scene of that type is asked for, and the object
  // manager and the loader are then pointed at that scene.
  SceneObjectTest()
      : folder_(test_support::MakeScratchFolder("scene-object")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)) {
    EarthSceneManagerFactory::Register(engine_->Root());
    scene_ = engine_->Root().createSceneManager("EarthSceneManager", "Objects");
    // The timer's first function just returns 0 and the second does nothing; the tests move time
    // by writing Time in At.
    timer_ = std::make_unique<CGlobalTimer>([] { return 0ul; }, [] {});
    objects_ = std::make_unique<ObjectManager>();
    objects_->SceneManager = scene_;
    loader_ = std::make_unique<CSceneLoader>();
    loader_->RootNode = scene_->getRootSceneNode();
  }
  // Takes things down in order of use: the wrappers refer to nodes and entities of the scene, so
  // their manager goes before the engine that holds the scene, and the folder goes last.
  ~SceneObjectTest() override {
    objects_.reset();
    loader_.reset();
    timer_.reset();
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  void At(float seconds) { timer_->Time = seconds; }
  // Sets the time and runs one frame's updates.
  void Frame(float seconds) {
    At(seconds);
    objects_->UpdateObjects();
  }

  // A node moving along x: 0 at 0 s, 10 at 1 s, 20 at 2 s; its range is 0 to 2000 ms.
  Ogre::SceneNode* Mover(const std::string& name, Ogre::SceneNode* parent = nullptr) {
    // Builds the properties by hand and passes them through the real loader, so the node carries
    // the animation and the range values that a wrapper reads. In the tests below, x is therefore
    // ten times the track time in seconds.
    ScenePack::ObjectProperties properties;
    properties.set_name(name);
    properties.set_animtimestart(0);
    properties.set_animtimeend(2000);
    for (int k = 0; k < 3; ++k) ScenePackWriter::AddMatrixFrame(properties, 1000 * k, PackTranslation(10.0f * k, 0, 0));
    // Without a parent the node hangs under the scene's root node.
    return loader_->CreateNode(scene_, parent ? parent : scene_->getRootSceneNode(), properties);
  }
  NodeObject* MoverObject(const std::string& name, Ogre::SceneNode* parent = nullptr) {
    return objects_->GetNodeObject(Mover(name, parent));
  }

  int CountLines(const std::string& line) const {
    int n = 0;
    // Counts log lines equal to the whole text, not lines that merely contain it.
    for (const auto& l : engine_->Lines()) n += l == line;
    return n;
  }

  // An entity "Rig" whose skeleton has "Root_bone" with the child "Arm", and the skeletal
  // animations "Wave" (2 s) and "Zoom" (5 s).
  Ogre::Entity* Rig() {
    // The resource and entity names are fixed, so a test can call this once for its engine.
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create("RigSkeleton", "General", true);
    // Loaded before its bones are made, as CSkeleton::Build does: the engine frees the bones
    // and animations only of a skeleton that was loaded.
    skeleton->load();
    Ogre::Bone* root = skeleton->createBone("Root_bone", 0);
    root->addChild(skeleton->createBone("Arm", 1));
    // Stores the current bone transforms as the pose the skeleton returns to, so the bones have to
    // exist by now.
    skeleton->setBindingPose();
    // "Zoom" is created ahead of "Wave", so picking by order of creation gives a different
    // animation than picking by name.
    skeleton->createAnimation("Zoom", 5.0f);
    skeleton->createAnimation("Wave", 2.0f);
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("RigMesh", "General");
    // The mesh needs its skeleton before the entity is created, because an entity sets up its
    // skeleton instance and animation states from the mesh at that point.
    mesh->_notifySkeleton(skeleton);
    return scene_->createEntity("Rig", mesh);
  }
  Ogre::Entity* Plain(const std::string& name) {
    // Entities without a skeleton share one mesh, which is looked up first because a second mesh
    // of the same name would be refused.
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName("PlainMesh", "General");
    if (!mesh) mesh = Ogre::MeshManager::getSingleton().createManual("PlainMesh", "General");
    return scene_->createEntity(name, mesh);
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  // Belongs to the engine's root, so the fixture does not delete it.
  Ogre::SceneManager* scene_ = nullptr;
  std::unique_ptr<CGlobalTimer> timer_;
  std::unique_ptr<ObjectManager> objects_;
  std::unique_ptr<CSceneLoader> loader_;
};

float X(Ogre::SceneNode* node) { return node->getPosition().x; }

// Records the callbacks that fire.
struct TFired {
  std::vector<std::pair<float, float>> calls;  // (callback time, animation time)
};

// Time is a position in seconds on the animation's own track, not measured from the start of the
// played range. The object keeps the bare pointer to fired, so fired has to outlive any further
// update that could call back.
void AddCallback(Object* object, float time, TFired* fired) {
  ObjectCallback callback;
  callback.Time = time;
  callback.User = fired;
  // The callback's own time is captured by value, so each recorded pair tells which callback fired
  // and where the animation stood at that moment.
  callback.Function = [time](void* user, Object*, float at) {
    static_cast<TFired*>(user)->calls.emplace_back(time, at);
  };
  object->Callbacks.push_back(callback);
}

TEST_F(SceneObjectTest, ZeroAndZeroPlaysTheWholeTrackOnTheTimersClock) {
  NodeObject* mover = MoverObject("Mover");
  EXPECT_EQ(mover->GetAnimStartMs(), 0u);
  EXPECT_EQ(mover->GetAnimEndMs(), 2000u);
  At(100.0f);
  // Start and end both 0 stand for the whole track, hence the length of 2 s. The run counts from
  // the timer's time at this call, 100 s, so 100.5 s is 0.5 s into the track and gives x = 5.
  mover->Play(0, 0, 0.0f, 1.0f, -1, false, false);
  EXPECT_FLOAT_EQ(mover->Length, 2.0f);
  EXPECT_TRUE(mover->IsPlaying(false));
  Frame(100.5f);
  EXPECT_NEAR(X(mover->Node), 5.0f, 1e-3f);
  Frame(101.25f);
  EXPECT_NEAR(X(mover->Node), 12.5f, 1e-3f);
  Frame(102.5f);  // endless: wraps to 0.5 s
  EXPECT_NEAR(X(mover->Node), 5.0f, 1e-3f);
  EXPECT_TRUE(mover->IsPlaying(false));

  // An offset starts the clock inside the range; the speed scales it.
  mover->Play(0, 2000, 500.0f, 2.0f, -1, false, false);
  // The new run began at 102.5 s: the offset of 0.5 s plus 0.5 s at double speed is 1.5 s, so x =
  // 15.
  Frame(103.0f);
  EXPECT_NEAR(X(mover->Node), 15.0f, 1e-3f);
}

TEST_F(SceneObjectTest, TheLastLoopRestsAtTheRangeEndOrRewindsToItsStart) {
  struct TCase {
    uint32_t startMs, endMs;
    bool rewind;
    float restX;
  } cases[] = {
      {0, 2000, false, 20.0f},   // the last key frame
      {0, 2000, true, 0.0f},
      {500, 1500, false, 15.0f},
      {500, 1500, true, 5.0f},
  };
  NodeObject* mover = MoverObject("Mover");
  // Each case starts 10 s after the one before, well past the end of the earlier run.
  float now = 0.0f;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startMs << ".." << c.endMs << (c.rewind ? " rewind" : ""));
    At(now);
    mover->Play(c.startMs, c.endMs, 0.0f, 1.0f, 1, false, c.rewind);
    Frame(now + 0.25f);
    EXPECT_TRUE(mover->IsPlaying(false));
    // Three seconds exceed a single loop of either range, 2 s or 1 s, so the update in this frame
    // has to end the run and set the resting pose.
    Frame(now + 3.0f);
    EXPECT_FALSE(mover->IsPlaying(false));
    EXPECT_NEAR(X(mover->Node), c.restX, 1e-3f);
    // The pose stays once the run has ended.
    mover->Node->setPosition(99, 0, 0);
    // An update that still applied the pose would overwrite the 99 set by hand.
    Frame(now + 4.0f);
    EXPECT_EQ(X(mover->Node), 99.0f);
    now += 10.0f;
  }
}

TEST_F(SceneObjectTest, CallbacksFireAsTheRangePassesThemAndAtItsStartOnTheWrap) {
  NodeObject* mover = MoverObject("Mover");
  TFired fired;
  AddCallback(mover, 0.5f, &fired);  // the range start
  AddCallback(mover, 1.0f, &fired);
  AddCallback(mover, 1.8f, &fired);  // outside the range
  AddCallback(mover, 0.2f, &fired);  // outside the range
  At(0.0f);
  // The range is 1 s long and starts at 0.5 s, so the track time is 0.5 plus the clock, wrapped at
  // 1 s.
  mover->Play(500, 1500, 0.0f, 1.0f, -1, false, false);

  Frame(0.25f);  // 0.75
  EXPECT_TRUE(fired.calls.empty());
  Frame(0.75f);  // 1.25: passed 1.0
  ASSERT_EQ(fired.calls.size(), 1u);
  EXPECT_EQ(fired.calls[0].first, 1.0f);
  EXPECT_NEAR(fired.calls[0].second, 1.25f, 1e-5f);
  // The clock reaches 1.25 and wraps to 0.25, which is 0.75 s on the track. The callback at the
  // range start fires on the wrap, although it did not fire when the run began.
  Frame(1.25f);  // wrapped to 0.75: the start was passed
  ASSERT_EQ(fired.calls.size(), 2u);
  EXPECT_EQ(fired.calls[1].first, 0.5f);
  EXPECT_NEAR(fired.calls[1].second, 0.75f, 1e-5f);
  // Runs on through several more wraps in uneven steps, to show that a jump past the range end
  // does not set off the callbacks outside the range.
  for (float t = 1.5f; t < 6.0f; t += 0.3f) Frame(t);
  for (const auto& call : fired.calls) {
    EXPECT_NE(call.first, 1.8f);
    EXPECT_NE(call.first, 0.2f);
  }
}

TEST_F(SceneObjectTest, TwoUpdatesInOneTickEvaluateAndCallBackOnce) {
  NodeObject* mover = MoverObject("Mover");
  TFired fired;
  AddCallback(mover, 0.5f, &fired);
  At(0.0f);
  mover->Play(0, 2000, 0.0f, 1.0f, -1, false, false);
  Frame(0.5f);
  ASSERT_EQ(fired.calls.size(), 1u);
  EXPECT_NEAR(X(mover->Node), 5.0f, 1e-3f);
  // The stored pose is applied again, but the track is not evaluated again.
  mover->CurrentPosition = Ogre::Vector3(42, 0, 0);
  // The timer has not moved since the last frame. A new evaluation would put the node back at x =
  // 5, so the 42 shows that just the stored pose was applied.
  mover->Update();
  EXPECT_EQ(fired.calls.size(), 1u);
  EXPECT_EQ(X(mover->Node), 42.0f);
}

TEST_F(SceneObjectTest, SpeedZeroFreezesAndANegativeSpeedRunsBackWithinTheRange) {
  NodeObject* mover = MoverObject("Mover");
  At(0.0f);
  mover->Play(0, 2000, 500.0f, 1.0f, -1, false, false);
  // The offset of 0.5 s plus 0.5 s of play puts the clock at 1.0, so x = 10.
  Frame(0.5f);
  EXPECT_NEAR(X(mover->Node), 10.0f, 1e-3f);
  mover->SetSpeed(0.0f, false);
  // 2.5 s pass at speed 0 and add nothing to the clock. They must not be made up for later either,
  // when the speed changes again.
  Frame(3.0f);
  EXPECT_NEAR(X(mover->Node), 10.0f, 1e-3f);
  EXPECT_NEAR(mover->Clock, 1.0f, 1e-5f);

  mover->SetSpeed(-1.0f, false);
  // From 1.0 the clock runs back by 1.5 s to -0.5. Adding the length of 2 s gives 1.5 s on the
  // track, so x = 15.
  Frame(4.5f);  // clock -0.5: 1.5 s into the range
  EXPECT_NEAR(mover->Clock, -0.5f, 1e-5f);
  EXPECT_NEAR(X(mover->Node), 15.0f, 1e-3f);
  // Keeps running back over several loops; each wrapped position has to stay at or above the start
  // and below the end, as the end itself counts as the next start.
  for (float t = 4.7f; t < 12.0f; t += 0.35f) {
    Frame(t);
    EXPECT_GE(X(mover->Node), 0.0f);
    EXPECT_LT(X(mover->Node), 20.0f);
  }
  EXPECT_TRUE(mover->IsPlaying(false));
}

// A range without length would divide by zero in the clock step: it shows the one pose at
// the range start and ends the run.
TEST_F(SceneObjectTest, ARangeWithoutLengthShowsOnePoseAndEnds) {
  // The lengths come out as 2 - 2 = 0, 2 - 5 = -3 and 1 - 3 = -2 seconds. Length has to read 0 for
  // each of them, whatever the loop count.
  struct TCase {
    uint32_t startMs, endMs;
    int loops;
  } cases[] = {
      {2000, 0, -1},  // the whole track from its end: length 0
      {5000, 0, 3},   // a start past the track: negative
      {3000, 1000, -1},
  };
  NodeObject* mover = MoverObject("Mover");
  TFired fired;
  AddCallback(mover, 2.0f, &fired);
  float now = 0.0f;
  float step = 0.5f;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startMs << ".." << c.endMs);
    At(now);
    mover->Play(c.startMs, c.endMs, 0.0f, 1.0f, c.loops, false, false);
    EXPECT_EQ(mover->Length, 0.0f);
    EXPECT_EQ(mover->GetLoopFraction(), 0.0f);
    Frame(now + step);
    EXPECT_FALSE(mover->IsPlaying(false));
    EXPECT_NEAR(X(mover->Node), 20.0f, 1e-3f);  // each start lies at or past the last key
    // A division by the zero length would leave an infinity or a NaN in the clock.
    EXPECT_TRUE(std::isfinite(mover->Clock));
    now += 10.0f;
    step += 0.1f;
  }
  // The callback at the single pose's time fired once; the others lie outside their range.
  ASSERT_EQ(fired.calls.size(), 1u);
  EXPECT_EQ(fired.calls[0].second, 2.0f);
}

TEST_F(SceneObjectTest, TheLoopFractionFollowsTheClockAndIsZeroWhenStopped) {
  NodeObject* mover = MoverObject("Mover");
  EXPECT_EQ(mover->GetLoopFraction(), 0.0f);
  At(10.0f);
  mover->Play(0, 2000, 0.0f, 1.0f, 2, false, false);
  EXPECT_EQ(mover->GetLoopFraction(), 0.0f);
  // Just the timer moves here, without a frame, so GetLoopFraction has to bring the clock up to
  // date itself: 0.5 s of a 2 s loop is 0.25.
  At(10.5f);
  EXPECT_NEAR(mover->GetLoopFraction(), 0.25f, 1e-5f);
  // The query advanced the clock; the update still poses at that time.
  objects_->UpdateObjects();
  EXPECT_NEAR(X(mover->Node), 5.0f, 1e-3f);
  // 3 s after the start, the clock is 1 s into the second loop. The fraction is that of the
  // current loop, 0.5, and not the 0.75 of the whole run.
  At(13.0f);
  EXPECT_NEAR(mover->GetLoopFraction(), 0.5f, 1e-5f);  // second loop
  // 4.5 s is past the two loops of 2 s. The result is held at 1 instead of wrapping to 0.25.
  At(14.5f);
  EXPECT_EQ(mover->GetLoopFraction(), 1.0f);  // both loops played: resting at the end
  mover->Stop(false);
  EXPECT_EQ(mover->GetLoopFraction(), 0.0f);
}

TEST_F(SceneObjectTest, GetNodeObjectWrapsTheWholeSubTreeOnce) {
  Ogre::SceneNode* top = Mover("Top");
  Ogre::SceneNode* middle = Mover("Middle", top);
  Ogre::SceneNode* leaf = top->createChildSceneNode("Leaf");
  Ogre::Entity* statue = Plain("Statue");
  middle->attachObject(statue);

  // One call wraps "Top", "Middle" and "Leaf" and also the entity attached to "Middle", which
  // gives the three node entries and the one entity entry.
  NodeObject* topObject = objects_->GetNodeObject(top);
  EXPECT_EQ(objects_->NodeObjects.size(), 3u);
  EXPECT_EQ(objects_->EntityObjects.size(), 1u);
  EXPECT_EQ(objects_->GetNodeObject(top), topObject);
  NodeObject* middleObject = objects_->NodeObjects.at(middle);
  EXPECT_EQ(objects_->GetNodeObject(middle), middleObject);
  EXPECT_EQ(objects_->GetEntityObject(statue)->GetName(), "Statue");
  EXPECT_EQ(objects_->NodeObjects.at(leaf)->Animation, nullptr);
  EXPECT_EQ(objects_->NodeObjects.size(), 3u);
  // The repeated requests were answered from the maps; building another wrapper for "Top" would
  // have logged this line.
  EXPECT_EQ(CountLines("Already has object for node Top"), 0);

  // A wrapper deleted by hand leaves the maps.
  delete middleObject;
  EXPECT_EQ(objects_->NodeObjects.count(middle), 0u);

  // A second wrapper for a registered node is logged and replaces the first.
  NodeObject* first = objects_->NodeObjects.at(leaf);
  // The constructor enters the wrapper in the manager's map by itself, so no call to GetNodeObject
  // is needed here.
  auto* second = new NodeObject(scene_, leaf);
  EXPECT_EQ(objects_->NodeObjects.at(leaf), second);
  EXPECT_EQ(CountLines("Already has object for node Leaf"), 1);
  delete first;
  // The entry now belongs to the second wrapper, so deleting the first must leave it alone.
  // Erasing by node without comparing the wrapper would drop a live one from the map.
  EXPECT_EQ(objects_->NodeObjects.at(leaf), second);
}

TEST_F(SceneObjectTest, ANodeWithAnAnimationButNoRangeValuesGetsNoWrapper) {
  Ogre::SceneNode* node = Mover("Bare");
  // The loader stored this range value on the node. The animation is still there, so making the
  // wrapper has to read the value and fails on the empty one.
  node->getUserObjectBindings().eraseUserAny("AnimEndTime");
  EXPECT_THROW(objects_->GetNodeObject(node), std::bad_cast);
  // A wrapper whose construction failed must leave no entry behind, or the map would point at an
  // object that does not exist.
  EXPECT_EQ(objects_->NodeObjects.count(node), 0u);

  // Ogre::Any hands a value back just as the exact type it was stored with, so a signed 2000 is
  // refused as well.
  node->getUserObjectBindings().setUserAny("AnimEndTime", Ogre::Any(int32_t(2000)));  // signed: wrong type
  EXPECT_THROW(objects_->GetNodeObject(node), std::bad_cast);
  EXPECT_TRUE(objects_->NodeObjects.empty());
}

TEST_F(SceneObjectTest, RecursivePlayStopAndIsPlayingWalkTheSubTree) {
  NodeObject* top = MoverObject("Top");
  NodeObject* child = MoverObject("Child", top->Node);
  NodeObject* loner = MoverObject("Loner", top->Node);
  NodeObject* grandchild = MoverObject("Grandchild", loner->Node);
  // Clears the flag on the loner alone; the second argument says whether the nodes below it change
  // too.
  loner->SetPlayWithParent(false, false);

  At(0.0f);
  // The recursive start skips a node that does not play with its parent, together with the nodes
  // below it.
  top->Play(0, 2000, 0.0f, 1.0f, -1, true, false);
  EXPECT_TRUE(child->IsPlaying(false));
  EXPECT_FALSE(loner->IsPlaying(false));
  EXPECT_FALSE(grandchild->IsPlaying(false));  // not reached past the loner

  // The top's own run ends; its child still plays.
  top->Play(0, 2000, 0.0f, 1.0f, 1, false, false);
  Frame(2.5f);
  EXPECT_FALSE(top->IsPlaying(false));
  EXPECT_TRUE(top->IsPlaying(true));
  top->SetSpeed(3.0f, true);
  EXPECT_EQ(child->Speed, 3.0f);
  // The speed does reach the grandchild: the loner's flag holds back a recursive Play, not a
  // recursive SetSpeed.
  EXPECT_EQ(grandchild->Speed, 3.0f);

  // The child was started through the top and is stopped through it as well.
  top->Stop(true);
  EXPECT_FALSE(top->IsPlaying(true));
  EXPECT_FALSE(child->IsPlaying(false));

  // Only the grandchild plays: found through the loner.
  grandchild->Play(0, 0, 0.0f, 1.0f, -1, false, false);
  EXPECT_TRUE(top->IsPlaying(true));
  top->SetPlayWithParent(false, true);
  EXPECT_FALSE(grandchild->PlayWithParent);

  TFired fired;
  AddCallback(child, 1.0f, &fired);
  AddCallback(grandchild, 1.0f, &fired);
  // Clearing callbacks also goes on past the loner to the grandchild.
  top->ClearCallbacks(true);
  EXPECT_TRUE(child->Callbacks.empty());
  EXPECT_TRUE(grandchild->Callbacks.empty());
}

TEST_F(SceneObjectTest, BoundBonesFollowTheirNodeExceptTheRootBone) {
  Ogre::Entity* rig = Rig();
  Ogre::SceneNode* rootNode = Mover("RootNode");
  Ogre::SceneNode* armNode = Mover("ArmNode");
  // A wrapper looks up its bone from these two values when it is made, so they are set before
  // GetNodeObject is called.
  for (auto [node, bone] : {std::pair{rootNode, "Root_bone"}, std::pair{armNode, "Arm"}}) {
    node->getUserObjectBindings().setUserAny("BoneName", Ogre::Any(std::string(bone)));
    node->getUserObjectBindings().setUserAny("EntityName", Ogre::Any(std::string("Rig")));
  }
  NodeObject* rootObject = objects_->GetNodeObject(rootNode);
  NodeObject* armObject = objects_->GetNodeObject(armNode);
  Ogre::Bone* rootBone = rig->getSkeleton()->getBone("Root_bone");
  Ogre::Bone* armBone = rig->getSkeleton()->getBone("Arm");
  ASSERT_EQ(rootObject->Bone, rootBone);
  ASSERT_EQ(armObject->Bone, armBone);
  // Ogre leaves a manually controlled bone alone when it resets the skeleton for animation, so a
  // position copied from the node is kept.
  EXPECT_TRUE(rootBone->isManuallyControlled());
  EXPECT_TRUE(armBone->isManuallyControlled());

  At(0.0f);
  rootObject->Play(0, 0, 0.0f, 1.0f, -1, false, false);
  armObject->Play(0, 0, 0.0f, 1.0f, -1, false, false);
  Frame(0.5f);
  EXPECT_NEAR(X(rootNode), 5.0f, 1e-3f);
  EXPECT_NEAR(X(armNode), 5.0f, 1e-3f);
  EXPECT_NEAR(armBone->getPosition().x, 5.0f, 1e-3f);
  // The node of the root bone has moved to x = 5, but the bone itself stays where it was.
  EXPECT_EQ(rootBone->getPosition().x, 0.0f);
}

TEST_F(SceneObjectTest, BoneBindingsThatFindNothingAreLogged) {
  // Gives the entity "Statue" a mesh without a skeleton, while no entity called "Ghost" exists.
  // The two nodes below thus fail at different steps of the bone lookup.
  Plain("Statue");
  Ogre::SceneNode* ghost = scene_->getRootSceneNode()->createChildSceneNode("GhostNode");
  ghost->getUserObjectBindings().setUserAny("BoneName", Ogre::Any(std::string("Arm")));
  ghost->getUserObjectBindings().setUserAny("EntityName", Ogre::Any(std::string("Ghost")));
  Ogre::SceneNode* statue = scene_->getRootSceneNode()->createChildSceneNode("StatueNode");
  statue->getUserObjectBindings().setUserAny("BoneName", Ogre::Any(std::string("Arm")));
  statue->getUserObjectBindings().setUserAny("EntityName", Ogre::Any(std::string("Statue")));

  // A failed lookup is not an error for the caller: the wrapper is still made, with a null Bone
  // and one log line.
  EXPECT_EQ(objects_->GetNodeObject(ghost)->Bone, nullptr);
  EXPECT_EQ(objects_->GetNodeObject(statue)->Bone, nullptr);
  EXPECT_EQ(CountLines("InitBone: No entity (Ghost) found for GhostNode."), 1);
  EXPECT_EQ(CountLines("InitBone: No skeleton found for entity (Statue)."), 1);
}

TEST_F(SceneObjectTest, AnEntityWrapperPlaysItsFirstAnimationState) {
  Ogre::Entity* rig = Rig();
  // "Hand" lies 3 along x below a holder raised by 4. The world position is therefore (3, 4, 0),
  // while GetPosition gives (3, 0, 0), the place of the entity's node relative to its parent.
  Ogre::SceneNode* holder = scene_->getRootSceneNode()->createChildSceneNode("Holder", Ogre::Vector3(0, 4, 0));
  holder->createChildSceneNode("Hand", Ogre::Vector3(3, 0, 0))->attachObject(rig);
  EntityObject* object = objects_->GetEntityObject(rig);
  ASSERT_NE(object->AnimationState, nullptr);
  EXPECT_EQ(object->AnimationState->getAnimationName(), "Wave");  // first by name
  EXPECT_EQ(object->GetAnimEndMs(), 2000u);
  EXPECT_EQ(object->GetName(), "Rig");
  EXPECT_TRUE(object->GetWorldPosition().positionEquals(Ogre::Vector3(3, 4, 0)));
  EXPECT_TRUE(object->GetPosition().positionEquals(Ogre::Vector3(3, 0, 0)));

  // An empty range starts no run on an entity, so the state's time and its enabled flag need no
  // cleaning up afterwards.
  object->Play(1000, 1000, 0.0f, 1.0f, 1, false, false);  // empty range: nothing
  EXPECT_FALSE(object->IsPlaying(false));

  At(0.0f);
  object->Play(0, 2000, 0.0f, 1.0f, 1, false, false);
  EXPECT_TRUE(object->AnimationState->getEnabled());
  Frame(0.5f);
  EXPECT_FLOAT_EQ(object->AnimationState->getTimePosition(), 0.5f);
  // The wrapper of the node has no run of its own; the recursive query finds the entity attached
  // to it.
  EXPECT_TRUE(objects_->GetNodeObject(rig->getParentSceneNode())->IsPlaying(true));
  // 2.5 s is past the single 2 s loop. The state is disabled at the end, so Ogre no longer applies
  // it to the skeleton.
  Frame(2.5f);
  EXPECT_FALSE(object->IsPlaying(false));
  EXPECT_FALSE(object->AnimationState->getEnabled());

  Ogre::Entity* plain = Plain("Plain");
  // This entity has neither a skeleton nor a parent node: Play must do nothing, and the world
  // position falls back to the origin.
  EntityObject* plainObject = objects_->GetEntityObject(plain);
  EXPECT_EQ(plainObject->AnimationState, nullptr);
  plainObject->Play(0, 1000, 0.0f, 1.0f, 1, false, false);
  EXPECT_FALSE(plainObject->IsPlaying(false));
  EXPECT_TRUE(plainObject->GetWorldPosition().positionEquals(Ogre::Vector3::ZERO));
}

TEST_F(SceneObjectTest, DestroyingTheManagerDeletesEveryWrapper) {
  MoverObject("Top");
  objects_->GetEntityObject(Plain("Statue"));
  ASSERT_EQ(ObjectManager::getSingletonPtr(), objects_.get());
  // The wrappers are deleted while the scene and its nodes still exist. The fixture's destructor
  // resets the same pointer again, which does nothing once it is empty.
  objects_.reset();
  EXPECT_EQ(ObjectManager::getSingletonPtr(), nullptr);
}

}  // namespace
