// Runs the scene root with its sun on the built resource archive in one X window, at a fixed
// simulated time, and prints what the sun's display tests check:
//   sun=<1 when the billboard was found>
//   light <x> <y> <z>                  the sun light's direction
//   sundir <x> <y> <z>                 the unit direction of the sun's node
//   <view> visibility <fraction> rays <shown>/<count>
//       views: "open" (the sun in open sky, off the centre of the view), "half" (the left half
//       of the sun disc covered by a plane), "behind" (the sun beyond the globe's sphere),
//       "away" (the camera turned away from the sun), "open-again" (the first view once more)
//   <view> sunpoint <x> <y>            the sun's point on the screen, pixels
//   <view> flare <i> <x> <y> <position> <drawn>  every flare's screen point, its place on the
//       line and whether its quad is drawn (1) or folded to a point (0)
//   globe=<1 when the scene has the globe>
//   terminator_turn <degrees>          with the globe, seen from above the north pole: the
//       turn of the light on the screen (counter-clockwise positive) from the fixed time to
//       an hour of simulated time later
//   coast <longitude|open> <distance> sun_pixels=<count> largest=<level> ice=<count> sea=<count>
//       with the globe, at 2024-12-21 00:00 UTC (Greenland in the polar night): the camera
//       `distance` units from the point of Greenland's east coast at 68 N and that longitude
//       (the points step across the coast line), looking through it at the sun; the pixels
//       within kCoastRadius of the sun's point that the sun brightens by more than
//       kCoastLevels in a channel (the picture with the sun against the one with it hidden),
//       the largest brightening, and within kSunDisc of the sun's point (the sun's own disc)
//       the pixels of the moonlit ice (mean level kIceLevel or more) and of the dark sea
//       (kSeaLevel or less) in the picture without the sun; "open" looks past the globe at
//       the sun in open sky
//   viewport <width> <height>
//   shutdown=1
// With a third argument it writes "<folder>/<view>.png" for each view. The scene runs on the
// probes' stepped timer (probe_start.h).
// Usage: sun_probe <resource folder> <julian day> [<picture folder>]
#include "scene/root/earth.h"
#include "scene/camera/atlas_controlled_camera.h"
#include "engine/geometry/geometry.h"
#include "engine/utilities/engine_utilities.h"
#include "sky/sun/lens_flares.h"
#include "sky/sun/sun.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_picture.h"
#include "tests/scene/tools/probe_start.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMeshManager.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
const char kGlobeEntities[] = "Continent_.*";  // the globe's tiles of "Earth.SSS"
// 2024-12-21 00:00 UTC in ticks of 100 ns since 1970: the polar night over Greenland, whose
// east coast then faces away from the sun.
constexpr int64_t kGreenlandNight = int64_t{1734739200} * 10000000;
// The circle round the sun's point that the coast views look at (pixels), and the
// brightening that counts (levels of 255 in a channel).
constexpr int kCoastRadius = 40;
constexpr int kCoastLevels = 3;
constexpr int kSunDisc = 12;
// The moonlit ice of Greenland and the sea beside it on the night side, in levels of 255
// (mean of the channels): about 40 and 5.
constexpr int kIceLevel = 25;
constexpr int kSeaLevel = 12;

// Two unit vectors across `d`: right and up of a view along it.
void ViewAxes(const Ogre::Vector3& d, Ogre::Vector3& right, Ogre::Vector3& up) {
  const Ogre::Vector3 pole = std::fabs(d.z) > 0.99f ? Ogre::Vector3::UNIT_Y : Ogre::Vector3::UNIT_Z;
  right = d.crossProduct(pole).normalisedCopy();
  up = right.crossProduct(d).normalisedCopy();
}

// Points the node's -Z along `direction` with its Y up as close to `up` as possible.
void Look(Ogre::SceneNode* node, const Ogre::Vector3& direction, const Ogre::Vector3& up) {
  const Ogre::Vector3 z = -direction.normalisedCopy();
  const Ogre::Vector3 x = up.crossProduct(z).normalisedCopy();
  node->setOrientation(Ogre::Quaternion(x, z.crossProduct(x), z));
}

// The X server's picture of the window, as the user sees it, as "<folder>/<name>.png".
void Picture(Ogre::RenderWindow* window, const std::string& folder, const std::string& name) {
  WaitForPresentedFrames(window);
  const std::string command = "import -silent -window root -crop " + std::to_string(kWidth) + "x" +
                              std::to_string(kHeight) + "+20+40 '" + folder + "/" + name + ".png'";
  if (std::system(command.c_str()) != 0) std::printf("%s picture failed\n", name.c_str());
}

// The brightness (sum of red, green and blue) of the window on circles around its centre,
// one sample a degree each, counter-clockwise from the right (y up); circle after circle.
constexpr int kCircleSamples = 360;
const float kCircleRadii[] = {0.2f, 0.25f, 0.3f};  // of the window's height
std::vector<float> CircleLevels(x_test_windows::Windows& windows, const TWindowInfo& window) {
  WaitForPresentedFrames(window.RenderWindow);
  std::vector<float> level;
  for (const float share : kCircleRadii) {
    const float radius = share * static_cast<float>(kHeight);
    for (int i = 0; i < kCircleSamples; ++i) {
      const float a = static_cast<float>(i) * Ogre::Math::TWO_PI / kCircleSamples;
      const int x = static_cast<int>(std::lround(kWidth / 2 + radius * std::cos(a)));
      const int y = static_cast<int>(std::lround(kHeight / 2 - radius * std::sin(a)));
      const x_test_windows::TColour c = windows.Pixel(window.Handle, x, y);
      level.push_back(static_cast<float>(c.R + c.G + c.B));
    }
  }
  return level;
}

// The turn (degrees, counter-clockwise positive) of the lit side from the first hour's
// circles to the second's. Seen from above the pole each circle is a circle of latitude, so
// over a day every sample goes through the same cycle of light, shifted by its longitude:
// scaled between its darkest and (third) brightest hour of the day, which passes over the
// sun's glint on the sea, a sample keeps the light and loses most of the ground's own
// brightness (sea, ice, clouds, city lights, the haze over the night side). The lit side's
// direction is that of the sum of the samples' light along their directions. Samples whose
// brightness hardly changes over the day (polar day or night, space beyond the limb) are
// left out.
double LightTurn(const std::vector<std::vector<float>>& day) {
  const std::size_t samples = day.front().size();
  std::complex<double> lit[2];
  for (std::size_t i = 0; i < samples; ++i) {
    std::vector<float> levels;
    for (const std::vector<float>& hour : day) levels.push_back(hour[i]);
    std::sort(levels.begin(), levels.end());
    const float low = levels.front();
    const float high = levels[levels.size() - 3];
    if (high - low < 60.0f) continue;
    const double angle = static_cast<double>(i % kCircleSamples) * 2.0 * M_PI / kCircleSamples;
    for (int h = 0; h < 2; ++h) {
      const double light = std::clamp((day[h][i] - low) / (high - low), 0.0f, 1.0f);
      lit[h] += std::polar(light, angle);
    }
  }
  return std::remainder(std::arg(lit[1]) - std::arg(lit[0]), 2.0 * M_PI) * 180.0 / M_PI;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s folder julian-day [picture folder]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const double julianDay = std::atof(argv[2]);
  const std::string pictures = argc > 3 ? argv[3] : "";
  TProbeProcess process(static_cast<int64_t>(std::llround((julianDay - 2440587.5) * 86400.0 * 1e7)));
  x_test_windows::Windows& windows = process.Windows();
  {
    ProbeEarth earth;
    earth.Options["DisableFadeIn"] = "true";
    if (!StartInWindow(earth, windows, folder, 20, 40, kWidth, kHeight)) return 0;
    const TWindowInfo& info = earth.Windows.front();
    // Without the flying camera nothing darkens the picture.
    earth.Brightness = 1.0f;
    CSun* sun = earth.Context().sun;
    std::printf("sun=%d\n", sun != nullptr && sun->GetNode() != nullptr ? 1 : 0);
    if (sun == nullptr || sun->GetNode() == nullptr) return 0;
    const Ogre::Vector3 s = sun->GetNode()->getPosition().normalisedCopy();
    const Ogre::Vector3 light = sun->light->getDerivedDirection();
    std::printf("light %.6f %.6f %.6f\n", light.x, light.y, light.z);
    std::printf("sundir %.6f %.6f %.6f\n", s.x, s.y, s.z);

    Ogre::SceneNode* eye = earth.SceneManager->getRootSceneNode()->createChildSceneNode();
    eye->attachObject(earth.Camera);
    Ogre::Vector3 right;
    Ogre::Vector3 up;
    ViewAxes(s, right, up);

    // The occluder of the "half" view: a plane across the line of sight whose edge runs
    // through the sun's centre, shaded with the tests' own material (not in the archive).
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(std::string(ORBIQUA_SOURCE_DIR) + "/tests/data/resources", "FileSystem", "SunProbe",
                               false, true);
    groups.initialiseResourceGroup("SunProbe");
    Ogre::MeshManager::getSingleton().createPlane("SunProbeCover", "General", Ogre::Plane(Ogre::Vector3::UNIT_Z, 0.0f),
                                                  40000.0f, 40000.0f);
    Ogre::Entity* cover = earth.SceneManager->createEntity("SunProbeCover", "SunProbeCover", "General");
    cover->setMaterialName("Test/EntityShade", Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    Ogre::SceneNode* coverNode = earth.SceneManager->getRootSceneNode()->createChildSceneNode();
    coverNode->attachObject(cover);
    coverNode->setVisible(false);

    const auto render = [&](int frames) {
      for (int i = 0; i < frames; ++i) {
        StepProbeClock(earth);
        if (!earth.SetCurrentWindow(info.Handle)) return;
        earth.RenderWindowFrame(true);
      }
    };
    struct View {
      const char* name;
      Ogre::Vector3 position;
      Ogre::Vector3 look;
      bool covered;
    };
    // Ten degrees beside the sun, towards the upper left of the picture.
    const Ogre::Vector3 offCentre = Ogre::Quaternion(Ogre::Degree(10.0f), up + right * 0.5f) * s;
    const View views[] = {
        {"open", s * 40000.0f, offCentre, false},
        {"half", s * 40000.0f, s, true},
        {"behind", -s * 40000.0f, s, false},
        {"away", s * 40000.0f, -s, false},
        {"open-again", s * 40000.0f, offCentre, false},
    };
    for (const View& view : views) {
      eye->setPosition(view.position);
      Look(eye, view.look, up);
      coverNode->setVisible(view.covered);
      if (view.covered) {
        const Ogre::Vector3 z = -view.look.normalisedCopy();
        const Ogre::Vector3 x = up.crossProduct(z).normalisedCopy();
        coverNode->setOrientation(Ogre::Quaternion(x, z.crossProduct(x), z));
        coverNode->setPosition(view.position + view.look * 50000.0f - x * 20000.0f);
      }
      render(4);
      std::size_t shown = 0;
      for (const SunRay* ray : sun->rays.rays) {
        if (ray->entity->getVisible()) ++shown;
      }
      std::printf("%s visibility %.4f rays %zu/%zu\n", view.name, sun->GetTotalAlpha(), shown, sun->rays.rays.size());
      const Ogre::Vector3 p = sun->GetLensFlares()->sunPoint;
      const Ogre::Vector4 clip =
          earth.Camera->getProjectionMatrix() * (earth.Camera->getViewMatrix() * Ogre::Vector4(p.x, p.y, p.z, 1.0f));
      std::printf("%s sunpoint %.3f %.3f\n", view.name, (clip.x / clip.w * 0.5f + 0.5f) * kWidth,
                  (0.5f - clip.y / clip.w * 0.5f) * kHeight);
      int i = 0;
      for (const LensFlare* flare : sun->GetLensFlares()->flares) {
        std::printf("%s flare %d %.3f %.3f %.3f %d\n", view.name, i++, flare->billboard->screenX,
                    flare->billboard->screenY, flare->position, flare->billboard->folded ? 0 : 1);
      }
      if (!pictures.empty()) Picture(info.RenderWindow, pictures, view.name);
    }
    // The terminator seen from above the north pole, now and an hour of simulated time
    // later, when the scene has a globe.
    const bool globe = !FindEntities(kGlobeEntities, earth.SceneManager).empty();
    std::printf("globe=%d\n", globe ? 1 : 0);
    if (globe) {
      coverNode->setVisible(false);
      eye->setPosition(0.0f, 0.0f, 60000.0f);
      Look(eye, Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::UNIT_Y);
      // Every hour of the simulated day from the fixed time on; the first two are compared.
      const int64_t start = ProbeSkyTicks();
      std::vector<std::vector<float>> day;
      for (int hour = 0; hour < 24; ++hour) {
        ProbeSkyTicks() = start + hour * int64_t{3600} * 10000000;
        render(hour < 2 ? 4 : 2);
        day.push_back(CircleLevels(windows, info));
        if (!pictures.empty() && hour < 2) Picture(info.RenderWindow, pictures, "terminator-" + std::to_string(hour));
      }
      ProbeSkyTicks() = start;
      std::printf("terminator_turn %.1f\n", LightTurn(day));

      // The sun behind Greenland's coast: the land's and the ocean's parts of the globe
      // together cover it.
      ProbeSkyTicks() = kGreenlandNight;
      render(2);
      const Ogre::Vector3 night = sun->GetNode()->getPosition().normalisedCopy();
      const float radius = earth.Context().earthSphere.getRadius();
      Ogre::Vector3 nightRight;
      Ogre::Vector3 nightUp;
      ViewAxes(night, nightRight, nightUp);
      const THeldTimer held;
      const auto picture = [&](bool shown) {
        sun->GetNode()->setVisible(shown, true);
        render(3);
        return ReadProbePicture(info.RenderWindow);
      };
      for (const float distance : {3000.0f, 30000.0f}) {
        // Eight steps across the coast line, then a view past the globe.
        for (int step = 0; step <= 9; ++step) {
          const bool open = step == 9;
          const float longitude = -33.0f + 0.25f * static_cast<float>(step);
          const Ogre::Vector3 coast = LatLongToVector(68.0f, open ? -33.0f : longitude, radius);
          eye->setPosition(coast - night * distance + (open ? nightUp * 3.0f * radius : Ogre::Vector3::ZERO));
          Look(eye, night, nightUp);
          const TProbePicture with = picture(true);
          const TProbePicture without = picture(false);
          sun->GetNode()->setVisible(true, true);
          std::size_t brightened = 0, ice = 0, sea = 0;
          int largest = 0;
          for (int y = kHeight / 2 - kCoastRadius; y <= kHeight / 2 + kCoastRadius; ++y) {
            for (int x = kWidth / 2 - kCoastRadius; x <= kWidth / 2 + kCoastRadius; ++x) {
              const int dx = x - kWidth / 2, dy = y - kHeight / 2;
              if (dx * dx + dy * dy > kCoastRadius * kCoastRadius) continue;
              int most = 0;
              for (int k = 0; k < 3; ++k) most = std::max(most, with.At(x, y)[k] - without.At(x, y)[k]);
              largest = std::max(largest, most);
              if (most > kCoastLevels) ++brightened;
              if (dx * dx + dy * dy > kSunDisc * kSunDisc) continue;
              const uint8_t* p = without.At(x, y);
              const int level = (p[0] + p[1] + p[2]) / 3;
              if (level >= kIceLevel) ++ice;
              if (level <= kSeaLevel) ++sea;
            }
          }
          char where[16] = "open";
          if (!open) std::snprintf(where, sizeof where, "%.2f", longitude);
          std::printf("coast %s %.0f sun_pixels=%zu largest=%d ice=%zu sea=%zu\n", where, distance, brightened, largest,
                      ice, sea);
          if (!pictures.empty() && step == 4) {
            SaveProbePicture(with, pictures + "/coast-" + std::to_string(static_cast<int>(distance)) + ".png");
          }
        }
      }
      ProbeSkyTicks() = start;
    }
    std::printf("viewport %d %d\n", earth.Windows.front().Viewport->getActualWidth(),
                earth.Windows.front().Viewport->getActualHeight());

    eye->detachObject(earth.Camera);
    earth.SceneManager->destroySceneNode(eye);
    DestroySceneNode(coverNode);
    earth.DeleteResources();
  }
  std::printf("shutdown=1\n");
  std::fflush(stdout);
  return 0;
}
