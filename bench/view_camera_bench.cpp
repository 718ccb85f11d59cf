// The automatic camera's share of a frame: the scale controller's update (with the values
// of the camera and one fog range registered), the camera's automatic flight and the fog,
// over a headless scene. Goal: well under 50 microseconds of CPU per frame.
#include "scene/camera/atlas_controlled_camera.h"
#include "services/context/context.h"
#include "sky/fog/fog_ranges.h"
#include "sky/scale/scale_controller.h"
#include "tests/support/view_scale_fixture.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

void BM_CameraFrame(benchmark::State& state) {
  test_support::ViewScaleEngine env("bench-camera");
  env.LoadFivePoints();
  for (const char* line : {"Camera.Atlas.WallpaperMode.MinDuration 3",
                           "Camera.Atlas.WallpaperMode.MaxDuration 5",
                           "Camera.Atlas.WallpaperMode.NumLevelsTillFadeMin 2",
                           "Camera.Atlas.WallpaperMode.NumLevelsTillFadeMax 4",
                           "Camera.Atlas.WallpaperMode.03.MaxRollAngle 20"}) {
    env.Load(line);
  }
  Ogre::SceneManager* scene = env.Engine.Root().createSceneManager();
  TContext context;
  ScaleController controller(&env.Tuning);
  controller.Init();
  context.tuning = &env.Tuning;
  context.scaleController = &controller;
  context.camera = scene->createCamera("DefaultCamera");
  context.sceneManager = scene;
  CFogRanges fog(&context);
  fog.Add("Default", LinearSceneFog(scene));
  std::unique_ptr<AtlasControlledCamera> camera =
      CreateFlyingCamera(&context, scene->getRootSceneNode(), context.camera, false);

  const float step = 1.0f / 60.0f;
  for (auto _ : state) {
    env.Advance(step);
    context.sceneTime += step;
    controller.Update();
    camera->Update();
    fog.Update();
  }
  state.counters["flight seconds"] = context.sceneTime;
}
BENCHMARK(BM_CameraFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
