// The scene root's own cost per frame: BM_EmptySceneRootFrame is the processor time of one
// frame of a scene root without layers, sun or effects (its view scale, fog and flying
// camera only, over a plain zoom map) with three windows:
// the input replay, the window selection for each window and one frame update (the
// frame-start housekeeping and the scene update), without rendering.
#include "scene/root/earth.h"
#include "services/time/global_timer.h"
#include "tests/support/headless_engine.h"
#include "tests/support/view_scale_fixture.h"

#include <OgreFrameListener.h>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

void BM_EmptySceneRootFrame(benchmark::State& state) {
  const std::string folder = test_support::MakeScratchFolder("bench-scene-root");
  {
    test_support::HeadlessEngine engine(folder);
    test_support::InstallZoomMap(engine.Root(), folder);
    CEarth earth;
    earth.Root = &engine.Root();
    for (unsigned long i = 0; i < 3; ++i) {
      TWindowInfo info;
      info.Width = 1920;
      info.Height = 1080;
      info.Handle = 0x100 + i;
      earth.Windows.push_back(info);
    }
    earth.createSceneManager();
    unsigned long now = 0;
    new CGlobalTimer([&now] { return now; }, [] {});
    earth.createScene();
    earth.CreateLayers();
    Ogre::FrameEvent evt{};
    evt.timeSinceLastFrame = 0.04f;
    for (auto _ : state) {
      now += 40;
      earth.ApplyInputCommands(-1);
      int index = 0;
      for (const TWindowInfo& info : earth.Windows) {
        earth.ApplyInputCommands(index);
        if (earth.SetCurrentWindow(info.Handle) && index == 0) earth.frameStarted(evt);
        ++index;
      }
    }
    benchmark::DoNotOptimize(earth.Context().sceneTime);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_EmptySceneRootFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
