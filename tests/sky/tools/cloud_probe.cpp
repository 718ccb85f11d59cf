// Runs the scene root on the built resource archive with the camera held still and the
// astronomical clock fixed, renders each view with the cloud stacks and without them, and
// prints what the clouds' display tests read from the pictures (luminance 0..255):
//   setup=<1 or 0>
//   pole <view> added=<mean |difference| the clouds make near the pole> around=<the same
//       on a ring 12 to 20 degrees from the pole> spot=<how far the pole's own spot stands
//       out from the ground around it without clouds>
//   underside <view> luma=<mean luminance with clouds> clear=<without> r=<r> g=<g> b=<b>
//       (the mean colour the clouds add to the sky seen from the ground)
//   bands <view> day=<a> dusk=<b> edge=<c> night=<d>   the brightness the thickest clouds
//       add (90th percentile of the difference) where the ground's sun height is above
//       0.3, from -0.03 to 0.03, from -0.2 to -0.08 and below -0.3
//   glint pacific darker=<fraction of the globe's pixels the clouds darken by more than 12>
// Views: "north" and "south" (high above the pole in its summer), "ground" (just above the
// ground at local midnight, looking up at 45 degrees), "terminator" (the camera over the
// line where day and night meet) and "glint" (the sun's glint on the western Pacific).
// With a picture folder each view is written as "<view>.png" and "<view>-clear.png".
// Usage: cloud_probe <resource folder> <width> <height> [<picture folder>]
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
  auto frame = [&] { earth.RenderProbeFrame(); };
  auto setClouds = [&](bool shown) { ShowClouds(earth, shown); };
  Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;
  Ogre::Light* sunLight = earth.SceneManager->hasLight("Sun") ? earth.SceneManager->getLight("Sun") : nullptr;
  const auto toSun = [&] { return sunLight != nullptr ? -sunLight->getDerivedDirection() : -Ogre::Vector3::UNIT_Y; };

  // The globe's point under a pixel (unit vector), or false where the ray misses it.
  auto groundUnder = [&](int x, int y, Ogre::Vector3& ground) {
    const Ogre::Matrix4 inverse = (earth.Camera->getProjectionMatrix() * earth.Camera->getViewMatrix()).inverse();
    const Ogre::Vector3 nearPoint = inverse * Ogre::Vector3((2.0f * x + 1.0f) / width - 1.0f, 1.0f - (2.0f * y + 1.0f) / height, -1.0f);
    const Ogre::Vector3 origin = eye->_getDerivedPosition();
    const Ogre::Vector3 dir = (nearPoint - origin).normalisedCopy();
    const float b = origin.dotProduct(dir);
    const float c = origin.squaredLength() - radius * radius;
    if (b * b - c < 0) return false;
    const float t = -b - std::sqrt(b * b - c);
    if (t < 0) return false;
    ground = (origin + dir * t).normalisedCopy();
    return true;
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
  // Near the pole: what the clouds add within 6 degrees of it and on a ring 12 to 20
  // degrees out (where the cloud map has clouds), and in the picture without clouds how far
  // the pole's own spot (within 2 degrees) stands out from the ground 3 to 6 degrees out.
  auto poleMeasure = [&](const char* name, float sign) {
    return [&, name, sign](const TProbePicture& with, const TProbePicture& without) {
      double added[2] = {0, 0}, clear[2] = {0, 0};
      int counted[2] = {0, 0}, clearCounted[2] = {0, 0};
      for (int y = 0; y < with.Height; ++y) {
        for (int x = 0; x < with.Width; ++x) {
          Ogre::Vector3 ground;
          if (!groundUnder(x, y, ground)) continue;
          const float fromPole = std::acos(std::min(1.0f, ground.z * sign)) * math::kDegreesPerRadianF;
          const int k = fromPole < 6.0f ? 0 : (fromPole > 12.0f && fromPole < 20.0f) ? 1 : -1;
          if (k >= 0) {
            added[k] += std::fabs(ProbeLuminance(with.At(x, y)) - ProbeLuminance(without.At(x, y)));
            ++counted[k];
          }
          const int j = fromPole < 2.0f ? 0 : (fromPole > 3.0f && fromPole < 6.0f) ? 1 : -1;
          if (j >= 0) {
            clear[j] += ProbeLuminance(without.At(x, y));
            ++clearCounted[j];
          }
        }
      }
      const double spot = clearCounted[0] && clearCounted[1] ? clear[0] / clearCounted[0] - clear[1] / clearCounted[1] : -999.0;
      std::printf("pole %s added=%.2f around=%.2f spot=%.2f\n", name, counted[0] ? added[0] / counted[0] : -1.0,
                  counted[1] ? added[1] / counted[1] : -1.0, std::fabs(spot));
    };
  };
  const TView views[] = {
      {"north", 0.0, fromAbove(Ogre::Vector3::UNIT_Z, 1.6f * radius, Ogre::Vector3::UNIT_Y),
       poleMeasure("north", 1.0f)},
      {"south", 183.0, fromAbove(-Ogre::Vector3::UNIT_Z, 1.6f * radius, Ogre::Vector3::UNIT_Y),
       poleMeasure("south", -1.0f)},
      // Local midnight: at 12:00 UT the antisolar point lies near 180 degrees.
      {"ground", 0.0,
       [&] {
         const Ogre::Vector3 up = Place(10.0f, 180.0f);
         const Ogre::Vector3 north = Ogre::Vector3::UNIT_Z - up * up.z;
         earth.Camera->setNearClipDistance(5.0f);
         eye->setPosition(up * (radius + 60.0f));
         Look(eye, (up + north.normalisedCopy()).normalisedCopy(), up);
       },
       [&](const TProbePicture& with, const TProbePicture& without) {
         double mean[3] = {0, 0, 0}, luma = 0, clear = 0;
         const int n = with.Width * with.Height;
         for (int y = 0; y < with.Height; ++y) {
           for (int x = 0; x < with.Width; ++x) {
             for (int k = 0; k < 3; ++k) mean[k] += with.At(x, y)[k] - without.At(x, y)[k];
             luma += ProbeLuminance(with.At(x, y));
             clear += ProbeLuminance(without.At(x, y));
           }
         }
         std::printf("underside ground luma=%.2f clear=%.2f r=%.2f g=%.2f b=%.2f\n", luma / n, clear / n, mean[0] / n,
                     mean[1] / n, mean[2] / n);
       }},
      // The morning terminator at 12:00 UT (June) runs near 90 degrees west at the equator.
      {"terminator", 0.0, fromAbove(Place(0.0f, -90.0f), 2.2f * radius, Ogre::Vector3::UNIT_Z),
       [&](const TProbePicture& with, const TProbePicture& without) {
         std::vector<float> bands[4];
         const Ogre::Vector3 light = toSun();
         for (int y = 0; y < with.Height; y += 2) {
           for (int x = 0; x < with.Width; x += 2) {
             Ogre::Vector3 ground;
             if (!groundUnder(x, y, ground)) continue;
             // Away from the limb, where the haze of the air lies over everything.
             if (ground.dotProduct(eye->_getDerivedPosition().normalisedCopy()) < 0.5f) continue;
             const float sun = ground.dotProduct(light);
             const int k = sun > 0.3f ? 0 : std::fabs(sun) < 0.03f ? 1 : (sun > -0.2f && sun < -0.08f) ? 2 : sun < -0.3f ? 3 : -1;
             if (k >= 0) bands[k].push_back(ProbeLuminance(with.At(x, y)) - ProbeLuminance(without.At(x, y)));
           }
         }
         std::printf("bands terminator day=%.2f dusk=%.2f edge=%.2f night=%.2f\n", Percentile(bands[0], 0.9f),
                     Percentile(bands[1], 0.9f), Percentile(bands[2], 0.9f), Percentile(bands[3], 0.9f));
       }},
      // 02:00 UT in June: the sun stands over the western Pacific.
      {"glint", -10.0 / 24.0, fromAbove(Place(20.0f, 150.0f), 1.5f * radius, Ogre::Vector3::UNIT_Z),
       [&](const TProbePicture& with, const TProbePicture& without) {
         // Clouds in front of the sunlit sea brighten it or hide its glint under white; a
         // patch they darken well below the open sea is cloud from the globe's far side.
         int darker = 0, counted = 0;
         for (int y = 0; y < with.Height; ++y) {
           for (int x = 0; x < with.Width; ++x) {
             Ogre::Vector3 ground;
             if (!groundUnder(x, y, ground)) continue;
             ++counted;
             if (ProbeLuminance(with.At(x, y)) < ProbeLuminance(without.At(x, y)) - 12.0f) ++darker;
           }
         }
         std::printf("glint pacific darker=%.4f\n", counted ? static_cast<double>(darker) / counted : -1.0);
       }},
  };
  for (const TView& view : views) {
    GetAstronomicalClock().offsetDays = view.OffsetDays;
    view.Place();
    setClouds(true);
    for (int i = 0; i < 3; ++i) frame();
    const TProbePicture with = ReadProbePicture(window);
    setClouds(false);
    for (int i = 0; i < 3; ++i) frame();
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
