// The starry sky with the full catalogue of the built content (42 864 stars in the default
// set), on the GL render system:
//   BM_StarrySkyUpdate  the processor time of one frame of the sky's update (its turn with
//                       the sidereal time, the twinkle phases, the star and line constants);
//                       it must not grow with the number of stars.
//   BM_StarrySkyBuild   building the star field, the constellation stars, the figure lines
//                       and the boundaries once (the space layer's load).
// Both need X and the built content: run them with
//   scripts/xvfb.sh build/orbiqua-bench --benchmark_filter=StarrySky
#include "sky/stars/starry_sky.h"

#include "engine/tuning/tuning_control.h"
#include "services/context/context.h"
#include "services/time/global_timer.h"

#include <OgreCamera.h>
#include <OgreLogManager.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A GL engine on the built "Resources.dat" for one benchmark; Reason says why there is none
// (no X, no content). Made and released within the benchmark, so that the other
// benchmarks of the program can make engines of their own.
struct TSkyEngine {
  std::unique_ptr<Ogre::LogManager> Logs;
  std::unique_ptr<Ogre::Root> Root;
  Ogre::SceneManager* Scene = nullptr;
  Ogre::Camera* Camera = nullptr;
  Ogre::Viewport* Viewport = nullptr;
  std::unique_ptr<CGlobalTimer> Timer;
  std::string Reason;

  TSkyEngine() {
    if (std::getenv("DISPLAY") == nullptr) {
      Reason = "needs X: run under scripts/xvfb.sh";
      return;
    }
    Logs = std::make_unique<Ogre::LogManager>();
    Logs->createLog("", true, false, true);
    Root = std::make_unique<Ogre::Root>("", "", "");
    Root->loadPlugin(std::string(ORBIQUA_OGRE_PLUGIN_DIR) + "/RenderSystem_GL3Plus");
    Root->loadPlugin(std::string(ORBIQUA_OGRE_PLUGIN_DIR) + "/Codec_STBI");
    Root->setRenderSystem(Root->getAvailableRenderers().front());
    Root->initialise(false);
    Ogre::NameValuePairList params;
    params["hidden"] = "true";
    Ogre::RenderWindow* window = Root->createRenderWindow("sky bench", 320, 180, false, &params);
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(std::string(ORBIQUA_BIN_DIR) + "/Resources.dat", "Zip", "General");
    groups.initialiseAllResourceGroups();
    if (!groups.resourceExists("General", "stars.bin")) {
      Reason = "no built content in Resources.dat";
      return;
    }
    Scene = Root->createSceneManager();
    Camera = Scene->createCamera("sky bench camera");
    Camera->setNearClipDistance(100.0f);
    Camera->setFarClipDistance(200000.0f);
    Scene->getRootSceneNode()->createChildSceneNode()->attachObject(Camera);
    Viewport = window->addViewport(Camera);
    Timer = std::make_unique<CGlobalTimer>([] { return 0ul; }, [] {});
  }
  ~TSkyEngine() {
    Timer.reset();
    Root.reset();
    Logs.reset();
  }
};

struct TSkyUnderTest {
  TuningControl Tuning;
  TContext Context;
  std::unique_ptr<CStarrySky> Sky;

  explicit TSkyUnderTest(TSkyEngine& engine) {
    Context.tuning = &Tuning;
    Context.sceneManager = engine.Scene;
    Context.camera = engine.Camera;
    Context.viewport = engine.Viewport;
    Sky = std::make_unique<CStarrySky>(&Context, engine.Scene->getRootSceneNode());
    Sky->InitStars();
    Sky->InitConstellations(engine.Scene);
  }
};

void BM_StarrySkyUpdate(benchmark::State& state) {
  TSkyEngine engine;
  if (engine.Scene == nullptr) {
    state.SkipWithError(engine.Reason.c_str());
    return;
  }
  {
    TSkyUnderTest sky(engine);
    for (auto _ : state) sky.Sky->Update(0.04f, 0.0f, nullptr, engine.Viewport);
    state.counters["stars"] = static_cast<double>(sky.Sky->Stars().size());
  }
}
BENCHMARK(BM_StarrySkyUpdate)->Unit(benchmark::kMicrosecond);

void BM_StarrySkyBuild(benchmark::State& state) {
  TSkyEngine engine;
  if (engine.Scene == nullptr) {
    state.SkipWithError(engine.Reason.c_str());
    return;
  }
  for (auto _ : state) {
    TSkyUnderTest sky(engine);
    benchmark::DoNotOptimize(sky.Sky->StarEntities().size());
  }
}
BENCHMARK(BM_StarrySkyBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
