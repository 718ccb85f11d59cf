// Runs the scene root on the built resource archive, without clouds, and looks down on
// coasts where land meets shallow sea and on the open ocean, by day (the sun high over
// the place on the March equinox of 2024) and by night, and prints what the tests of the
// ocean read from the pictures. Each pixel's line of sight is cast at the globe; the sun's
// height over the point it meets sorts the lit pixels from the rest.
//   setup=<1 or 0>
//   view <name> sun=<sun height under the camera> lit=<pixels where the sun stands over 0.25>
//       dark=<lit pixels under luma 12> darkest=<lowest luma of a lit pixel>
//       ground=<mean luma of the pixels that meet the globe>
//   place <view> <place> sun=<sun height there> luma=<mean luma round it> r= g= b=
//       (a 9 x 9 pixel patch round the place's point in the picture)
//   seam <view> step=<luma step across the date line, the middle column, averaged down the
//       picture> typical=<the same between the 24 columns each side of it>
//   shutdown=1
// Views: "australia" over the north-west coast of Australia (the wide, shallow shelf off
// the Kimberley, the Timor Sea and the deep Indian Ocean), "gulf" over the Persian Gulf,
// "bahamas" over the Bahama banks and the deep water round them, "indonesia" over the
// Java Sea and its islands, "pacific" over the open ocean, "pacific-limb" level at the
// horizon from low over the same ocean, "australia-night", the first view at night, and
// "date-line" straight down on the open ocean where the map's u runs from 1 back to 0.
// With a picture folder each view is written as "<view>.png".
// Usage: ocean_probe <resource folder> <width> <height> [<picture folder>]
#include "services/math/pi.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_start.h"
#include "services/time/scene_clock.h"

#include <OgreCamera.h>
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

// The simulated time, in 100-ns ticks since 1970; each view sets its own hour.

constexpr float kDegree = math::kRadiansPerDegreeF;

// The unit vector of a place on the globe: north is +Z, longitude 0 lies along -Y and
// longitude 90 east along +X.
Ogre::Vector3 Place(float latitude, float longitude) {
  const float lat = latitude * kDegree, lon = longitude * kDegree;
  return Ogre::Vector3(std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat));
}

float Luma(const uint8_t* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

struct TPlace {
  const char* Name;
  float Latitude, Longitude;
};

struct TView {
  const char* Name;
  float Latitude, Longitude;  // the camera's ground point
  float Height;               // of the camera above the ground, in globe radii
  float Heading;              // degrees east of north; below -360: look straight down
  double Hour;                // UTC, 2024-03-20
  std::vector<TPlace> Places;
  bool DateLine = false;  // straight down on the date line: it runs down the middle column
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

  // 2024-03-20 00:00 UTC; the sun stands over longitude (12 - hour) * 15.
  const int64_t midnight = EquinoxTicks(0.0);
  TProbeProcess process(midnight + int64_t{12} * 3600 * 10000000);
  ProbeEarth earth;
  // The ocean and the land alone: no wonders, airplanes or ships.
  earth.Options["ShowRirodoz"] = "false";
  if (!StartInWindow(earth, process.Windows(), folder, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height))) return 0;
  // Clouds would cover the coasts.
  SetCloudLayers(earth, 0.0f);
  // The scene's clock stands at 0: the waves, and the glints on them, are those of every run.
  earth.GetSceneClock().Restart();
  earth.GetSceneClock().Pause();

  Ogre::SceneNode* eye = HoldProbeCamera(earth, static_cast<unsigned>(width), static_cast<unsigned>(height));
  earth.Camera->setNearClipDistance(100.0f);
  const float fovY = 45.0f * kDegree;
  earth.Camera->setFOVy(Ogre::Radian(fovY));
  const float radius = earth.Context().earthSphere.getRadius();
  Ogre::Light* sunLight = earth.SceneManager->hasLight("Sun") ? earth.SceneManager->getLight("Sun") : nullptr;
  Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;

  const TView views[] = {
      {"australia", -15.0f, 122.5f, 0.15f, -400.0f, 3.8, {{"shelf", -16.0f, 123.0f}, {"deep", -14.0f, 119.5f}}},
      {"gulf", 27.0f, 51.5f, 0.15f, -400.0f, 8.6, {{"gulf", 27.0f, 51.0f}}},
      {"bahamas", 24.5f, -77.0f, 0.15f, -400.0f, 17.1, {{"bank", 24.0f, -78.3f}, {"deep", 26.0f, -74.5f}}},
      {"indonesia", -6.0f, 111.5f, 0.15f, -400.0f, 4.5, {{"shelf", -3.5f, 110.0f}, {"deep", -9.3f, 111.5f}}},
      {"pacific", -10.0f, -140.0f, 0.15f, -400.0f, 21.3, {}},
      {"pacific-limb", -10.0f, -140.0f, 0.02f, 90.0f, 21.3, {}},
      // From afar, where the surface draws its coarser level: the coasts of Brazil and West
      // Africa and the islands between them.
      {"atlantic-far", 5.0f, -25.0f, 1.2f, -400.0f, 13.7, {}},
      {"australia-night", -15.0f, 122.5f, 0.15f, -400.0f, 15.8, {{"shelf", -16.0f, 123.0f}, {"deep", -14.0f, 119.5f}}},
      // The open ocean on the date line with the sun overhead, its glint across the line.
      {"date-line", -20.0f, 180.0f, 0.15f, -400.0f, 0.0, {}, true},
  };
  for (const TView& view : views) {
    ProbeSkyTicks() = midnight + static_cast<int64_t>(view.Hour * 3600.0) * 10000000;
    // The camera: above its ground point, looking at the horizon in the heading's direction
    // (down by the horizon's dip, so that the limb runs across the middle) or straight
    // down, north up.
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
    const Ogre::Vector3 origin = up * distance;
    eye->setPosition(origin);
    eye->setOrientation(Ogre::Quaternion(x, y, z));

    for (int i = 0; i < 3; ++i) earth.RenderProbeFrame();
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    Ogre::PixelBox box(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, Ogre::PF_BYTE_RGBA, rgba.data());
    window->copyContentsToMemory(box, box);
    if (!pictures.empty()) {
      for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
      Ogre::Image image;
      image.loadDynamicImage(rgba.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1,
                             Ogre::PF_BYTE_RGBA);
      image.save(pictures + "/" + view.Name + ".png");
    }

    const Ogre::Vector3 toSun =
        sunLight != nullptr ? -sunLight->getDerivedDirection().normalisedCopy() : Ogre::Vector3::UNIT_Y;
    // Every pixel's line of sight from the camera, to the point where it meets the globe.
    const float tanY = std::tan(0.5f * fovY), tanX = tanY * static_cast<float>(width) / static_cast<float>(height);
    long lit = 0, dark = 0, ground = 0;
    double groundLuma = 0.0;
    float darkest = 255.0f;
    for (int py = 0; py < height; ++py) {
      for (int px = 0; px < width; ++px) {
        const float sx = (2.0f * (px + 0.5f) / width - 1.0f) * tanX;
        const float sy = (1.0f - 2.0f * (py + 0.5f) / height) * tanY;
        const Ogre::Vector3 dir = (look + x * sx + y * sy).normalisedCopy();
        const float along = -origin.dotProduct(dir);
        const float pass2 = origin.squaredLength() - along * along;
        if (along <= 0.0f || pass2 >= radius * radius) continue;
        const Ogre::Vector3 hit = origin + dir * (along - std::sqrt(radius * radius - pass2));
        const float luma = Luma(&rgba[(static_cast<size_t>(py) * width + px) * 4]);
        ++ground;
        groundLuma += luma;
        if (hit.normalisedCopy().dotProduct(toSun) <= 0.25f) continue;
        ++lit;
        if (luma < 12.0f) ++dark;
        darkest = std::min(darkest, luma);
      }
    }
    std::printf("view %s sun=%.3f lit=%ld dark=%ld darkest=%.1f ground=%.1f\n", view.Name, up.dotProduct(toSun), lit,
                dark, lit > 0 ? darkest : -1.0f, ground > 0 ? groundLuma / static_cast<double>(ground) : -1.0);

    if (view.DateLine) {
      // The step of luma from each column to the next, averaged down the picture: across the
      // date line (between the middle two columns) and over the 24 columns each side of it.
      const auto step = [&](int column) {
        double sum = 0.0;
        for (int py = 0; py < height; ++py) {
          const size_t row = static_cast<size_t>(py) * width;
          sum += std::abs(Luma(&rgba[(row + column) * 4]) - Luma(&rgba[(row + column - 1) * 4]));
        }
        return sum / height;
      };
      double others = 0.0;
      for (int offset = 1; offset <= 24; ++offset) others += step(width / 2 - offset) + step(width / 2 + offset);
      std::printf("seam %s step=%.2f typical=%.2f\n", view.Name, step(width / 2), others / 48.0);
    }

    for (const TPlace& place : view.Places) {
      const Ogre::Vector3 at = Place(place.Latitude, place.Longitude) * radius;
      const Ogre::Vector3 d = at - origin;
      const float depth = d.dotProduct(look);
      const int cx = static_cast<int>(std::lround((d.dotProduct(x) / depth / tanX + 1.0f) * 0.5f * width));
      const int cy = static_cast<int>(std::lround((1.0f - d.dotProduct(y) / depth / tanY) * 0.5f * height));
      double sum[3] = {0.0, 0.0, 0.0};
      int count = 0;
      for (int py = cy - 4; py <= cy + 4; ++py) {
        for (int px = cx - 4; px <= cx + 4; ++px) {
          if (depth <= 0.0f || px < 0 || py < 0 || px >= width || py >= height) continue;
          const uint8_t* p = &rgba[(static_cast<size_t>(py) * width + px) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          ++count;
        }
      }
      const double n = count > 0 ? count : 1.0;
      const uint8_t mean[3] = {static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
                               static_cast<uint8_t>(sum[2] / n)};
      std::printf("place %s %s sun=%.3f luma=%.1f r=%.1f g=%.1f b=%.1f\n", view.Name, place.Name,
                  Place(place.Latitude, place.Longitude).dotProduct(toSun), count > 0 ? Luma(mean) : -1.0f,
                  sum[0] / n, sum[1] / n, sum[2] / n);
    }
  }

  eye->detachObject(earth.Camera);
  earth.SceneManager->destroySceneNode(eye);
  earth.DeleteResources();
  std::printf("shutdown=1\n");
  std::fflush(stdout);
  return 0;
}
