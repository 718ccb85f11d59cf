// Starts the scene root as the renderer does, in one 1280 x 720 X window on the built
// resource archive, with the content layers loaded, and looks at the globe from a fixed
// eye that sees the day side, the terminator and the night side. It casts the ray of
// every pixel at the globe, sorts the pixels that hit it by the sun's height there, and
// prints what the tests check:
//   layers=<name>,... loaded=<names of the loaded layers>
//   globe=<pixels> day=<pixels> night=<pixels>
//   day_luma=<mean> day_saturation=<mean> day_dark=<fraction of day pixels under luma 40>
//   night_luma=<mean> night_lights=<fraction of night pixels that glow warm>
//   lit_side=<mean sun height of the brightest tenth of the globe's pixels>
//   frame_ms=<wall time per frame> cpu_ms=<processor time per frame>  (with a frame count)
//   shutdown=1
// and writes the picture to the given PNG. The scene runs on the probes' stepped timer
// (probe_start.h).
// Usage: globe_probe <resource folder> <picture.png> [<eye longitude from the sun, degrees>
//                    [<frames to time>]]
#include "scene/root/earth.h"
#include "scene/camera/atlas_controlled_camera.h"
#include "scene/layers/layer.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_start.h"

#include <OgreCamera.h>
#include <OgreImage.h>
#include <OgreLight.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The scene root with its camera held still at a chosen eye.
struct GlobeEarth : CEarth {
  void createScene() override {
    CEarth::createScene();
    if (m_Camera) m_Camera->DetachCamera();
    m_Camera.reset();
  }
  const std::vector<std::shared_ptr<Layer>>& Layers() const { return m_Layers; }
};

// One frame, a frame's step of the probes' timer after the last, past the fade-in.
void Frame(GlobeEarth& earth) {
  StepProbeClock(earth);
  earth.FadeInStart = earth.Time - 10.0f;
  earth.SetCurrentWindow(earth.Windows.front().Handle);
  earth.RenderWindowFrame(true);
}

float Luma(const Ogre::uint8* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s folder picture.png [eye angle]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string picture = argv[2];
  const float eyeAngle = argc > 3 ? static_cast<float>(std::atof(argv[3])) : 75.0f;
  const int timedFrames = argc > 4 ? std::atoi(argv[4]) : 0;
  const int width = 1280, height = 720;

  // 2024-03-20 12:00 UTC: the sun stands over latitude 0, longitude 0, so the picture does
  // not depend on when the probe runs.
  TProbeProcess process(EquinoxTicks(12.0));
  {
    GlobeEarth earth;
    if (!StartInWindow(earth, process.Windows(), folder, 0, 0, width, height)) return 0;
    // The surface alone: the cloud cover would hide its colours and its night lights.
    SetCloudLayers(earth, 0.0f);
    std::string names, loaded;
    for (const auto& layer : earth.Layers()) {
      names += (names.empty() ? "" : ",") + layer->GetName();
      if (layer->m_bLoaded) loaded += (loaded.empty() ? "" : ",") + layer->GetName();
    }
    std::printf("layers=%s loaded=%s\n", names.c_str(), loaded.c_str());

    // The eye: over the equator, eyeAngle degrees of longitude from the point under the
    // sun, at three globe radii, north up.
    const float radius = earth.Context().earthSphere.getRadius();
    Ogre::Light* sun = earth.SceneManager->hasLight("Sun") ? earth.SceneManager->getLight("Sun") : nullptr;
    Ogre::Vector3 toSun = sun ? -sun->getDerivedDirection() : Ogre::Vector3::UNIT_Y;
    toSun.normalise();
    Ogre::Vector3 flat(toSun.x, toSun.y, 0.0f);
    if (flat.squaredLength() < 1e-6f) flat = Ogre::Vector3::NEGATIVE_UNIT_Y;
    flat.normalise();
    const Ogre::Vector3 eyeDirection = Ogre::Quaternion(Ogre::Degree(eyeAngle), Ogre::Vector3::UNIT_Z) * flat;
    Ogre::SceneNode* eye = earth.SceneManager->getRootSceneNode()->createChildSceneNode(eyeDirection * radius * 3.0f);
    eye->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    if (earth.Camera->getParentSceneNode()) earth.Camera->detachFromParent();
    eye->attachObject(earth.Camera);
    earth.Camera->setNearClipDistance(radius * 0.5f);
    earth.Camera->setFarClipDistance(radius * 10.0f);
    earth.Camera->setFOVy(Ogre::Degree(45.0f));
    earth.Camera->setAspectRatio(static_cast<float>(width) / height);

    // Past the fade-in; a few frames so that every per-frame value is in place.
    for (int i = 0; i < 3; ++i) Frame(earth);
    Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;
    std::vector<Ogre::uint8> pixels(static_cast<std::size_t>(width) * height * 4);
    Ogre::PixelBox box(width, height, 1, Ogre::PF_BYTE_RGBA, pixels.data());
    window->copyContentsToMemory(box, box);
    // The window shows no alpha: the picture is opaque as the screen shows it.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    Ogre::Image shot;
    shot.loadDynamicImage(pixels.data(), width, height, 1, Ogre::PF_BYTE_RGBA);
    shot.save(picture);

    long globe = 0, day = 0, night = 0, dayDark = 0, nightLights = 0;
    double dayLuma = 0, daySaturation = 0, nightLuma = 0;
    std::vector<std::pair<float, float>> byLuma;  // (luma, sun height)
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Ogre::Ray ray = earth.Camera->getCameraToViewportRay((x + 0.5f) / width, (y + 0.5f) / height);
        const auto hit = ray.intersects(earth.Context().earthSphere);
        if (!hit.first) continue;
        const Ogre::Vector3 normal = ray.getPoint(hit.second).normalisedCopy();
        const float sunHeight = normal.dotProduct(toSun);
        const Ogre::uint8* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        const float luma = Luma(p);
        ++globe;
        byLuma.emplace_back(luma, sunHeight);
        if (sunHeight > 0.3f) {
          ++day;
          dayLuma += luma;
          const float hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
          daySaturation += hi > 0 ? (hi - lo) / hi : 0.0f;
          if (luma < 40.0f) ++dayDark;
        } else if (sunHeight < -0.3f) {
          ++night;
          nightLuma += luma;
          if (luma > 50.0f && p[0] > p[2] + 20) ++nightLights;
        }
      }
    }
    std::sort(byLuma.begin(), byLuma.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    double litSide = 0;
    const std::size_t tenth = std::max<std::size_t>(1, byLuma.size() / 10);
    for (std::size_t i = 0; i < tenth && i < byLuma.size(); ++i) litSide += byLuma[i].second;
    std::printf("globe=%ld day=%ld night=%ld\n", globe, day, night);
    std::printf("day_luma=%.1f day_saturation=%.3f day_dark=%.3f\n", day ? dayLuma / day : 0.0,
                day ? daySaturation / day : 0.0, day ? static_cast<double>(dayDark) / day : 0.0);
    std::printf("night_luma=%.1f night_lights=%.4f\n", night ? nightLuma / night : 0.0,
                night ? static_cast<double>(nightLights) / night : 0.0);
    std::printf("lit_side=%.3f\n", byLuma.empty() ? 0.0 : litSide / static_cast<double>(tenth));

    if (timedFrames > 0) {
      // Each frame as the renderer's loop draws it, the view turning slowly.
      const auto wallStart = std::chrono::steady_clock::now();
      const double cpuStart = ProbeCpuMs();
      for (int i = 0; i < timedFrames; ++i) {
        eye->setPosition(Ogre::Quaternion(Ogre::Degree(0.2f), Ogre::Vector3::UNIT_Z) * eye->getPosition());
        eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
        Frame(earth);
      }
      const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
      std::printf("frame_ms=%.2f cpu_ms=%.2f\n", wall / timedFrames, (ProbeCpuMs() - cpuStart) / timedFrames);
    }

    eye->detachObject(earth.Camera);
    earth.SceneManager->destroySceneNode(eye);
    earth.DeleteResources();
  }
  std::printf("shutdown=1\n");
  std::fflush(stdout);
  return 0;
}
