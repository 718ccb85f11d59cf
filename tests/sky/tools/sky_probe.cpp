// Runs the scene root on the built resource archive with the camera held still over the
// globe and the astronomical clock fixed, and prints what the sky's tests and the bench
// read from the pictures:
//   setup=<1 or 0>
//   globe <view> radius=<pixels of the globe's disc>
//   highlight <view> count=<n> x=<x> y=<y>     (white pixels on the water: the sun's glint)
//   rim <view> r=<r> g=<g> b=<b> space r=<r> g=<g> b=<b>   (mean colour just outside the
//       disc on the lit side, and of the space beyond it)
//   clouds <view> day=<added brightness> night=<added brightness>
//   frame <variant> period_ms=<ms> cpu_ms=<ms>   (with "bench N": mean of N frames)
//   sun <variant> visibility=<fraction>            (with "sunbench N")
// Views: "noon" (12:00 UT at the March equinox, the camera over 30 degrees west),
// "later" (the same an hour later) and "terminator" (the camera over 90 degrees west,
// where day and night meet in the middle of the disc). With a picture folder each view is
// written as "<view>.png" (and "<view>-noclouds.png").
// "bench N" times the globe alone ("globe") and the full scene ("sky") from the noon view;
// "sunbench N" times the full scene seen from over 120 degrees east with the sun and the
// globe both in view, the sun's visibility test run ("sun") and left out ("sun-untested":
// the sun counts as wholly visible), and with a picture path writes the view there.
// Usage: sky_probe <resource folder> <width> <height>
//            [<picture folder> | bench <frames> | sunbench <frames> [<picture>]]
#include "services/math/pi.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_start.h"
#include "tests/scene/tools/probe_picture.h"
#include "sky/sun/sun.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMovableObject.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s folder width height [pictures | bench frames]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const unsigned width = static_cast<unsigned>(std::atoi(argv[2]));
  const unsigned height = static_cast<unsigned>(std::atoi(argv[3]));
  const bool bench = argc > 5 && std::string(argv[4]) == "bench";
  const bool sunBench = argc > 5 && std::string(argv[4]) == "sunbench";
  const int benchFrames = bench || sunBench ? std::atoi(argv[5]) : 0;
  const std::string pictures = !bench && !sunBench && argc > 4 ? argv[4] : "";

  TProbeProcess process(EquinoxTicks(12.0));
  ProbeEarth earth;
  if (!StartInWindow(earth, process.Windows(), folder, 0, 0, width, height)) return 0;
  Ogre::SceneNode* eye = HoldProbeCamera(earth, width, height);
  const float radius = earth.Context().earthSphere.getRadius();
  const float distance = 3.0f * radius;
  eye->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
  auto place = [&](float longitude) {
    const float lon = longitude * math::kRadiansPerDegreeF;
    eye->setPosition(Ogre::Vector3(std::sin(lon), -std::cos(lon), 0.0f) * distance);
    eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  };
  auto frame = [&] { earth.RenderProbeFrame(); };
  auto setClouds = [&](bool shown) { ShowClouds(earth, shown); };
  Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;
  // The globe's disc: the camera's half angle of view against the globe's.
  const float focal = 0.5f * static_cast<float>(height) / std::tan(0.5f * 45.0f * math::kRadiansPerDegreeF);
  const float disc = focal * std::tan(std::asin(radius / distance));
  const float cx = 0.5f * static_cast<float>(width), cy = 0.5f * static_cast<float>(height);

  // The mean frame period and processor time of `frames` frames after three to settle.
  auto timeFrames = [&](const char* name) {
    for (int i = 0; i < 3; ++i) frame();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProbeCpuMs();
    for (int i = 0; i < benchFrames; ++i) frame();
    const double period = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpuMs = ProbeCpuMs() - cpu;
    std::printf("frame %s period_ms=%.2f cpu_ms=%.2f\n", name, period / benchFrames, cpuMs / benchFrames);
  };

  if (sunBench) {
    CSun* sun = earth.Context().sun;
    if (sun == nullptr || sun->GetNode() == nullptr) {
      std::printf("sun=0\n");
      std::fflush(stdout);
      std::_Exit(0);
    }
    // From over 120 degrees east the sun stands 60 degrees beside the globe's centre: the
    // view looks between the two, the lit crescent on one side and the sun on the other.
    place(120.0f);
    const Ogre::Vector3 toGlobe = (-eye->getPosition()).normalisedCopy();
    const Ogre::Vector3 toSun = (sun->GetNode()->getPosition() - eye->getPosition()).normalisedCopy();
    eye->lookAt(eye->getPosition() + (toGlobe + toSun).normalisedCopy(), Ogre::Node::TS_WORLD);
    setClouds(true);
    for (int i = 0; i < 5; ++i) frame();
    if (argc > 6) SaveProbePicture(ReadProbePicture(window), argv[6]);
    Ogre::Entity* testEntity = sun->testEntity;
    for (const bool tested : {true, false}) {
      const char* name = tested ? "sun" : "sun-untested";
      // Without its test entity the sun counts as wholly visible and issues no queries.
      sun->testEntity = tested ? testEntity : nullptr;
      timeFrames(name);
      std::printf("sun %s visibility=%.3f\n", name, sun->GetTotalAlpha());
    }
    sun->testEntity = testEntity;
    std::fflush(stdout);
    std::_Exit(0);
  }

  if (bench) {
    place(-30.0f);
    for (int i = 0; i < 5; ++i) frame();
    const struct {
      const char* Name;
      bool Sky;
    } variants[] = {{"globe", false}, {"sky", true}};
    for (const auto& variant : variants) {
      setClouds(variant.Sky);
      if (Ogre::SceneNode* ring = earth.SceneManager->hasSceneNode("bb2_Atmosphere02_node")
                                      ? earth.SceneManager->getSceneNode("bb2_Atmosphere02_node")
                                      : nullptr) {
        // The atmosphere shows its node again every frame: the ring leaves the picture
        // through its visibility flags instead.
        ring->getAttachedObject(0)->setVisibilityFlags(variant.Sky ? Ogre::MovableObject::getDefaultVisibilityFlags() : 0);
      }
      if (earth.SceneManager->hasEntity("Ocean")) earth.SceneManager->getEntity("Ocean")->setVisible(variant.Sky);
      timeFrames(variant.Name);
    }
    std::fflush(stdout);
    std::_Exit(0);
  }

  std::printf("globe radius=%.1f\n", disc);
  Ogre::Light* sunLight = earth.SceneManager->hasLight("Sun") ? earth.SceneManager->getLight("Sun") : nullptr;
  std::printf("sun=%d\n", sunLight != nullptr ? 1 : 0);
  // Without the sun's light the probe measures as if it shone from the subsolar point of noon.
  const auto lightDirection = [&] {
    return sunLight != nullptr ? sunLight->getDerivedDirection() : Ogre::Vector3::UNIT_Y;
  };
  const struct {
    const char* Name;
    float Longitude;
    double OffsetDays;
  } views[] = {{"noon", -30.0f, 0.0}, {"later", -30.0f, 1.0 / 24.0}, {"terminator", -90.0f, 0.0}};
  for (const auto& view : views) {
    GetAstronomicalClock().offsetDays = view.OffsetDays;
    place(view.Longitude);
    setClouds(true);
    for (int i = 0; i < 3; ++i) frame();
    const TProbePicture with = ReadProbePicture(window);
    if (!pictures.empty()) SaveProbePicture(with, pictures + "/" + view.Name + ".png");
    setClouds(false);
    for (int i = 0; i < 3; ++i) frame();
    const TProbePicture without = ReadProbePicture(window);
    if (!pictures.empty()) SaveProbePicture(without, pictures + "/" + view.Name + "-noclouds.png");

    // The glint: near-white pixels inside the disc, without clouds.
    double sx = 0, sy = 0;
    int count = 0;
    for (int y = 0; y < without.Height; ++y) {
      for (int x = 0; x < without.Width; ++x) {
        const float dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy > 0.95f * disc * disc) continue;
        const uint8_t* p = without.At(x, y);
        if (std::min(p[0], std::min(p[1], p[2])) >= 235) {
          sx += x;
          sy += y;
          ++count;
        }
      }
    }
    std::printf("highlight %s count=%d x=%.1f y=%.1f\n", view.Name, count, count ? sx / count : -1.0,
                count ? sy / count : -1.0);

    // The rim on the lit side: the side of the disc towards the sun.
    const Ogre::Matrix3 rotation = earth.Camera->getViewMatrix().linear();
    const Ogre::Vector3 sunView = rotation * -lightDirection();
    Ogre::Vector2 side(sunView.x, -sunView.y);
    side = side.squaredLength() > 1e-6f ? side.normalisedCopy() : Ogre::Vector2(1.0f, 0.0f);
    auto ring = [&](const TProbePicture& picture, float from, float to, double* mean) {
      mean[0] = mean[1] = mean[2] = 0;
      int n = 0;
      for (int a = -20; a <= 20; ++a) {
        const float angle = std::atan2(side.y, side.x) + a * 0.02f;
        for (float r = from; r <= to; r += 0.5f) {
          const int x = static_cast<int>(cx + std::cos(angle) * r * disc);
          const int y = static_cast<int>(cy + std::sin(angle) * r * disc);
          if (x < 0 || y < 0 || x >= picture.Width || y >= picture.Height) continue;
          const uint8_t* p = picture.At(x, y);
          for (int k = 0; k < 3; ++k) mean[k] += p[k];
          ++n;
        }
      }
      for (int k = 0; k < 3 && n > 0; ++k) mean[k] /= n;
    };
    double rim[3], space[3];
    ring(without, 1.015f, 1.06f, rim);
    ring(without, 1.35f, 1.45f, space);
    std::printf("rim %s r=%.1f g=%.1f b=%.1f space r=%.1f g=%.1f b=%.1f\n", view.Name, rim[0], rim[1], rim[2],
                space[0], space[1], space[2]);

    // What the clouds add on the day and on the night side of the disc.
    const Ogre::Vector3 light = -lightDirection();
    double added[2] = {0, 0};
    int counted[2] = {0, 0};
    const Ogre::Matrix4 inverse = (earth.Camera->getProjectionMatrix() * earth.Camera->getViewMatrix()).inverse();
    for (int y = 0; y < with.Height; y += 2) {
      for (int x = 0; x < with.Width; x += 2) {
        const float dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy > 0.9f * disc * disc) continue;
        // The globe point under the pixel: the ray from the camera to the sphere.
        const Ogre::Vector3 nearPoint = inverse * Ogre::Vector3(2.0f * x / with.Width - 1.0f, 1.0f - 2.0f * y / with.Height, -1.0f);
        const Ogre::Vector3 origin = eye->_getDerivedPosition();
        const Ogre::Vector3 dir = (nearPoint - origin).normalisedCopy();
        const float b = origin.dotProduct(dir);
        const float c = origin.squaredLength() - radius * radius;
        if (b * b - c < 0) continue;
        const Ogre::Vector3 ground = (origin + dir * (-b - std::sqrt(b * b - c))).normalisedCopy();
        const float sun = ground.dotProduct(light);
        if (std::fabs(sun) < 0.25f) continue;
        const int k = sun > 0 ? 0 : 1;
        added[k] += ProbeLuminance(with.At(x, y)) - ProbeLuminance(without.At(x, y));
        ++counted[k];
      }
    }
    std::printf("clouds %s day=%.2f night=%.2f\n", view.Name, counted[0] ? added[0] / counted[0] : 0.0,
                counted[1] ? added[1] / counted[1] : 0.0);
  }
  std::fflush(stdout);
  // The engine root lives until the process ends, as in the renderer's own tests.
  std::_Exit(0);
}
