// What the cloud shells cost on the screen: the scene root in one window with the camera held
// still and the astronomical clock fixed, each view counted group by group with GL pipeline
// statistics, then timed in frames with the clouds' render-queue group and without it, in
// turns. Prints for every view:
//   cost <view> clouds_fpp=<fragment-shader invocations of the clouds' render-queue group per
//       pixel> frame_fpp=<the whole frame's> frame_ms=<median wall time of a frame with the
//       clouds> clear_ms=<without them> clouds_ms=<the difference> clouds_cpu_ms=<the
//       difference of the medians of processor time over all threads (the rasteriser's too)>
//       clouds_vertices=<vertex-shader invocations of the clouds' group>
// The astronomical clock and the scene clock stand still (probe_start.h).
// Views: "low" (1500 units over Frankfurt at 10:00 UTC, tilted, the ground filling the
// view), "globe" (the whole sunlit globe from three radii), "limb" (the globe from two
// radii with the terminator and the night limb in view).
// With a picture folder each view is written as "<view>-cost.png".
// Usage: cloud_cost_probe <resource folder> <width> <height> <frames to time> [<picture folder>]
#include "services/math/pi.h"
#include "sky/clouds/layered_clouds.h"
#include "sky/scale/scale_controller.h"
#include "engine/diagnostics/pipeline_statistics.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_picture.h"
#include "tests/scene/tools/probe_start.h"

#include <OgreCamera.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

Ogre::Vector3 Place(float latitude, float longitude) {
  const float lat = latitude * math::kRadiansPerDegreeF, lon = longitude * math::kRadiansPerDegreeF;
  return Ogre::Vector3(std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s folder width height frames [pictures]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const unsigned width = static_cast<unsigned>(std::atoi(argv[2]));
  const unsigned height = static_cast<unsigned>(std::atoi(argv[3]));
  const int frames = std::max(1, std::atoi(argv[4]));
  const std::string pictures = argc > 5 ? argv[5] : "";

  TProbeProcess process(EquinoxTicks(10.0));
  ProbeEarth earth;
  if (!StartInWindow(earth, process.Windows(), folder, 0, 0, width, height)) return 0;
  Ogre::SceneNode* eye = HoldProbeCamera(earth, width, height);
  const float radius = earth.Context().earthSphere.getRadius();
  Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;
  // The scene clock stands still: every run, and every build, shows the same pictures.
  const THeldTimer held;
  auto frame = [&] { earth.RenderProbeFrame(); };
  auto scale = [&](float value) {
    if (ScaleController* controller = earth.Context().scaleController) {
      controller->SetLevelMode(false);
      controller->SetScale(value);
    }
  };
  // From `distance` units over the place, looking at the globe's centre, north up.
  auto overhead = [&](float latitude, float longitude, float distance) {
    return [&, latitude, longitude, distance] {
      scale(1.0f);
      const Ogre::Vector3 up = Place(latitude, longitude);
      earth.Camera->setNearClipDistance(1000.0f);
      earth.Camera->setFarClipDistance(radius * 6.0f);
      eye->setPosition(up * distance);
      eye->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
      eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    };
  };

  struct TView {
    const char* Name;
    double Hour;
    std::function<void()> Place;
  };
  const TView views[] = {
      // As the wonders' frame bench: low over a busy place, from the south, tilted.
      {"low", 10.0,
       [&] {
         const float altitude = 1500.0f;
         scale(std::min(altitude / 20000.0f, 1.0f));
         const Ogre::Vector3 up = Place(50.03f, 8.57f);
         const Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - up * up.z).normalisedCopy();
         const Ogre::Vector3 target = up * radius;
         eye->setPosition(target + up * altitude - north * altitude * 0.9f);
         eye->setFixedYawAxis(true, up);
         eye->lookAt(target, Ogre::Node::TS_WORLD);
         earth.Camera->setNearClipDistance(std::max(altitude * 0.05f, 1.0f));
         earth.Camera->setFarClipDistance(radius * 4.0f);
       }},
      // The sun stands over 30 degrees east at 10:00 UTC.
      {"globe", 10.0, overhead(10.0f, 30.0f, 3.0f * radius)},
      // The evening terminator at 10:00 UTC runs near 120 degrees east.
      {"limb", 10.0, overhead(0.0f, 90.0f, 2.0f * radius)},
  };
  const double pixels = static_cast<double>(width) * height;
  ShowClouds(earth, true);
  for (const TView& view : views) {
    ProbeSkyTicks() = EquinoxTicks(view.Hour);
    view.Place();
    for (int i = 0; i < 3; ++i) frame();
    if (!pictures.empty()) SaveProbePicture(ReadProbePicture(window), pictures + "/" + view.Name + "-cost.png");
    // The counts wait for each group to finish: they come before the timed frames.
    PipelineStatistics statistics;
    CountFrames(earth.SceneManager, statistics, frame);
    const PipelineStatistics::TCounts clouds = statistics.Groups[CLayeredClouds::kRenderQueue];
    const PipelineStatistics::TCounts total = statistics.Total();
    // Frames with the clouds' render-queue group and without it, taken in turns so that the
    // load of the machine falls on both alike: the medians of each.
    std::vector<double> wall[2], cpu[2];
    for (int i = 0; i < 2 * frames; ++i) {
      const int without = i & 1;
      if (without) {
        earth.SceneManager->addSpecialCaseRenderQueue(CLayeredClouds::kRenderQueue);
      } else {
        earth.SceneManager->clearSpecialCaseRenderQueues();
      }
      earth.SceneManager->setSpecialCaseRenderQueueMode(Ogre::SceneManager::SCRQM_EXCLUDE);
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = ProbeCpuMs();
      frame();
      wall[without].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      cpu[without].push_back(ProbeCpuMs() - cpuStart);
    }
    earth.SceneManager->clearSpecialCaseRenderQueues();
    std::printf(
        "cost %s clouds_fpp=%.3f frame_fpp=%.3f frame_ms=%.2f clear_ms=%.2f clouds_ms=%.2f clouds_cpu_ms=%.2f "
        "clouds_vertices=%llu\n",
        view.Name, static_cast<double>(clouds.Fragments) / pixels, static_cast<double>(total.Fragments) / pixels,
        Median(wall[0]), Median(wall[1]), Median(wall[0]) - Median(wall[1]), Median(cpu[0]) - Median(cpu[1]),
        static_cast<unsigned long long>(clouds.Vertices));
    std::fflush(stdout);
  }
  // The engine root lives until the process ends, as in the renderer's own tests.
  std::_Exit(0);
}
