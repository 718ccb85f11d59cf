// Runs the scene root on the built resource archive at a fixed simulated time (the March
// equinox of 2024 at 12:00 UT, the sun over the Gulf of Guinea) with the camera held at
// fixed places, and prints what the tests of the air over the limb and of the night side
// read from the pictures. Each pixel's line of sight is cast at the globe: a line that
// misses it passes the limb at some height (in globe radii), a line that meets it ends on
// the ground.
//   setup=<1 or 0>
//   view <name> sun=<sun height over the camera's ground point>
//   air <name> a0=<luma> a1= a2= a3= space=   the mean luma that the air's glow adds to
//       lines passing 0-0.01, 0.01-0.03, 0.03-0.06, 0.06-0.12 and 0.2-0.6 radii above the
//       limb (the picture against the same picture without the air's ring)
//   band <name> <part> a0=<luma> a1= a2= a3=   the same for the lines whose nearest point
//       to the ground lies where the sun stands high ("day": sun height over 0.3), near the
//       terminator ("dusk": -0.25 to 0) or under the horizon ("night": below -0.4)
//   ground <name> median=<luma> mean= p25= p90= lights=<fraction of warm bright pixels>
//   shutdown=1
// Views: "day-limb", "dusk-limb" and "night-limb" look level at the horizon from 0.25
// radii up over the equator, over the day side, some way into the night and deep in the
// night; "twilight-limb" looks north along the terminator; "day-ground" and
// "night-ground" look straight down from 0.4 radii (over the Sahara and over eastern
// China); "disc" sees the whole globe with the terminator across its middle.
// With a picture folder each view is written as "<view>.png".
// Usage: night_side_probe <resource folder> <width> <height> [<picture folder>]
#include "services/math/pi.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_start.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreImage.h>
#include <OgreLight.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr float kDegree = math::kRadiansPerDegreeF;

// The unit vector of a place on the globe: north is +Z, longitude 0 lies along -Y and
// longitude 90 east along +X.
Ogre::Vector3 Place(float latitude, float longitude) {
  const float lat = latitude * kDegree, lon = longitude * kDegree;
  return Ogre::Vector3(std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat));
}

float Luma(const uint8_t* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

struct TView {
  const char* Name;
  float Latitude, Longitude;  // the camera's ground point
  float Height;               // of the camera above the ground, in globe radii
  float Heading;              // degrees east of north; below -360: look straight down
};

struct TMeans {
  double Sum[8] = {};
  long Count[8] = {};
  void Add(int bin, float value) {
    Sum[bin] += value;
    ++Count[bin];
  }
  double Mean(int bin) const { return Count[bin] > 0 ? Sum[bin] / static_cast<double>(Count[bin]) : -999.0; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s folder width height [pictures]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const std::string pictures = argc > 4 ? argv[4] : "";

  TProbeProcess process(EquinoxTicks(12.0));
  ProbeEarth earth;
  if (!StartInWindow(earth, process.Windows(), folder, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height))) return 0;
  // The air and the ground alone: clouds would cover both.
  SetCloudLayers(earth, 0.0f);

  Ogre::SceneNode* eye = earth.SceneManager->getRootSceneNode()->createChildSceneNode();
  if (earth.Camera->getParentSceneNode() != nullptr) earth.Camera->detachFromParent();
  eye->attachObject(earth.Camera);
  earth.Camera->setAspectRatio(static_cast<float>(width) / static_cast<float>(height));
  earth.Camera->setNearClipDistance(100.0f);
  const float fovY = 45.0f * kDegree;
  earth.Camera->setFOVy(Ogre::Radian(fovY));
  const float radius = earth.Context().earthSphere.getRadius();
  Ogre::Light* sunLight = earth.SceneManager->hasLight("Sun") ? earth.SceneManager->getLight("Sun") : nullptr;
  Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;
  // The air's ring, drawn or left out through its visibility flags, which the atmosphere's
  // update leaves alone.
  Ogre::MovableObject* ring = earth.SceneManager->hasEntity("bb2_Atmosphere02")
                                  ? earth.SceneManager->getEntity("bb2_Atmosphere02")
                                  : nullptr;
  const uint32_t ringFlags = ring != nullptr ? ring->getVisibilityFlags() : 0;
  const auto render = [&] {
    for (int i = 0; i < 3; ++i) earth.RenderProbeFrame();
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    Ogre::PixelBox box(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, Ogre::PF_BYTE_RGBA,
                       rgba.data());
    window->copyContentsToMemory(box, box);
    return rgba;
  };

  const TView views[] = {
      {"day-limb", 0.0f, -40.0f, 0.25f, 90.0f},    {"dusk-limb", 0.0f, 60.0f, 0.25f, 90.0f},
      {"evening-limb", 0.0f, 105.0f, 0.25f, 90.0f}, {"night-limb", 0.0f, 140.0f, 0.25f, 90.0f},
      {"twilight-limb", 0.0f, 88.2f, 0.25f, 0.0f},
      {"day-ground", 22.0f, 8.0f, 0.4f, -400.0f},  {"night-ground", 32.0f, 118.0f, 0.4f, -400.0f},
      {"disc", 0.0f, 88.2f, 2.0f, -400.0f},        {"night-disc", 20.0f, 150.0f, 1.5f, -400.0f},
  };
  for (const TView& view : views) {
    // The camera: above its ground point, looking at the horizon in the heading's direction
    // (down by the horizon's dip) or straight down.
    const Ogre::Vector3 up = Place(view.Latitude, view.Longitude);
    const Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - up * up.z).normalisedCopy();
    const Ogre::Vector3 east = north.crossProduct(up).normalisedCopy();
    const float distance = (1.0f + view.Height) * radius;
    Ogre::Vector3 look = -up;
    Ogre::Vector3 top = north;
    if (view.Heading > -360.0f) {
      const Ogre::Vector3 level = north * std::cos(view.Heading * kDegree) + east * std::sin(view.Heading * kDegree);
      const float dip = std::acos(radius / distance);
      look = level * std::cos(dip) - up * std::sin(dip);
      top = up;
    }
    const Ogre::Vector3 z = -look;
    const Ogre::Vector3 x = top.crossProduct(z).normalisedCopy();
    const Ogre::Vector3 y = z.crossProduct(x);
    eye->setPosition(up * distance);
    eye->setOrientation(Ogre::Quaternion(x, y, z));

    std::vector<uint8_t> rgba = render();
    // The same without the air's ring: what the air adds is the difference.
    if (ring != nullptr) ring->setVisibilityFlags(0);
    const std::vector<uint8_t> bare = render();
    if (ring != nullptr) ring->setVisibilityFlags(ringFlags);
    if (!pictures.empty()) {
      for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
      Ogre::Image image;
      image.loadDynamicImage(const_cast<uint8_t*>(rgba.data()), static_cast<uint32_t>(width),
                             static_cast<uint32_t>(height), 1, Ogre::PF_BYTE_RGBA);
      image.save(pictures + "/" + view.Name + ".png");
    }

    const Ogre::Vector3 toSun =
        sunLight != nullptr ? -sunLight->getDerivedDirection().normalisedCopy() : Ogre::Vector3::UNIT_Y;
    std::printf("view %s sun=%.3f\n", view.Name, up.dotProduct(toSun));

    // Every pixel's line of sight from the camera.
    const Ogre::Vector3 origin = up * distance;
    const float tanY = std::tan(0.5f * fovY), tanX = tanY * static_cast<float>(width) / static_cast<float>(height);
    TMeans air, band[3];
    std::vector<float> ground;
    long lights = 0;
    for (int py = 0; py < height; ++py) {
      for (int px = 0; px < width; ++px) {
        const float sx = (2.0f * (px + 0.5f) / width - 1.0f) * tanX;
        const float sy = (1.0f - 2.0f * (py + 0.5f) / height) * tanY;
        const Ogre::Vector3 dir = (look + x * sx + y * sy).normalisedCopy();
        const size_t at = (static_cast<size_t>(py) * width + px) * 4;
        const uint8_t* p = &rgba[at];
        const float luma = Luma(p);
        const float added = luma - Luma(&bare[at]);
        const float along = -origin.dotProduct(dir);
        const Ogre::Vector3 closest = along > 0.0f ? origin + dir * along : origin;
        const float pass = closest.length();
        if (pass < radius) {
          ground.push_back(luma);
          if (luma > 50.0f && p[0] > p[2] + 20) ++lights;
          continue;
        }
        const float above = pass / radius - 1.0f;
        const int bin = above < 0.01f ? 0 : above < 0.03f ? 1 : above < 0.06f ? 2 : above < 0.12f ? 3
                        : above >= 0.2f && above < 0.6f ? 4 : -1;
        if (bin >= 0) air.Add(bin, added);
        if (bin >= 0 && bin < 4) {
          const float sun = closest.normalisedCopy().dotProduct(toSun);
          const int part = sun > 0.3f ? 0 : sun > -0.25f && sun < 0.0f ? 1 : sun < -0.4f ? 2 : -1;
          if (part >= 0) band[part].Add(bin, added);
        }
      }
    }
    std::printf("air %s a0=%.2f a1=%.2f a2=%.2f a3=%.2f space=%.2f\n", view.Name, air.Mean(0), air.Mean(1),
                air.Mean(2), air.Mean(3), air.Mean(4));
    const char* const parts[] = {"day", "dusk", "night"};
    for (int part = 0; part < 3; ++part) {
      if (band[part].Count[0] + band[part].Count[1] + band[part].Count[2] + band[part].Count[3] == 0) continue;
      std::printf("band %s %s a0=%.2f a1=%.2f a2=%.2f a3=%.2f\n", view.Name, parts[part], band[part].Mean(0),
                  band[part].Mean(1), band[part].Mean(2), band[part].Mean(3));
    }
    if (!ground.empty()) {
      std::sort(ground.begin(), ground.end());
      double sum = 0;
      for (const float v : ground) sum += v;
      const auto at = [&](double share) { return ground[static_cast<size_t>(share * (ground.size() - 1))]; };
      std::printf("ground %s median=%.2f mean=%.2f p25=%.2f p90=%.2f lights=%.4f\n", view.Name, at(0.5),
                  sum / static_cast<double>(ground.size()), at(0.25), at(0.9),
                  static_cast<double>(lights) / static_cast<double>(ground.size()));
    }
  }
  std::printf("shutdown=1\n");
  std::fflush(stdout);
  // The engine root lives until the process ends, as in the renderer's own tests.
  std::_Exit(0);
}
