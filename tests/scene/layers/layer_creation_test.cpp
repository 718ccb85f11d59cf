// Layer creation of the scene root on a scene without a render system: the fixed order of
// the layers under the "ShowRirodoz" option, every load before the first frame and the
// fade-in after the last, updates for loaded layers only, and a layer that fails to load;
// and the renderer's start, which loads the globe before the first frame and the other
// layers one a frame after it, the sky first.
#include "scene/root/earth.h"

#include "engine/scene_pack/scene_loader.h"
#include "scene/layers/layer.h"
#include "services/time/global_timer.h"
#include "support/headless_engine.h"
#include "support/view_scale_fixture.h"

#include <OgreException.h>
#include <OgreLight.h>
#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTimer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TJournal {
  std::vector<std::string> Loads;
  std::vector<std::string> Updates;
  unsigned long LastLoadEnd = 0;  // milliseconds of the engine's timer
  std::string PackPath;
};

class TestLayer : public Layer {
 public:
  TestLayer(const TContext* context, const std::string& name, TJournal* journal, Ogre::Timer* timer, int outcome)
      : Layer(context, name), m_Journal(journal), m_Timer(timer), m_Outcome(outcome) {}
  void Update() override { m_Journal->Updates.push_back(GetName()); }

 protected:
  bool LoadImpl(WorkerThread*) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m_Journal->Loads.push_back(GetName());
    m_Journal->LastLoadEnd = m_Timer->getMilliseconds();
    // Something is built before the failure, as a pack builds its first objects.
    m_RootNode->attachObject(m_Context->sceneManager->createManualObject(GetName() + "/Built"));
    switch (m_Outcome) {
      case -1: throw std::runtime_error("corrupt pack");
      case -2: throw Ogre::Exception(0, "engine text", "source");  // leaves its type and file unset
      case -3: throw std::runtime_error("raw \x01\xff bytes");
      case -4: m_SceneLoader->LoadScene(m_Journal->PackPath.c_str(), m_Context->sceneManager); break;
      default: break;
    }
    return m_Outcome > 0;
  }

 private:
  TJournal* m_Journal;
  Ogre::Timer* m_Timer;
  int m_Outcome;  // 1 loaded, 0 not loaded; -1, -2, -3 throw; -4 loads the journal's pack
};

// Makes test layers for every name of the order; `outcomes` picks how a name loads.
struct TestEarth : CEarth {
  std::shared_ptr<Layer> MakeLayer(const std::string& name) override {
    made.push_back(name);
    const auto outcome = outcomes.find(name);
    return std::make_shared<TestLayer>(&m_Context, name, &journal, Timer,
                                       outcome != outcomes.end() ? outcome->second : 1);
  }
  std::vector<std::string> LayerNames() const {
    std::vector<std::string> names;
    for (const auto& layer : m_Layers) names.push_back(layer->GetName());
    return names;
  }
  std::vector<std::string> made;
  std::map<std::string, int> outcomes;
  TJournal journal;
};

// The layers in their order, without and with the "ShowRirodoz" option.
const struct {
  bool ShowRirodoz;
  std::vector<std::string> Names;
} kLayerOrders[] = {
    {false, {"Core", "Space"}},
    {true, {"Core", "WorldRirodoz", "AnimalWorld", "PlantWorld", "HumanWorld", "Space"}},
};

class LayerCreationTest : public ::testing::Test {
 protected:
  LayerCreationTest()
      : folder_(test_support::MakeScratchFolder("layer-creation")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)) {
    test_support::InstallZoomMap(engine_->Root(), folder_);
  }
  ~LayerCreationTest() override {
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  void Start(CEarth& earth, bool showRirodoz) {
    new CGlobalTimer([] { return 0ul; }, [] {});
    earth.Root = &engine_->Root();
    earth.Timer = engine_->Root().getTimer();
    earth.Options["ShowRirodoz"] = showRirodoz ? "true" : "false";
    earth.createSceneManager();
    earth.createScene();
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
};

TEST_F(LayerCreationTest, LayersComeInTheirFixedOrderUnderTheShowRirodozOption) {
  for (const auto& c : kLayerOrders) {
    TestEarth earth;
    Start(earth, c.ShowRirodoz);
    earth.CreateLayers();
    EXPECT_EQ(earth.made, c.Names) << c.ShowRirodoz;
    EXPECT_EQ(earth.LayerNames(), c.Names) << c.ShowRirodoz;
    // Loaded in the same order, each once, all before the first frame.
    EXPECT_EQ(earth.journal.Loads, c.Names) << c.ShowRirodoz;
    EXPECT_TRUE(earth.journal.Updates.empty());
    earth.UpdateScene();
    EXPECT_EQ(earth.journal.Updates, c.Names) << c.ShowRirodoz;
  }
}

// The scene root's own layers, made but not loaded.
TEST_F(LayerCreationTest, TheSceneRootMakesItsOwnLayersInOrder) {
  struct RealEarth : CEarth {
    std::vector<std::string> Made() {
      CreateContentLayers();
      std::vector<std::string> names;
      for (const auto& layer : m_Layers) names.push_back(layer->GetName());
      return names;
    }
    bool HasWondersLayer() const { return m_WondersLayer != nullptr; }
  };
  for (const auto& c : kLayerOrders) {
    RealEarth earth;
    Start(earth, c.ShowRirodoz);
    EXPECT_EQ(earth.Made(), c.Names) << c.ShowRirodoz;
    EXPECT_EQ(earth.HasWondersLayer(), c.ShowRirodoz);
  }
}

TEST_F(LayerCreationTest, TheFadeInStartsWhenTheLastLayerHasLoaded) {
  TestEarth earth;
  Start(earth, true);
  const float before = static_cast<float>(earth.Timer->getMilliseconds()) / 1000.0f;
  earth.CreateLayers();
  // Six loads of 30 ms each lie between the start of creation and the fade-in.
  EXPECT_GE(earth.FadeInStart * 1000.0f + 1.0f, static_cast<float>(earth.journal.LastLoadEnd));
  EXPECT_GE(earth.FadeInStart - before, 0.17f);
  EXPECT_TRUE(earth.FadingIn);
}

TEST_F(LayerCreationTest, ALayerThatFailsOrThrowsIsNeverUpdatedAndTheOthersRun) {
  TestEarth earth;
  earth.outcomes = {{"WorldRirodoz", 0}, {"Core", -1}};
  Start(earth, true);
  earth.CreateLayers();  // the corrupt layer's exception does not end creation
  EXPECT_EQ(earth.journal.Loads.size(), 6u);
  EXPECT_TRUE(engine_->Logged(
      "void CEarth::LoadContentLayers(): The layer Core failed to load: corrupt pack"));
  earth.UpdateScene();
  EXPECT_EQ(earth.journal.Updates, (std::vector<std::string>{"AnimalWorld", "PlantWorld", "HumanWorld", "Space"}));
}

// Whatever a layer throws, the reason is logged once in one printable line, the layer is
// never updated, and what it built before the failure is out of sight.
TEST_F(LayerCreationTest, AFailedLayerIsLoggedOnceReadablyAndLeftOut) {
  const std::string pack = folder_ + "/Earth.SSS";
  std::ofstream(pack, std::ios::binary) << std::string("\x1a\x07\x0a\x05Quad", 8);  // cut inside an object
  const struct {
    int Outcome;
    std::string Logged;
  } cases[] = {
      {-2, "void CEarth::LoadContentLayers(): The layer Core failed to load: engine text"},
      {-3, "void CEarth::LoadContentLayers(): The layer Core failed to load: raw \\x01\\xff bytes"},
      {-4, "void CEarth::LoadContentLayers(): The layer Core failed to load: FAILED to parse scene file. Scene pack " + pack +
               " is damaged: it does not parse as a scene pack (8 bytes: cut short, overwritten, or no pack at all)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Outcome);
    engine_->ClearLog();
    TestEarth earth;
    earth.outcomes = {{"Core", c.Outcome}};
    earth.journal.PackPath = pack;
    Start(earth, false);
    earth.CreateLayers();
    EXPECT_EQ(earth.journal.Loads, (std::vector<std::string>{"Core", "Space"}));
    size_t failures = 0;
    for (const std::string& line : engine_->Lines()) {
      if (line.find("failed to load") == std::string::npos) continue;
      ++failures;
      EXPECT_EQ(line, c.Logged);
    }
    EXPECT_EQ(failures, 1u);
    EXPECT_FALSE(earth.SceneManager->getManualObject("Core/Built")->getVisible());
    EXPECT_TRUE(earth.SceneManager->getManualObject("Space/Built")->getVisible());
    earth.UpdateScene();
    EXPECT_EQ(earth.journal.Updates, (std::vector<std::string>{"Space"}));
  }
}

// The renderer's start: the globe loads before the first frame, where the fade-in starts;
// the first frame loads nothing more; from the second on each frame first loads the next
// layer, the sky first and then the others in the fixed order, and updates it in that frame
// already; the end is logged once.
TEST_F(LayerCreationTest, TheRenderersStartLoadsTheGlobeFirstThenOneLayerAFrameTheSkyFirst) {
  for (const auto& c : kLayerOrders) {
    SCOPED_TRACE(c.ShowRirodoz);
    engine_->ClearLog();
    TestEarth earth;
    Start(earth, c.ShowRirodoz);
    earth.CreateLayersForFirstFrame();
    EXPECT_EQ(earth.LayerNames(), c.Names);
    EXPECT_EQ(earth.journal.Loads, (std::vector<std::string>{"Core"}));
    EXPECT_TRUE(earth.FadingIn);
    EXPECT_GE(earth.FadeInStart * 1000.0f + 1.0f, static_cast<float>(earth.journal.LastLoadEnd));
    EXPECT_TRUE(earth.HasPendingLoads());

    std::vector<std::string> order = {"Core", "Space"};
    for (const std::string& name : c.Names) {
      if (name != "Core" && name != "Space") order.push_back(name);
    }
    for (size_t frame = 0; frame < c.Names.size(); ++frame) {
      earth.journal.Updates.clear();
      earth.UpdateScene();
      const std::vector<std::string> expected(order.begin(), order.begin() + static_cast<long>(frame + 1));
      EXPECT_EQ(earth.journal.Loads, expected) << "frame " << frame;
      std::vector<std::string> updated;
      for (const std::string& name : c.Names) {
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) updated.push_back(name);
      }
      EXPECT_EQ(earth.journal.Updates, updated) << "frame " << frame;
    }
    EXPECT_FALSE(earth.HasPendingLoads());
    size_t ends = 0;
    for (const std::string& line : engine_->Lines()) ends += line.rfind("Content layers loaded in ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(ends, 1u);
  }
}

// A layer that fails after the first frame is logged as at the start, never updated, and
// the layers after it still load.
TEST_F(LayerCreationTest, ALayerThatFailsAfterTheFirstFrameIsLeftOutAndTheOthersLoad) {
  TestEarth earth;
  earth.outcomes = {{"AnimalWorld", -1}};
  Start(earth, true);
  earth.CreateLayersForFirstFrame();
  for (int frame = 0; frame < 6; ++frame) earth.UpdateScene();  // the first loads nothing
  EXPECT_EQ(earth.journal.Loads,
            (std::vector<std::string>{"Core", "Space", "WorldRirodoz", "AnimalWorld", "PlantWorld", "HumanWorld"}));
  EXPECT_TRUE(engine_->Logged("void CEarth::LoadContentLayers(): The layer AnimalWorld failed to load: corrupt pack"));
  EXPECT_FALSE(earth.SceneManager->getManualObject("AnimalWorld/Built")->getVisible());
  earth.journal.Updates.clear();
  earth.UpdateScene();
  EXPECT_EQ(earth.journal.Updates,
            (std::vector<std::string>{"Core", "WorldRirodoz", "PlantWorld", "HumanWorld", "Space"}));
}

TEST_F(LayerCreationTest, WithoutASunTheGlobeIsLitFromTheSunsRestingDirection) {
  TestEarth earth;
  Start(earth, false);
  earth.CreateLayers();
  ASSERT_TRUE(earth.SceneManager->hasLight("Sun"));
  const Ogre::Light* light = earth.SceneManager->getLight("Sun");
  EXPECT_EQ(light->getType(), Ogre::Light::LT_DIRECTIONAL);
  EXPECT_TRUE(light->getDerivedDirection().positionEquals(Ogre::Vector3(0, -1, 0), 1e-5f));
}

}  // namespace
