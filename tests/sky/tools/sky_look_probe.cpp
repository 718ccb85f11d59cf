// Runs the scene root on the built resource archive at a fixed simulated time (the March
// equinox of 2024 at 12:00 UT) and prints what the tests of the sky's look read from the
// pictures, with the cost of each render-queue group:
//   setup=<1 or 0>
//   view <name> sun=<sun height over the camera's ground point>
//   group <view> <id> fragments_per_pixel=<fragment-shader invocations per pixel>
//       [passed_per_pixel=<samples that pass the depth and stencil tests, per pixel>]
//       (the passed samples for the sky's groups, 40 to 46, and the globe's, 49; a rasteriser
//       may count the shader's invocations before its early tests)
//   frame <view> period_ms=<wall time per frame> cpu_ms=<processor time per frame>
//   limb <view> <low|high> r=<r> g=<g> b=<b> luma=<luma> hue=<degrees>   the mean light
//       the air's ring adds to the lines of sight that pass the limb where the sun stands
//       from 12 degrees under the horizon to 3 degrees over it: "low" 0-0.02 radii above
//       the ground, "high" 0.04-0.08 (the picture against the same picture without the
//       ring); hue -1 without colour
//   star <view> <name> magnitude=<m> area=<pixels over luma 40> faint_area=<pixels over
//       luma 10> peak=<luma>   around a catalogue star (Rigel, Betelgeuse, Alnilam, Meissa
//       and one of the sixth magnitude), within 12 pixels of its place, in the picture
//       without the Milky Way, over the background 18 to 24 pixels out; the stars shine
//       steadily (no twinkle) in every view
//   cover <view> changed=<pixels> unsteady=<pixels> space_drawn=<triangles> space_triangles=<...>
//       space_fragments=<per pixel> whole_space_fragments=<...>
//       the sky less what the globe covers against the whole sky ("day-low" and
//       "far-globe"), three pictures of each by turns with the engine's timer held still:
//       the pixels where each way's pictures agree and differ from the other's, those where
//       they do not agree, the deep-space spheres' triangles drawn (their own, and the
//       pieces of those cut along the globe's outline) and those they have, and the
//       spheres' fragments per pixel in a frame of each way
//   inland <view> marked=<share of pixels> changed=<pixels> largest=<channel step>
//       unsteady=<pixels> unsteady_largest=<step> globe_fragments=<per pixel>
//       unmarked_globe_fragments=<...> globe_passed=<samples per pixel>
//       unmarked_globe_passed=<...> cpu_ms=<processor time per frame> unmarked_cpu_ms=<...>
//       the land's marks of where the ocean draws nothing ("day-low" and "far-globe"): the
//       share of the pixels marked, the pixels that differ at all from the same view drawn
//       without the marks (a viewport that keeps its stencil buffer) and the largest step,
//       the same between two frames without them (all with the engine's timer held still), and the globe's (49) counts and the
//       processor time with and without
//   milkyway <view> mean=<luma> over24=<fraction of pixels over luma 24>
//       over48=<fraction over luma 48>   the sky without the stars
//   seam <view> across=<luma step across the seam> beside=<mean step across lines 4 to 12
//       pixels beside it> beside_max=<the largest of those> mean=<luma> x=<column of the
//       seam>   where two parts of the deep-space sphere meet, the sky without the stars:
//       the mean over the rows of the middle of the picture of the luma difference of the
//       neighbouring pixels
//   shutdown=1
// Views: "sunset-limb" looks level at the limb towards the sun from 0.06 radii up over the
// night side, with the sun 2 degrees under the limb; "orion" looks at Orion from 3 radii
// out with the globe behind the camera; "galactic" looks at the middle of the Milky Way in
// Sagittarius the same way; "seam-60", "seam-300" and "seam-180" look across the seams of
// the deep-space sphere's parts (at those longitudes of the space node) where they cross
// the galactic plane, the same way, and "seams-pole" at the node's north pole, where the
// three seams meet; "far-globe" sees the whole globe from 4 radii, the terminator
// across its middle and stars around it; "day-low" looks over Giza to the limb from 3000
// units up, as the wonders' probe does. With a picture folder each view is written as
// "<view>.png".
// Usage: sky_look_probe <resource folder> <width> <height> [<picture folder> [<frames to time>]]
#include "scene/layers/space_layer.h"
#include "services/math/pi.h"
#include "sky/stars/sky_geometry.h"
#include "sky/stars/space_sphere_part.h"
#include "sky/stars/starry_sky.h"
#include "sky/occlusion/inland_ocean_mask.h"
#include "engine/diagnostics/pipeline_statistics.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_start.h"
#include "tests/scene/tools/probe_picture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreViewport.h>
#include <OgreSceneNode.h>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The samples each of the sky's render-queue groups and the globe's lets through its depth
// and stencil tests: an occlusion query around each group.
class PassedSamples : public Ogre::RenderQueueListener {
 public:
  PassedSamples() {
    gen_ = reinterpret_cast<Gen>(GlFunction("glGenQueries"));
    begin_ = reinterpret_cast<BeginQuery>(GlFunction("glBeginQuery"));
    end_ = reinterpret_cast<EndQuery>(GlFunction("glEndQuery"));
    result_ = reinterpret_cast<Result>(GlFunction("glGetQueryObjectui64v"));
  }
  bool Counting = false;
  std::map<uint8_t, uint64_t> Groups;

  void renderQueueStarted(Ogre::uint8 id, const Ogre::String&, bool&) override {
    if (!Counting || ((id < 39 || id > 46) && id != 49) || gen_ == nullptr || begin_ == nullptr || active_) return;
    if (query_ == 0) gen_(1, &query_);
    begin_(kSamplesPassed, query_);
    active_ = true;
  }
  void renderQueueEnded(Ogre::uint8 id, const Ogre::String&, bool&) override {
    if (!active_) return;
    active_ = false;
    end_(kSamplesPassed);
    uint64_t samples = 0;
    result_(query_, 0x8866, &samples);  // GL_QUERY_RESULT
    Groups[id] += samples;
  }

 private:
  static constexpr unsigned kSamplesPassed = 0x8914;  // GL_SAMPLES_PASSED
  using Gen = void (*)(int, unsigned*);
  using BeginQuery = void (*)(unsigned, unsigned);
  using EndQuery = void (*)(unsigned);
  using Result = void (*)(unsigned, unsigned, uint64_t*);
  Gen gen_ = nullptr;
  BeginQuery begin_ = nullptr;
  EndQuery end_ = nullptr;
  Result result_ = nullptr;
  unsigned query_ = 0;
  bool active_ = false;
};

constexpr float kDegree = math::kRadiansPerDegreeF;

struct LookEarth : ProbeEarth {
  CStarrySky* Sky() const { return m_SpaceLayer ? m_SpaceLayer->GetStarrySky() : nullptr; }
};

float Hue(double r, double g, double b) {
  const double top = std::max({r, g, b}), bottom = std::min({r, g, b});
  if (top - bottom < 1e-6) return -1.0f;
  double h;
  if (top == r) {
    h = 60.0 * std::fmod((g - b) / (top - bottom), 6.0);
  } else if (top == g) {
    h = 60.0 * ((b - r) / (top - bottom) + 2.0);
  } else {
    h = 60.0 * ((r - g) / (top - bottom) + 4.0);
  }
  return static_cast<float>(h < 0.0 ? h + 360.0 : h);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s folder width height [pictures [frames]]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const std::string pictures = argc > 4 ? argv[4] : "";
  const int frames = argc > 5 ? std::atoi(argv[5]) : 0;

  TProbeProcess process(EquinoxTicks(12.0));
  LookEarth earth;
  if (!StartInWindow(earth, process.Windows(), folder, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height))) {
    return 0;
  }
  // The air and the sky alone: clouds would cover the limb. The stars shine steadily, so
  // that every run sees them alike.
  SetCloudLayers(earth, 0.0f);
  {
    std::lock_guard<std::recursive_mutex> lock(earth.Tuning.Mutex);
    earth.Tuning.GetValue("StarrySky.Stars.TwinkleAmbient").Value = 1.0f;
    earth.Tuning.SetParameter("StarrySky.Stars.TwinkleAmbient", 1.0f);
  }
  Ogre::SceneNode* eye = HoldProbeCamera(earth, static_cast<unsigned>(width), static_cast<unsigned>(height));
  earth.Camera->setNearClipDistance(100.0f);
  const float fovY = 45.0f * kDegree;
  earth.Camera->setFOVy(Ogre::Radian(fovY));
  const float radius = earth.Context().earthSphere.getRadius();
  Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;
  Ogre::Light* sunLight = earth.SceneManager->hasLight("Sun") ? earth.SceneManager->getLight("Sun") : nullptr;
  Ogre::MovableObject* ring =
      earth.SceneManager->hasEntity("bb2_Atmosphere02") ? earth.SceneManager->getEntity("bb2_Atmosphere02") : nullptr;
  const uint32_t ringFlags = ring != nullptr ? ring->getVisibilityFlags() : 0;
  CStarrySky* sky = earth.Sky();
  const auto render = [&] {
    for (int i = 0; i < 3; ++i) earth.RenderProbeFrame();
    return ReadProbePicture(window);
  };
  const auto toSun = [&] {
    return sunLight != nullptr ? -sunLight->getDerivedDirection().normalisedCopy() : Ogre::Vector3::UNIT_Y;
  };
  // A direction of the sky (right ascension, declination in degrees) in the world as the
  // sky stands now.
  const auto skyDirection = [&](float ra, float dec) {
    const Ogre::Quaternion turn = sky != nullptr && sky->SkyNode() != nullptr ? sky->SkyNode()->_getDerivedOrientation()
                                                                              : Ogre::Quaternion::IDENTITY;
    return (turn * SkyPosition(ra, dec)).normalisedCopy();
  };
  const auto place = [&](const Ogre::Vector3& position, const Ogre::Vector3& look, const Ogre::Vector3& top) {
    const Ogre::Vector3 z = -look.normalisedCopy();
    const Ogre::Vector3 x = top.crossProduct(z).normalisedCopy();
    const Ogre::Vector3 y = z.crossProduct(x);
    eye->setPosition(position);
    eye->setOrientation(Ogre::Quaternion(x, y, z));
  };
  // One frame of the view as it stands, counted by render-queue group.
  const auto countFrame = [&](PipelineStatistics& counts, PassedSamples& passed) {
    CountFrames(earth.SceneManager, counts, [&] {
      earth.SceneManager->addRenderQueueListener(&passed);
      passed.Counting = true;
      earth.RenderProbeFrame();
      passed.Counting = false;
      earth.SceneManager->removeRenderQueueListener(&passed);
    });
  };
  // What each render-queue group costs in one frame of the view as it stands.
  const auto statistics = [&](const char* view) {
    PipelineStatistics counts;
    PassedSamples passed;
    countFrame(counts, passed);
    const double pixels = static_cast<double>(width) * height;
    for (const auto& group : counts.Groups) {
      if (group.second.Fragments == 0) continue;
      std::printf("group %s %u fragments_per_pixel=%.3f", view, static_cast<unsigned>(group.first),
                  static_cast<double>(group.second.Fragments) / pixels);
      const auto samples = passed.Groups.find(group.first);
      if (samples != passed.Groups.end()) {
        std::printf(" passed_per_pixel=%.3f", static_cast<double>(samples->second) / pixels);
      }
      std::printf("\n");
    }
    std::printf("group %s total fragments_per_pixel=%.3f\n", view,
                static_cast<double>(counts.Total().Fragments) / pixels);
    if (frames > 0) {
      const auto wallStart = std::chrono::steady_clock::now();
      const double cpuStart = ProbeCpuMs();
      for (int i = 0; i < frames; ++i) earth.RenderProbeFrame();
      const double wall =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
      std::printf("frame %s period_ms=%.2f cpu_ms=%.2f\n", view, wall / frames, (ProbeCpuMs() - cpuStart) / frames);
    }
  };
  // The sky less what the globe covers against the whole sky: see "cover" above. The
  // pictures are drawn by turns, three of each, with the engine's timer held still.
  const auto coverCheck = [&](const char* view) {
    if (sky == nullptr) return;
    const THeldTimer held;
    std::vector<TProbePicture> parts, wholes;
    size_t drawn = 0, own = 0;
    // The spheres' fragments either way, in a frame of each.
    double spaceFragments[2] = {0.0, 0.0};
    const auto spaceCount = [&](bool whole) {
      sky->DrawBehindGlobe(whole);
      PipelineStatistics counts;
      PassedSamples passed;
      countFrame(counts, passed);
      if (sky->SpaceParts().empty()) return;
      const auto group = counts.Groups.find(sky->SpaceParts().front()->Sphere()->getRenderQueueGroup());
      if (group != counts.Groups.end()) spaceFragments[whole ? 1 : 0] = static_cast<double>(group->second.Fragments);
    };
    spaceCount(false);
    spaceCount(true);
    for (int i = 0; i < 3; ++i) {
      sky->DrawBehindGlobe(false);
      parts.push_back(render());
      if (i == 0) {
        for (const auto& sphere : sky->SpaceParts()) {
          drawn += sphere->LastTriangles();
          own += sphere->OwnTriangles();
        }
      }
      sky->DrawBehindGlobe(true);
      wholes.push_back(render());
    }
    sky->DrawBehindGlobe(false);
    size_t unsteady = 0;
    const size_t changed = SteadyDifferences(parts, wholes, unsteady);
    const double pixels = static_cast<double>(width) * height;
    std::printf("cover %s changed=%zu unsteady=%zu space_drawn=%zu space_triangles=%zu space_fragments=%.3f "
                "whole_space_fragments=%.3f\n",
                view, changed, unsteady, drawn, own, spaceFragments[0] / pixels, spaceFragments[1] / pixels);
  };
  // The land's marks of where the ocean draws nothing against the same view without them (a
  // viewport that keeps its stencil buffer): see "inland" above.
  const auto inlandCheck = [&](const char* view) {
    Ogre::Viewport* viewport = window->getViewport(0);
    const unsigned buffers = viewport->getClearBuffers();
    const auto globeFragments = [&](double& passedSamples) {
      PipelineStatistics counts;
      PassedSamples passed;
      countFrame(counts, passed);
      const double pixels = static_cast<double>(width) * height;
      const auto samples = passed.Groups.find(49);
      passedSamples = samples == passed.Groups.end() ? 0.0 : static_cast<double>(samples->second) / pixels;
      const auto globe = counts.Groups.find(49);
      return globe == counts.Groups.end() ? 0.0 : static_cast<double>(globe->second.Fragments) / pixels;
    };
    const auto cpu = [&] {
      const double start = ProbeCpuMs();
      for (int i = 0; i < 6; ++i) earth.RenderProbeFrame();
      return (ProbeCpuMs() - start) / 6;
    };
    // The share of the pixels whose stencil holds the inland's bit after a frame.
    const auto inlandShare = [&] {
      using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
      const auto readPixels = reinterpret_cast<ReadPixels>(GlFunction("glReadPixels"));
      if (readPixels == nullptr) return -1.0;
      earth.RenderProbeFrame();
      std::vector<uint8_t> stencil(static_cast<std::size_t>(width) * height, 0);
      readPixels(0, 0, width, height, 0x1901, 0x1401, stencil.data());  // GL_STENCIL_INDEX, GL_UNSIGNED_BYTE
      long marked = 0;
      for (uint8_t value : stencil) marked += (value & CInlandOceanMask::kInlandBit) != 0;
      return static_cast<double>(marked) / stencil.size();
    };
    // The engine's timer held still, as for the cover: the waves and their glint stand as
    // they are, so that the pictures differ by the marks alone (and "again" by nothing).
    const THeldTimer held;
    double markedPassed = 0.0, unmarkedPassed = 0.0;
    const double markedShare = inlandShare();
    const TProbePicture marked = render();
    const double markedFragments = globeFragments(markedPassed);
    const double markedCpu = cpu();
    viewport->setClearEveryFrame(true, buffers & ~static_cast<unsigned>(Ogre::FBT_STENCIL));
    const TProbePicture unmarked = render();
    const double unmarkedFragments = globeFragments(unmarkedPassed);
    const double unmarkedCpu = cpu();
    // The same view drawn once more as it was: what changes between two frames anyway.
    const TProbePicture again = render();
    viewport->setClearEveryFrame(true, buffers);
    const auto compare = [&](const TProbePicture& one, const TProbePicture& other, long& changed, int& largest) {
      changed = 0;
      largest = 0;
      for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
          const uint8_t* a = one.At(px, py);
          const uint8_t* b = other.At(px, py);
          const int step = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
          changed += step > 0;
          largest = std::max(largest, step);
        }
      }
    };
    long changed = 0, unsteady = 0;
    int largest = 0, unsteadyLargest = 0;
    compare(marked, unmarked, changed, largest);
    compare(unmarked, again, unsteady, unsteadyLargest);
    if (!pictures.empty()) {
      SaveProbePicture(marked, pictures + "/inland-" + view + "-marked.png");
      SaveProbePicture(unmarked, pictures + "/inland-" + view + "-unmarked.png");
    }
    std::printf("inland %s marked=%.4f changed=%ld largest=%d unsteady=%ld unsteady_largest=%d globe_fragments=%.4f "
                "unmarked_globe_fragments=%.4f globe_passed=%.4f unmarked_globe_passed=%.4f cpu_ms=%.1f "
                "unmarked_cpu_ms=%.1f\n",
                view, markedShare, changed, largest, unsteady, unsteadyLargest, markedFragments, unmarkedFragments, markedPassed,
                unmarkedPassed, markedCpu, unmarkedCpu);
  };
  const auto save = [&](const TProbePicture& picture, const char* view) {
    if (!pictures.empty()) SaveProbePicture(picture, pictures + "/" + view + ".png");
  };
  // The point of the screen a world direction from the camera falls on; false off screen.
  const auto project = [&](const Ogre::Vector3& direction, float& px, float& py) {
    const Ogre::Vector3 at = eye->getPosition() + direction * 1000.0f;
    const Ogre::Vector4 clip = earth.Camera->getProjectionMatrix() * earth.Camera->getViewMatrix() *
                               Ogre::Vector4(at.x, at.y, at.z, 1.0f);
    if (clip.w <= 0.0f) return false;
    px = (clip.x / clip.w * 0.5f + 0.5f) * width;
    py = (0.5f - clip.y / clip.w * 0.5f) * height;
    return px >= 0.0f && py >= 0.0f && px < width && py < height;
  };

  // The sunset over the limb: from 0.06 radii up on the night side, the sun 2 degrees under
  // the limb straight ahead.
  {
    const float h = 0.06f;
    const float dip = std::acos(1.0f / (1.0f + h));
    const Ogre::Vector3 sun = toSun();
    Ogre::Vector3 side = Ogre::Vector3::UNIT_Z.crossProduct(sun);
    side = side.squaredLength() > 1e-6f ? side.normalisedCopy() : sun.perpendicular();
    const float angle = 0.5f * Ogre::Math::PI + dip + 2.0f * kDegree;
    const Ogre::Vector3 up = sun * std::cos(angle) + side * std::sin(angle);
    Ogre::Vector3 level = sun - up * up.dotProduct(sun);
    level.normalise();
    const Ogre::Vector3 look = level * std::cos(dip) - up * std::sin(dip);
    const Ogre::Vector3 origin = up * (1.0f + h) * radius;
    place(origin, look, up);
    std::printf("view sunset-limb sun=%.3f\n", up.dotProduct(sun));
    const TProbePicture with = render();
    save(with, "sunset-limb");
    statistics("sunset-limb");
    if (ring != nullptr) ring->setVisibilityFlags(0);
    const TProbePicture bare = render();
    if (ring != nullptr) ring->setVisibilityFlags(ringFlags);

    const Ogre::Vector3 z = -look;
    const Ogre::Vector3 x = up.crossProduct(z).normalisedCopy();
    const Ogre::Vector3 y = z.crossProduct(x);
    const float tanY = std::tan(0.5f * fovY), tanX = tanY * static_cast<float>(width) / static_cast<float>(height);
    double sum[2][3] = {};
    long count[2] = {};
    for (int py = 0; py < height; ++py) {
      for (int px = 0; px < width; ++px) {
        const float sx = (2.0f * (px + 0.5f) / width - 1.0f) * tanX;
        const float sy = (1.0f - 2.0f * (py + 0.5f) / height) * tanY;
        const Ogre::Vector3 dir = (look + x * sx + y * sy).normalisedCopy();
        const float along = -origin.dotProduct(dir);
        if (along <= 0.0f) continue;
        const Ogre::Vector3 closest = origin + dir * along;
        const float above = closest.length() / radius - 1.0f;
        const float sunHeight = closest.normalisedCopy().dotProduct(sun);
        if (above < 0.0f || sunHeight < -0.21f || sunHeight > 0.05f) continue;
        const int band = above < 0.02f ? 0 : above >= 0.04f && above < 0.08f ? 1 : -1;
        if (band < 0) continue;
        for (int k = 0; k < 3; ++k) sum[band][k] += static_cast<double>(with.At(px, py)[k]) - bare.At(px, py)[k];
        ++count[band];
      }
    }
    const char* const names[] = {"low", "high"};
    for (int band = 0; band < 2; ++band) {
      if (count[band] == 0) continue;
      const double r = sum[band][0] / count[band], g = sum[band][1] / count[band], b = sum[band][2] / count[band];
      std::printf("limb sunset-limb %s r=%.2f g=%.2f b=%.2f luma=%.2f hue=%.1f\n", names[band], r, g, b,
                  0.299 * r + 0.587 * g + 0.114 * b, Hue(std::max(r, 0.0), std::max(g, 0.0), std::max(b, 0.0)));
    }
  }

  // Orion and the middle of the Milky Way, with the globe behind the camera.
  const struct {
    const char* Name;
    float RightAscension, Declination;
  } skies[] = {{"orion", 83.8f, 1.0f}, {"galactic", 266.4f, -29.0f}};
  for (const auto& view : skies) {
    const Ogre::Vector3 towards = skyDirection(view.RightAscension, view.Declination);
    const Ogre::Vector3 north = skyDirection(0.0f, 90.0f);
    place(towards * 3.0f * radius, towards, north);
    std::printf("view %s sun=%.3f\n", view.Name, towards.dotProduct(toSun()));
    const TProbePicture with = render();
    save(with, view.Name);
    statistics(view.Name);

    if (sky != nullptr) {
      // The stars alone, without the Milky Way behind them, for their footprints.
      for (Ogre::Entity* entity : sky->SpaceEntities()) entity->setVisible(false);
      const TProbePicture stars = render();
      for (Ogre::Entity* entity : sky->SpaceEntities()) entity->setVisible(true);
      if (!pictures.empty()) SaveProbePicture(stars, pictures + "/" + view.Name + "-stars.png");

      // Bright and faint stars of Orion: Rigel, Betelgeuse, Meissa, and a star of the sixth
      // magnitude with no brighter one near it.
      struct TStar {
        const char* Name;
        float Ra, Dec;
      };
      std::vector<TStar> named = {{"rigel", 78.634f, -8.202f},
                                  {"betelgeuse", 88.793f, 7.407f},
                                  {"alnilam", 84.053f, -1.202f},
                                  {"meissa", 83.784f, 9.934f}};
      const std::vector<TStarEntry>& catalogue = sky->Stars();
      const auto nearest = [&](float ra, float dec) {
        const Ogre::Vector3 at = SkyPosition(ra, dec).normalisedCopy();
        const TStarEntry* best = nullptr;
        float bestCos = -2.0f;
        for (const TStarEntry& star : catalogue) {
          const float c = SkyPosition(star.RightAscension(), star.Declination()).normalisedCopy().dotProduct(at);
          if (c > bestCos) {
            bestCos = c;
            best = &star;
          }
        }
        return best;
      };
      float faintBest = -2.0f;
      TStar faint{"faint", 0.0f, 0.0f};
      const Ogre::Vector3 middle = SkyPosition(view.RightAscension, view.Declination).normalisedCopy();
      for (const TStarEntry& star : catalogue) {
        if (star.Magnitude() < 5.6f || star.Magnitude() > 6.0f) continue;
        const Ogre::Vector3 at = SkyPosition(star.RightAscension(), star.Declination()).normalisedCopy();
        const float c = at.dotProduct(middle);
        if (c < 0.97f || c < faintBest) continue;
        bool alone = true;
        for (const TStarEntry& other : catalogue) {
          if (&other == &star || other.Magnitude() > 9.0f) continue;
          const Ogre::Vector3 o = SkyPosition(other.RightAscension(), other.Declination()).normalisedCopy();
          if (o.dotProduct(at) > std::cos(1.0f * kDegree)) {
            alone = false;
            break;
          }
        }
        if (!alone) continue;
        faintBest = c;
        faint.Ra = star.RightAscension();
        faint.Dec = star.Declination();
      }
      if (faintBest > -2.0f) named.push_back(faint);
      for (const TStar& star : named) {
        const TStarEntry* entry = nearest(star.Ra, star.Dec);
        float px, py;
        if (entry == nullptr || !project(skyDirection(entry->RightAscension(), entry->Declination()), px, py)) continue;
        // The background: the mean of the ring 18 to 24 pixels out.
        double backgroundSum = 0.0;
        int backgroundCount = 0;
        for (int dy = -24; dy <= 24; ++dy) {
          for (int dx = -24; dx <= 24; ++dx) {
            const int sx = static_cast<int>(px) + dx, sy = static_cast<int>(py) + dy, d2 = dx * dx + dy * dy;
            if (sx < 0 || sy < 0 || sx >= width || sy >= height || d2 < 18 * 18 || d2 > 24 * 24) continue;
            backgroundSum += ProbeLuminance(stars.At(sx, sy));
            ++backgroundCount;
          }
        }
        const float background = backgroundCount > 0 ? static_cast<float>(backgroundSum / backgroundCount) : 0.0f;
        int area = 0, faintArea = 0;
        float peak = 0.0f;
        for (int dy = -12; dy <= 12; ++dy) {
          for (int dx = -12; dx <= 12; ++dx) {
            const int sx = static_cast<int>(px) + dx, sy = static_cast<int>(py) + dy;
            if (sx < 0 || sy < 0 || sx >= width || sy >= height || dx * dx + dy * dy > 12 * 12) continue;
            const float luma = ProbeLuminance(stars.At(sx, sy)) - background;
            if (luma > 40.0f) ++area;
            if (luma > 10.0f) ++faintArea;
            peak = std::max(peak, luma);
          }
        }
        std::printf("star %s %s magnitude=%.2f area=%d faint_area=%d peak=%.1f\n", view.Name, star.Name,
                    entry->Magnitude(), area, faintArea, peak);
      }

      // The Milky Way without the stars in front of it.
      for (Ogre::Entity* entity : sky->StarEntities()) entity->setVisible(false);
      const TProbePicture bare = render();
      for (Ogre::Entity* entity : sky->StarEntities()) entity->setVisible(true);
      if (!pictures.empty()) SaveProbePicture(bare, pictures + "/" + view.Name + "-nostars.png");
      double sum = 0.0;
      long over24 = 0, over48 = 0;
      for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
          const float luma = ProbeLuminance(bare.At(px, py));
          sum += luma;
          if (luma > 24.0f) ++over24;
          if (luma > 48.0f) ++over48;
        }
      }
      const double pixels = static_cast<double>(width) * height;
      std::printf("milkyway %s mean=%.2f over24=%.4f over48=%.4f\n", view.Name, sum / pixels, over24 / pixels,
                  over48 / pixels);
    }
  }

  // Across the seams of the deep-space sphere: its three parts meet on three meridians of
  // the space node (longitudes 60, -60 and 180 degrees). Each view looks at a seam where it
  // crosses the galactic plane, the seam upright through the middle of the picture, the
  // globe behind the camera, without the stars.
  if (sky != nullptr && sky->SpaceNode() != nullptr) {
    const Ogre::Quaternion space = sky->SpaceNode()->_getDerivedOrientation();
    const Ogre::Vector3 galacticPole = skyDirection(192.859f, 27.128f);
    const Ogre::Vector3 spaceNorth = space * Ogre::Vector3::UNIT_Z;
    const struct {
      const char* Name;
      float Longitude;  // degrees, in the space node's frame
    } seams[] = {{"seam-60", 60.0f}, {"seam-300", -60.0f}, {"seam-180", 180.0f}};
    for (const auto& seam : seams) {
      const float lon = seam.Longitude * kDegree;
      // The seam's half meridian: the plane of the node's axis and the seam's direction at
      // latitude 0, on the side of that direction.
      const Ogre::Vector3 across = space * Ogre::Vector3(std::sin(lon), -std::cos(lon), 0.0f);
      const Ogre::Vector3 normal = spaceNorth.crossProduct(across).normalisedCopy();
      Ogre::Vector3 towards = normal.crossProduct(galacticPole).normalisedCopy();
      if (towards.dotProduct(across) < 0.0f) towards = -towards;
      const Ogre::Vector3 up = (spaceNorth - towards * towards.dotProduct(spaceNorth)).normalisedCopy();
      place(towards * 3.0f * radius, towards, up);
      std::printf("view %s sun=%.3f\n", seam.Name, towards.dotProduct(toSun()));
      for (Ogre::Entity* entity : sky->StarEntities()) entity->setVisible(false);
      const TProbePicture bare = render();
      save(bare, seam.Name);
      statistics(seam.Name);
      for (Ogre::Entity* entity : sky->StarEntities()) entity->setVisible(true);
      // The seam on screen: through the points of the meridian 5 degrees above and below.
      const auto onSeam = [&](float degrees) {
        const float a = degrees * kDegree;
        return (towards * std::cos(a) + up * std::sin(a)).normalisedCopy();
      };
      float topX, topY, bottomX, bottomY;
      if (!project(onSeam(5.0f), topX, topY) || !project(onSeam(-5.0f), bottomX, bottomY)) continue;
      // The mean difference of luma between the two pixels either side of a line `offset`
      // pixels right of the seam, over the rows of the middle of the picture.
      const auto step = [&](int offset) {
        double sum = 0.0;
        long count = 0;
        for (int py = height / 8; py < height - height / 8; ++py) {
          const float t = (py + 0.5f - topY) / (bottomY - topY);
          const int x = static_cast<int>(std::lround(topX + t * (bottomX - topX))) + offset;
          if (x < 1 || x >= width) continue;
          sum += std::fabs(ProbeLuminance(bare.At(x, py)) - ProbeLuminance(bare.At(x - 1, py)));
          ++count;
        }
        return count > 0 ? sum / count : 0.0;
      };
      // Across the seam: the larger of the steps before and after the pixel it runs
      // through; beside it, the same for the pixels 4 to 12 to either side.
      const auto pair = [&](int offset) { return std::max(step(offset), step(offset + 1)); };
      const double at = pair(0);
      double beside = 0.0, besideMax = 0.0;
      int lines = 0;
      for (int offset = 4; offset <= 12; ++offset) {
        for (int sign : {-1, 1}) {
          const double value = pair(sign * offset);
          beside += value;
          besideMax = std::max(besideMax, value);
          ++lines;
        }
      }
      double mean = 0.0;
      for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) mean += ProbeLuminance(bare.At(px, py));
      }
      std::printf("seam %s across=%.3f beside=%.3f beside_max=%.3f mean=%.2f x=%.1f\n", seam.Name, at,
                  beside / lines, besideMax, mean / (static_cast<double>(width) * height), 0.5f * (topX + bottomX));
    }
    // The node's north pole, where all three seams meet, in the middle of the picture.
    place(spaceNorth * 3.0f * radius, spaceNorth, -(space * Ogre::Vector3::UNIT_Y));
    std::printf("view seams-pole sun=%.3f\n", spaceNorth.dotProduct(toSun()));
    for (Ogre::Entity* entity : sky->StarEntities()) entity->setVisible(false);
    save(render(), "seams-pole");
    statistics("seams-pole");
    for (Ogre::Entity* entity : sky->StarEntities()) entity->setVisible(true);
  }

  // The day side from low over Giza, looking north over the Mediterranean to the limb, as
  // the wonders' probe sees it.
  {
    const float lat = 29.98f * kDegree, lon = 31.13f * kDegree;
    const Ogre::Vector3 up(std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat));
    const Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - up * up.z).normalisedCopy();
    const float altitude = 3000.0f;
    const Ogre::Vector3 target = up * radius;
    const Ogre::Vector3 position = target + up * altitude - north * altitude * 0.9f;
    const Ogre::Vector3 look = (target - position).normalisedCopy();
    place(position, look, (up - look * look.dotProduct(up)).normalisedCopy());
    std::printf("view day-low sun=%.3f\n", up.dotProduct(toSun()));
    const TProbePicture with = render();
    save(with, "day-low");
    statistics("day-low");
    coverCheck("day-low");
    inlandCheck("day-low");
  }

  // The whole globe from 4 radii, the terminator across its middle.
  {
    const Ogre::Vector3 sun = toSun();
    Ogre::Vector3 side = Ogre::Vector3::UNIT_Z.crossProduct(sun);
    side = side.squaredLength() > 1e-6f ? side.normalisedCopy() : sun.perpendicular();
    const Ogre::Vector3 from = (side * 0.95f + sun * 0.3f).normalisedCopy();
    place(from * 4.0f * radius, -from, Ogre::Vector3::UNIT_Z);
    std::printf("view far-globe sun=%.3f\n", from.dotProduct(sun));
    const TProbePicture with = render();
    save(with, "far-globe");
    statistics("far-globe");
    coverCheck("far-globe");
    inlandCheck("far-globe");
  }

  std::printf("shutdown=1\n");
  std::fflush(stdout);
  // The engine root lives until the process ends, as in the renderer's own tests.
  std::_Exit(0);
}
