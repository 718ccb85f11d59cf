// Runs the scene root on the built resource archive with the camera held still and the
// astronomical clock fixed, renders each view with the cloud stacks and without them, and
// prints what the clouds' look tests read from the pictures (luminance 0..255):
//   cap <north|south> level=<the mean brightness the clouds add on the rings of latitude
//       from 8 to 20 degrees short of their own edge> fall=<the largest fall of that ring
//       brightness over 2 degrees of latitude, poleward of there, as a share of level>
//       pole=<the mean the clouds add within 6 degrees of the pole>
//   slant band stripes=<the share of the brightness the clouds add along the columns of a
//       low, slanted view that lies in fine detail (periods under 8 pixels)> cover=<the
//       share of the view's pixels the clouds brighten by more than 12>
//   limb night rim=<the mean brightness the clouds add on a band 6 pixels wide over the
//       globe's night limb> inside=<the 90th percentile of what they add on the night side
//       of the disc away from the limb>
// Views: "north" and "south" (high above the pole in its summer), "band" (a low, slanted
// view over the clouds of the tropics at noon) and "night" (the night side of the globe
// from two and a half radii). With a picture folder each view is written as "<view>.png"
// and "<view>-clear.png".
// Usage: cloud_look_probe <resource folder> <width> <height> [<picture folder>]
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_picture.h"
#include "services/log/program_log.h"
#include "services/time/astronomical_time.h"
#include "tests/shell/x_test_windows.h"

#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// 2024-06-20 12:00 UTC in 100-ns ticks since 1970: the northern summer.
int64_t FixedNow() { return static_cast<int64_t>(1718884800) * 10000000; }

// Points the node's -Z along `direction` with its Y up as close to `up` as possible.
void Look(Ogre::SceneNode* node, const Ogre::Vector3& direction, const Ogre::Vector3& up) {
  const Ogre::Vector3 z = -direction.normalisedCopy();
  const Ogre::Vector3 x = up.crossProduct(z).normalisedCopy();
  node->setOrientation(Ogre::Quaternion(x, z.crossProduct(x), z));
}

Ogre::Vector3 Place(float latitude, float longitude) {
  const float lat = latitude * 0.017453292f, lon = longitude * 0.017453292f;
  return Ogre::Vector3(std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat));
}

float Percentile(std::vector<float> values, float fraction) {
  if (values.empty()) return 0.0f;
  const size_t k = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<float>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
  return values[k];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s folder width height [pictures]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const unsigned width = static_cast<unsigned>(std::atoi(argv[2]));
  const unsigned height = static_cast<unsigned>(std::atoi(argv[3]));
  const std::string pictures = argc > 4 ? argv[4] : "";

  SetAstronomicalTickSource(FixedNow);
  CreateProgramLog();
  x_test_windows::Windows windows;
  ProbeEarth earth;
  if (!StartInWindow(earth, windows, folder, 0, 0, width, height)) return 0;
  Ogre::SceneNode* eye = HoldProbeCamera(earth, width, height);
  const float radius = earth.Context().earthSphere.getRadius();
  Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;
  Ogre::Light* sunLight = earth.SceneManager->hasLight("Sun") ? earth.SceneManager->getLight("Sun") : nullptr;
  const auto toSun = [&] { return sunLight != nullptr ? -sunLight->getDerivedDirection() : -Ogre::Vector3::UNIT_Y; };

  // The ray under a pixel.
  auto rayUnder = [&](int x, int y, Ogre::Vector3& origin, Ogre::Vector3& dir) {
    const Ogre::Matrix4 inverse = (earth.Camera->getProjectionMatrix() * earth.Camera->getViewMatrix()).inverse();
    const Ogre::Vector3 nearPoint =
        inverse * Ogre::Vector3((2.0f * x + 1.0f) / width - 1.0f, 1.0f - (2.0f * y + 1.0f) / height, -1.0f);
    origin = eye->_getDerivedPosition();
    dir = (nearPoint - origin).normalisedCopy();
  };
  // The globe's point under a pixel (unit vector), or false where the ray misses it.
  auto groundUnder = [&](int x, int y, Ogre::Vector3& ground) {
    Ogre::Vector3 origin, dir;
    rayUnder(x, y, origin, dir);
    const float b = origin.dotProduct(dir);
    const float c = origin.squaredLength() - radius * radius;
    if (b * b - c < 0) return false;
    const float t = -b - std::sqrt(b * b - c);
    if (t < 0) return false;
    ground = (origin + dir * t).normalisedCopy();
    return true;
  };
  auto added = [](const TProbePicture& with, const TProbePicture& without, int x, int y) {
    return ProbeLuminance(with.At(x, y)) - ProbeLuminance(without.At(x, y));
  };

  struct TView {
    const char* Name;
    double OffsetDays;
    std::function<void()> Place;
    std::function<void(const TProbePicture&, const TProbePicture&)> Measure;
  };
  auto fromAbove = [&](const Ogre::Vector3& ground, float distance, const Ogre::Vector3& up) {
    return [&, ground, distance, up] {
      earth.Camera->setNearClipDistance(1000.0f);
      eye->setPosition(ground * distance);
      Look(eye, -ground, up);
    };
  };
  // The polar cap: the brightness the clouds add, ring by ring of one degree of latitude.
  // The cloud imagery ends short of the poles: `edge` is the latitude where it ends.
  auto capMeasure = [&](const char* name, float sign, float edge) {
    return [&, name, sign, edge](const TProbePicture& with, const TProbePicture& without) {
      std::vector<double> sum(91, 0.0);
      std::vector<int> count(91, 0);
      for (int y = 0; y < with.Height; ++y) {
        for (int x = 0; x < with.Width; ++x) {
          Ogre::Vector3 ground;
          if (!groundUnder(x, y, ground)) continue;
          const int latitude = static_cast<int>(std::asin(std::min(1.0f, ground.z * sign)) * 57.29578f);
          if (latitude < 0 || latitude > 90) continue;
          sum[latitude] += added(with, without, x, y);
          ++count[latitude];
        }
      }
      auto ring = [&](int latitude) { return count[latitude] > 0 ? sum[latitude] / count[latitude] : 0.0; };
      const int e = static_cast<int>(edge);
      double level = 0.0;
      for (int latitude = e - 20; latitude < e - 8; ++latitude) level += ring(latitude) / 12.0;
      double fall = 0.0;
      for (int latitude = e - 8; latitude + 2 <= 89; ++latitude) fall = std::max(fall, ring(latitude) - ring(latitude + 2));
      double pole = 0.0;
      int poleCount = 0;
      for (int latitude = 84; latitude <= 90; ++latitude) {
        pole += sum[latitude];
        poleCount += count[latitude];
      }
      std::printf("cap %s level=%.2f fall=%.3f pole=%.2f\n", name, level, level > 0.0 ? fall / level : -1.0,
                  poleCount ? pole / poleCount : -1.0);
      if (std::getenv("ORBIQUA_PROBE_RINGS") != nullptr) {
        for (int latitude = e - 20; latitude <= 89; ++latitude) std::printf("  ring %d %.2f\n", latitude, ring(latitude));
      }
    };
  };
  const TView views[] = {
      {"north", 0.0, fromAbove(Ogre::Vector3::UNIT_Z, 1.6f * radius, Ogre::Vector3::UNIT_Y),
       capMeasure("north", 1.0f, 81.0f)},
      {"south", 183.0, fromAbove(-Ogre::Vector3::UNIT_Z, 1.6f * radius, Ogre::Vector3::UNIT_Y),
       capMeasure("south", -1.0f, 73.0f)},
      // Noon over the clouds of the tropical Atlantic, 1200 units up, looking west at the
      // cloud band 20 degrees down from the horizon.
      {"band", 0.0,
       [&] {
         const Ogre::Vector3 up = Place(6.0f, -25.0f);
         const Ogre::Vector3 west = Ogre::Vector3::UNIT_Z.crossProduct(up).normalisedCopy() * -1.0f;
         earth.Camera->setNearClipDistance(20.0f);
         eye->setPosition(up * (radius + 3000.0f));
         Look(eye, (west * std::cos(0.65f) - up * std::sin(0.65f)).normalisedCopy(), up);
       },
       [&](const TProbePicture& with, const TProbePicture& without) {
         // Along each column, below the horizon: the clouds' brightness less its blur over 9
         // pixels is the fine detail.
         double fine = 0.0, coarse = 0.0;
         int covered = 0, counted = 0;
         std::vector<float> profile;
         for (int x = 0; x < with.Width; ++x) {
           profile.clear();
           for (int y = 0; y < with.Height; ++y) {
             Ogre::Vector3 ground;
             if (!groundUnder(x, y, ground)) continue;
             profile.push_back(added(with, without, x, y));
             ++counted;
             if (profile.back() > 12.0f) ++covered;
           }
           if (profile.size() < 32) continue;
           double mean = 0.0;
           for (float v : profile) mean += v;
           mean /= static_cast<double>(profile.size());
           for (size_t i = 4; i + 4 < profile.size(); ++i) {
             double blur = 0.0;
             for (size_t k = i - 4; k <= i + 4; ++k) blur += profile[k];
             blur /= 9.0;
             fine += (profile[i] - blur) * (profile[i] - blur);
             coarse += (profile[i] - mean) * (profile[i] - mean);
           }
         }
         std::printf("slant band stripes=%.4f cover=%.3f\n", coarse > 0.0 ? fine / coarse : -1.0,
                     counted ? static_cast<double>(covered) / counted : -1.0);
       }},
      // The antisolar point at 12:00 UT in June lies near 23 S 180 E.
      {"night", 0.0, fromAbove(Place(-23.0f, 180.0f), 2.5f * radius, Ogre::Vector3::UNIT_Z),
       [&](const TProbePicture& with, const TProbePicture& without) {
         // The distance of each pixel's ray from the globe's centre, in units of the
         // globe's radius: below 1 the ray meets the globe.
         const Ogre::Vector3 light = toSun();
         std::vector<float> rim, inside;
         for (int y = 0; y < with.Height; ++y) {
           for (int x = 0; x < with.Width; ++x) {
             Ogre::Vector3 origin, dir;
             rayUnder(x, y, origin, dir);
             const float b = origin.dotProduct(dir);
             const float miss = std::sqrt(std::max(0.0f, origin.squaredLength() - b * b)) / radius;
             // Pixels a little more than the top shell's height over the limb, out to
             // 1.03 radii, and in from it by as much.
             if (miss > 0.985f && miss < 1.03f) {
               rim.push_back(added(with, without, x, y));
             } else if (miss < 0.9f) {
               Ogre::Vector3 ground;
               if (groundUnder(x, y, ground) && ground.dotProduct(light) < -0.3f) inside.push_back(added(with, without, x, y));
             }
           }
         }
         double mean = 0.0;
         for (float v : rim) mean += v;
         std::printf("limb night rim=%.2f inside=%.2f\n", rim.empty() ? -1.0 : mean / static_cast<double>(rim.size()),
                     Percentile(inside, 0.9f));
       }},
  };
  for (const TView& view : views) {
    GetAstronomicalClock().offsetDays = view.OffsetDays;
    view.Place();
    SetCloudLayers(earth, 4.0f);
    for (int i = 0; i < 3; ++i) earth.RenderProbeFrame();
    const TProbePicture with = ReadProbePicture(window);
    SetCloudLayers(earth, 0.0f);
    for (int i = 0; i < 3; ++i) earth.RenderProbeFrame();
    const TProbePicture without = ReadProbePicture(window);
    if (!pictures.empty()) {
      SaveProbePicture(with, pictures + "/" + view.Name + ".png");
      SaveProbePicture(without, pictures + "/" + view.Name + "-clear.png");
    }
    view.Measure(with, without);
  }
  std::fflush(stdout);
  // The engine root lives until the process ends, as in the renderer's own tests.
  std::_Exit(0);
}
