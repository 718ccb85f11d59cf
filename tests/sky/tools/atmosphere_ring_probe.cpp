// The atmosphere's ring on fixed views of the built content (the scene root with every layer
// but the clouds, the sky fixed at 2024-03-20 12:00 UTC): what the ring draws for the camera
// against the mesh's whole strip, in one window of the size given. For each view it prints
//   ring <view> part_vertices=<the ring's vertex-shader invocations per frame>
//       whole_vertices=<the same with the whole strip> part_indices=<indices drawn>
//       whole_indices=<the mesh's> part_fragments=<the ring's fragment-shader invocations>
//       whole_fragments=<the same with the whole strip> changed=<pixels that differ in any
//       channel, without the sun's rays and the lens flares, which change at every drawing>
//       most_change=<the largest difference in a channel, the same way>
//       lit=<pixels the ring brightens by more than 8 in a channel>
// and, around them, "setup=1" and "shutdown=1". Views: "day-low" looks at the horizon from
// 3000 units up on the day side; "dusk" looks at the limb towards the sun from 0.06 radii up
// over the night side, the sun 2 degrees under the limb; "night" sees the night side from
// 1.6 radii, the rim of the air around it; "whole-globe" the whole globe from 3 radii, the
// day-night line across its middle; "sun" looks towards the sun 5 degrees over the horizon
// from 600 units up, the limb under it. With a picture folder each view is written as
// "<view>.png" and "<view>-whole.png", and the view without the ring as "<view>-bare.png".
// The scene runs on the probes' stepped timer (probe_start.h).
// Usage: atmosphere_ring_probe <resource folder> <width> <height> [<picture folder>]
#include "engine/diagnostics/pipeline_statistics.h"
#include "scene/layers/core_layer.h"
#include "scene/layers/layer.h"
#include "services/math/pi.h"
#include "sky/atmosphere/atmosphere.h"
#include "sky/atmosphere/scattering_ring_part.h"
#include "sky/scale/scale_controller.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_picture.h"
#include "tests/scene/tools/probe_start.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMesh.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr float kDegree = math::kRadiansPerDegreeF;

struct RingEarth : ProbeEarth {
  CScatteringRingPart* RingPart() const {
    for (const auto& layer : m_Layers) {
      auto* core = dynamic_cast<CoreLayer*>(layer.get());
      if (core != nullptr && core->GetAtmosphere() != nullptr) return core->GetAtmosphere()->RingPart();
    }
    return nullptr;
  }
  // The frame just drawn once more, the scene as it stands (no frame's start or end: nothing
  // moves between two such drawings).
  void Redraw() {
    if (SetCurrentWindow(Windows.front().Handle)) RenderWindowFrame(false);
  }
};

// Leaves out the render-queue groups of the sun's rays (with the sun's disc) and of the lens
// flares: the rays turn and the flares follow the sun's occlusion queries at every drawing.
class StillGroups : public Ogre::RenderQueueListener {
 public:
  void renderQueueStarted(Ogre::uint8 id, const Ogre::String&, bool& skip) override {
    if (id == 45 || id == 101) skip = true;
  }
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
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "%s: no picture of %s x %s\n", argv[0], argv[2], argv[3]);
    return 2;
  }

  TProbeProcess process(EquinoxTicks(12.0));
  RingEarth earth;
  if (!StartInWindow(earth, process.Windows(), folder, 0, 0, static_cast<unsigned>(width),
                     static_cast<unsigned>(height))) {
    return 0;
  }
  // Clouds would cover the limb.
  SetCloudLayers(earth, 0.0f);
  CScatteringRingPart* part = earth.RingPart();
  Ogre::Entity* ring =
      earth.SceneManager->hasEntity("bb2_Atmosphere02") ? earth.SceneManager->getEntity("bb2_Atmosphere02") : nullptr;
  if (part == nullptr || ring == nullptr) {
    std::printf("ring none\nshutdown=1\n");
    std::fflush(stdout);
    std::_Exit(0);
  }
  const Ogre::Renderable* ringRenderable = ring->getSubEntity(0);
  const size_t wholeIndices = ring->getMesh()->getSubMesh(0)->indexData->indexCount;

  const float radius = earth.Context().earthSphere.getRadius();
  Ogre::Vector3 toSun, side;
  SunAndSide(earth, toSun, side);
  Ogre::SceneNode* eye = HoldProbeCamera(earth, static_cast<unsigned>(width), static_cast<unsigned>(height));
  earth.Camera->setFOVy(Ogre::Degree(45.0f));
  Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;

  const auto place = [&](const Ogre::Vector3& position, const Ogre::Vector3& target, const Ogre::Vector3& up) {
    PlaceProbeCamera(earth, eye, radius, position, target, up);
  };
  // The frame drawn once more, counted: the picture and the ring's vertex-shader invocations.
  uint64_t fragments = 0;
  const auto draw = [&](uint64_t& vertices) {
    PipelineStatistics counts;
    counts.Account = [&](Ogre::Renderable& renderable) { return &renderable == ringRenderable ? 1 : 0; };
    vertices = 0;
    fragments = 0;
    counts.Reader = [&](uint64_t, uint8_t, int account, const PipelineStatistics::TCounts& c) {
      if (account != 1) return;
      vertices += c.Vertices;
      fragments += c.Fragments;
    };
    CountFrames(earth.SceneManager, counts, [&] { earth.Redraw(); });
    return ReadProbePicture(window);
  };

  // The point under the camera for the low views: the sun `elevation` degrees over its
  // horizon, towards `side`.
  const auto ground = [&](float elevation) {
    const float angle = (90.0f - elevation) * kDegree;
    return (toSun * std::cos(angle) + side * std::sin(angle)).normalisedCopy();
  };
  struct TView {
    const char* Name;
    Ogre::Vector3 Position, Target, Up;
  };
  const Ogre::Vector3 day = ground(35.0f);
  const Ogre::Vector3 dayAhead = (side - day * day.dotProduct(side)).normalisedCopy();
  const float lowDip = std::acos(radius / (radius + 3000.0f));  // to the horizon's point
  const float dip = std::acos(1.0f / 1.06f);
  const Ogre::Vector3 dusk = ground(-(dip / kDegree + 2.0f));
  const Ogre::Vector3 duskAhead = (toSun - dusk * dusk.dotProduct(toSun)).normalisedCopy();
  // From 600 units up the horizon lies 14 degrees under the level: the sun 5 degrees over it
  // and the limb both in view.
  const Ogre::Vector3 sunny = ground(5.0f);
  const Ogre::Vector3 sunnyPosition = sunny * (radius + 600.0f);
  const Ogre::Vector3 sunnyAhead = (toSun - sunny * sunny.dotProduct(toSun)).normalisedCopy();
  const float sunnyDown = 4.7f * kDegree;
  const TView views[] = {
      {"day-low", day * (radius + 3000.0f), (day * std::cos(lowDip) + dayAhead * std::sin(lowDip)) * radius, day},
      {"dusk", dusk * 1.06f * radius, dusk * 1.06f * radius + (duskAhead * std::cos(dip) - dusk * std::sin(dip)) * 1000.0f,
       dusk},
      {"night", (-toSun * 0.8f + side * 0.2f).normalisedCopy() * 1.6f * radius, Ogre::Vector3::ZERO,
       Ogre::Vector3::UNIT_Z},
      {"whole-globe", side * 3.0f * radius, Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z},
      {"sun", sunnyPosition, sunnyPosition + (sunnyAhead * std::cos(sunnyDown) - sunny * std::sin(sunnyDown)) * 1000.0f,
       sunny},
  };
  StillGroups still;
  for (const TView& view : views) {
    place(view.Position, view.Target, view.Up);
    for (int i = 0; i < 3; ++i) earth.RenderProbeFrame();
    uint64_t partVertices = 0, wholeVertices = 0;
    part->SetDrawWhole(false);
    const TProbePicture drawn = draw(partVertices);
    const uint64_t partFragments = fragments;
    const size_t partIndices = part->LastIndexCount();
    part->SetDrawWhole(true);
    const TProbePicture whole = draw(wholeVertices);
    const uint64_t wholeFragments = fragments;
    ring->setVisible(false);
    uint64_t none = 0;
    const TProbePicture bare = draw(none);
    ring->setVisible(true);
    // The same two without what changes at every drawing.
    earth.SceneManager->addRenderQueueListener(&still);
    const TProbePicture wholeStill = draw(none);
    part->SetDrawWhole(false);
    const TProbePicture partStill = draw(none);
    earth.SceneManager->removeRenderQueueListener(&still);
    long changed = 0, lit = 0;
    int most = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* a = partStill.At(x, y);
        const uint8_t* b = wholeStill.At(x, y);
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) ++changed;
        for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(int(a[k]) - int(b[k])));
        b = whole.At(x, y);
        const uint8_t* c = bare.At(x, y);
        if (b[0] > c[0] + 8 || b[1] > c[1] + 8 || b[2] > c[2] + 8) ++lit;
      }
    }
    std::printf("ring %s part_vertices=%llu whole_vertices=%llu part_indices=%zu whole_indices=%zu"
                " part_fragments=%llu whole_fragments=%llu changed=%ld most_change=%d lit=%ld\n",
                view.Name, static_cast<unsigned long long>(partVertices),
                static_cast<unsigned long long>(wholeVertices), partIndices, wholeIndices,
                static_cast<unsigned long long>(partFragments), static_cast<unsigned long long>(wholeFragments),
                changed, most, lit);
    std::fflush(stdout);
    if (!pictures.empty()) {
      SaveProbePicture(drawn, pictures + "/" + view.Name + ".png");
      SaveProbePicture(whole, pictures + "/" + view.Name + "-whole.png");
      SaveProbePicture(bare, pictures + "/" + view.Name + "-bare.png");
    }
  }
  std::printf("shutdown=1\n");
  std::fflush(stdout);
  // The engine root lives until the process ends, as in the renderer's own tests.
  std::_Exit(0);
}
