// Runs the scene root on the built resource archive with the camera held still and the
// astronomical clock fixed, renders each view with the cloud stacks and without them, and
// prints what the clouds' look tests read from the pictures (luminance 0..255):
//   cap <north|south> tail=<down the meridians, the mean stretch in degrees of latitude from
//       the last point near the imagery's edge where the clouds brighten the picture by more
//       than 12 to the first beyond it where they add less than 2> meridians=<how many
//       meridians have such an end> pole=<the mean the clouds add within 6 degrees of the
//       pole>
//   slant band steps=<down the columns of a low view, from just below the horizon over 64
//       pixels: the power of the brightness the clouds add at periods of 2.5 to 6.5 pixels
//       against that at 8 to 32> cover=<the share of those pixels the clouds brighten by
//       more than 8>
//   limb night rim=<the 95th percentile of the brightness the clouds add (its median over
//       5 x 5 pixels) on the band of sky over the globe's limb where it lies in the night,
//       out to the top shell and beyond> edge=<the same on the night ground within the globe's outermost 5 percent>
//       inside=<the 90th percentile of what they add on the night ground of the disc away
//       from the limb>
// Views: "north" and "south" (high above the pole in its summer), "band" (a low, slanted
// view over the clouds of the tropics by day) and "night" (the night limb from a low
// orbit). With a picture folder each view is written as "<view>.png" and "<view>-clear.png".
// Usage: cloud_look_probe <resource folder> <width> <height> [<picture folder>]
#include "services/math/pi.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_start.h"
#include "tests/scene/tools/probe_picture.h"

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

// Points the node's -Z along `direction` with its Y up as close to `up` as possible.
void Look(Ogre::SceneNode* node, const Ogre::Vector3& direction, const Ogre::Vector3& up) {
  const Ogre::Vector3 z = -direction.normalisedCopy();
  const Ogre::Vector3 x = up.crossProduct(z).normalisedCopy();
  node->setOrientation(Ogre::Quaternion(x, z.crossProduct(x), z));
}

Ogre::Vector3 Place(float latitude, float longitude) {
  const float lat = latitude * math::kRadiansPerDegreeF, lon = longitude * math::kRadiansPerDegreeF;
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

  // 2024-06-20 12:00 UTC: the northern summer.
  TProbeProcess process(int64_t{1718884800} * 10000000);
  ProbeEarth earth;
  if (!StartInWindow(earth, process.Windows(), folder, 0, 0, width, height)) return 0;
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
  // The median of what the clouds add over the 5 x 5 pixels round one: over the sky the
  // stars twinkle from one frame to the next, a pixel or two at a time.
  auto settled = [&](const TProbePicture& with, const TProbePicture& without, int x, int y) {
    std::vector<float> window;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int u = std::clamp(x + dx, 0, with.Width - 1), v = std::clamp(y + dy, 0, with.Height - 1);
        window.push_back(added(with, without, u, v));
      }
    }
    return Percentile(window, 0.5f);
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
  // The pixel showing the globe's point at `latitude`, `longitude` (degrees), or false where
  // it lies outside the view or on the globe's far side.
  auto pixelOf = [&](float latitude, float longitude, int& x, int& y) {
    const Ogre::Vector3 point = Place(latitude, longitude) * radius;
    if ((eye->_getDerivedPosition() - point).dotProduct(point) <= 0.0f) return false;
    const Ogre::Vector3 ndc = earth.Camera->getProjectionMatrix() * (earth.Camera->getViewMatrix() * point);
    x = static_cast<int>(std::floor((ndc.x * 0.5f + 0.5f) * width));
    y = static_cast<int>(std::floor((0.5f - ndc.y * 0.5f) * height));
    return x >= 0 && y >= 0 && x < static_cast<int>(width) && y < static_cast<int>(height);
  };
  // The polar cap, where the cover ends near `edge` degrees of latitude. Down each
  // meridian (one a degree of longitude) the clouds' last stretch towards the pole: from the
  // last point they brighten by more than 12 to the first beyond it where they add less
  // than 2, in degrees of latitude (a quarter degree apart). Cut off on a line the cover
  // ends within a step; faded out it takes degrees.
  auto capMeasure = [&](const char* name, float sign, float edge) {
    return [&, name, sign, edge](const TProbePicture& with, const TProbePicture& without) {
      double tails = 0.0;
      int meridians = 0;
      for (int longitude = -180; longitude < 180; ++longitude) {
        float last = -1.0f, clear = -1.0f;
        for (float latitude = edge - 8.0f; latitude <= 89.75f; latitude += 0.25f) {
          int x = 0, y = 0;
          if (!pixelOf(sign * latitude, static_cast<float>(longitude), x, y)) {
            last = clear = -1.0f;
            break;
          }
          const float value = added(with, without, x, y);
          if (value > 12.0f) {
            last = latitude;
            clear = -1.0f;
          } else if (last >= 0.0f && clear < 0.0f && value < 2.0f) {
            clear = latitude;
          }
        }
        // Only the ends near the imagery's edge count: a meridian clear there ends earlier.
        if (last < edge - 4.0f || clear < 0.0f) continue;
        tails += clear - last;
        ++meridians;
      }
      double pole = 0.0;
      int poleCount = 0;
      for (int y = 0; y < with.Height; ++y) {
        for (int x = 0; x < with.Width; ++x) {
          Ogre::Vector3 ground;
          if (!groundUnder(x, y, ground) || ground.z * sign < std::cos(6.0f * math::kRadiansPerDegreeF)) continue;
          pole += added(with, without, x, y);
          ++poleCount;
        }
      }
      std::printf("cap %s tail=%.2f meridians=%d pole=%.2f\n", name, meridians ? tails / meridians : -1.0, meridians,
                  poleCount ? pole / poleCount : -1.0);
    };
  };
  // The limb where the ground beneath it lies in the night (the sun more than 2 degrees
  // below its horizon): what the clouds add on the band of sky from the globe's edge out
  // past the top shell's, and on the night ground of the disc away from the limb.
  auto limbMeasure = [&](const char* name) {
    return [&, name](const TProbePicture& with, const TProbePicture& without) {
      const Ogre::Vector3 light = toSun();
      std::vector<float> rim, edge, inside;
      for (int y = 0; y < with.Height; ++y) {
        for (int x = 0; x < with.Width; ++x) {
          Ogre::Vector3 origin, dir;
          rayUnder(x, y, origin, dir);
          // The point of the ray nearest the globe's centre, and its distance from it in
          // globe radii: below 1 the ray meets the globe.
          const Ogre::Vector3 nearest = origin - dir * origin.dotProduct(dir);
          const float miss = nearest.length() / radius;
          Ogre::Vector3 ground;
          if (miss > 1.0f && miss < 1.03f) {
            if (nearest.normalisedCopy().dotProduct(light) < -0.035f) rim.push_back(settled(with, without, x, y));
          } else if (groundUnder(x, y, ground) && ground.dotProduct(light) < -0.035f) {
            if (miss > 0.95f) edge.push_back(added(with, without, x, y));
            if (miss < 0.9f && ground.dotProduct(light) < -0.2f) inside.push_back(added(with, without, x, y));
          }
        }
      }
      std::printf("limb %s rim=%.2f edge=%.2f inside=%.2f\n", name, Percentile(rim, 0.95f), Percentile(edge, 0.95f),
                  Percentile(inside, 0.9f));
    };
  };
  const TView views[] = {
      {"north", 0.0, fromAbove(Ogre::Vector3::UNIT_Z, 1.6f * radius, Ogre::Vector3::UNIT_Y),
       capMeasure("north", 1.0f, 80.0f)},
      {"south", 183.0, fromAbove(-Ogre::Vector3::UNIT_Z, 1.6f * radius, Ogre::Vector3::UNIT_Y),
       capMeasure("south", -1.0f, 70.0f)},
      // Early afternoon over the clouds of the tropical Atlantic, 3000 units up, looking
      // west over them to the horizon, 37 degrees down.
      {"band", 0.0,
       [&] {
         const Ogre::Vector3 up = Place(6.0f, -25.0f);
         const Ogre::Vector3 west = Ogre::Vector3::UNIT_Z.crossProduct(up).normalisedCopy() * -1.0f;
         earth.Camera->setNearClipDistance(20.0f);
         eye->setPosition(up * (radius + 3000.0f));
         Look(eye, (west * std::cos(0.65f) - up * std::sin(0.65f)).normalisedCopy(), up);
       },
       [&](const TProbePicture& with, const TProbePicture& without) {
         // Down each column, from just below the horizon: the brightness the clouds add
         // over 64 pixels, and its spectrum (Hann window). A stack of sheets repeats every
         // edge a few pixels further down: its share of fine detail (periods of 2.5 to 6.5
         // pixels) against the clouds' own shapes (8 to 32 pixels) stands out.
         constexpr int kLength = 64;
         std::vector<double> power(kLength / 2 + 1, 0.0);
         std::vector<double> segment(kLength);
         int columns = 0, cloudy = 0;
         for (int x = 0; x < with.Width; x += 2) {
           int top = -1;
           for (int y = 0; y < with.Height && top < 0; ++y) {
             Ogre::Vector3 ground;
             if (groundUnder(x, y, ground)) top = y + 4;
           }
           if (top < 0 || top + kLength > with.Height) continue;
           double mean = 0.0;
           for (int n = 0; n < kLength; ++n) {
             segment[n] = added(with, without, x, top + n);
             mean += segment[n] / kLength;
             if (segment[n] > 8.0) ++cloudy;
           }
           for (int n = 0; n < kLength; ++n) {
             segment[n] = (segment[n] - mean) * (0.5 - 0.5 * std::cos(6.2831853 * n / (kLength - 1)));
           }
           for (int k = 1; k <= kLength / 2; ++k) {
             double re = 0.0, im = 0.0;
             for (int n = 0; n < kLength; ++n) {
               re += segment[n] * std::cos(6.2831853 * k * n / kLength);
               im += segment[n] * std::sin(6.2831853 * k * n / kLength);
             }
             power[k] += re * re + im * im;
           }
           ++columns;
         }
         double fine = 0.0, coarse = 0.0;
         for (int k = 1; k <= kLength / 2; ++k) {
           const double period = static_cast<double>(kLength) / k;
           if (period >= 2.5 && period <= 6.5) fine += power[k];
           if (period >= 8.0 && period <= 32.0) coarse += power[k];
         }
         std::printf("slant band steps=%.4f cover=%.3f\n", coarse > 0.0 ? fine / coarse : -1.0,
                     columns ? static_cast<double>(cloudy) / (columns * kLength) : -1.0);
       }},
      // The night limb from a low orbit: over the midnight side (the antisolar point lies
      // near 23 S 180 E at 12:00 UT in June), looking north to the limb.
      {"night", 0.0,
       [&] {
         const Ogre::Vector3 up = Place(-10.0f, 180.0f);
         const Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - up * up.z).normalisedCopy();
         earth.Camera->setNearClipDistance(100.0f);
         eye->setPosition(up * 1.3f * radius);
         Look(eye, (north * std::cos(0.69f) - up * std::sin(0.69f)).normalisedCopy(), up);
       },
       limbMeasure("night")},
  };
  for (const TView& view : views) {
    GetAstronomicalClock().offsetDays = view.OffsetDays;
    view.Place();
    ShowClouds(earth, true);
    for (int i = 0; i < 3; ++i) earth.RenderProbeFrame();
    const TProbePicture with = ReadProbePicture(window);
    ShowClouds(earth, false);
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
