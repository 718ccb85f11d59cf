// The scene root on every monitor of the display, as the renderer shows the screensaver:
// one window per monitor (in the order the platform lists them, the primary first), each a
// viewport of the one engine camera, every frame started in the first window and drawn into
// the windows in that order. The view is held: the sky at 2024-03-20 12:00 UTC, the
// program's random numbers from the seed 26, the engine's timer and the scene's clocks
// standing still from before the layers load, every layer loaded (the wonders, the airplanes
// and the ships too) with the textures shrunk as the renderer's defaults ask, and the camera
// placed by the probe. For each view it draws a few frames and, in the last one, reads each
// window's picture right after that window was drawn, writes it as
// "<picture folder>/<view>-<width>x<height>.png" and prints:
//   monitor <width>x<height>+<x>+<y>            (one line per monitor, in drawing order)
//   setup=1
//   loaded=<names of the loaded layers>
//   view <view> <width>x<height> stars=<stars chosen> sky_triangles=<of the space spheres>
//       globe_parts=<parts of the land and the ocean drawn>/<tested>
//       ring_indices=<indices of the atmosphere's ring drawn>
//   (or "view <view> none" when the scene holds no object for it)
//   shutdown=1
// Views: "orbit" sees the globe from three radii across the day-night line, turned 15 degrees
// aside so that the edge of a window of 5:4 cuts it where a window of 16:9 still holds it
// whole, with the stars and the atmosphere's ring round it; "sunrise" looks from the night
// side at the sun just beyond the globe's edge, 26.5 degrees aside: well inside a 16:9 view,
// at the very edge of a 5:4 one, which sees a part of the points that test how much of the
// sun shows, with the rays and the lens flares; "airplane" and "ship" look at the first
// airplane in flight and the first ship under way over the day side from close by, the object
// 31 degrees aside, so that a window of 16:9 shows it and one of 5:4 does not.
// Usage: monitors_probe <resource folder> <picture folder>
#include "platform/display.h"
#include "scene/airplanes/plane.h"
#include "scene/airplanes/plane_group.h"
#include "scene/airplanes/planes.h"
#include "scene/layers/core_layer.h"
#include "scene/layers/layer.h"
#include "scene/layers/rirodoz_layer.h"
#include "scene/layers/space_layer.h"
#include "scene/ships/ship_control.h"
#include "services/time/global_timer.h"
#include "sky/atmosphere/atmosphere.h"
#include "sky/atmosphere/scattering_ring_part.h"
#include "sky/occlusion/globe_horizon.h"
#include "sky/stars/space_sphere_part.h"
#include "sky/stars/starry_sky.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_picture.h"
#include "tests/scene/tools/probe_start.h"
#include "tests/shell/x_test_windows.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The engine timer's and the scene clocks' time while the probe runs, seconds.
constexpr float kHeldTime = 100.0f;
// Frames drawn on each view before its pictures; the last one is read.
constexpr int kFramesPerView = 3;

struct MonitorsEarth : ProbeEarth {
  // The engine's timer stands still from here on, before anything of the scene reads it, and
  // the scene's clocks start from the same time in every run.
  void createScene() override {
    if (CGlobalTimer* timer = CGlobalTimer::getSingletonPtr()) {
      timer->Speed = 0.0f;
      timer->Time = kHeldTime;
      timer->Delta = 0.0f;
      timer->Last = timer->Now();
    }
    ProbeEarth::createScene();
    for (SceneClock* clock : {&m_SceneClock, &m_SteadyClock}) {
      clock->LastTime = kHeldTime;
      clock->HasTime = true;
      clock->Elapsed = kHeldTime;
    }
  }

  const std::vector<std::shared_ptr<Layer>>& Layers() const { return m_Layers; }
  template <typename T>
  T* Find() const {
    for (const auto& layer : m_Layers) {
      if (auto* found = dynamic_cast<T*>(layer.get())) return found;
    }
    return nullptr;
  }
};

// What the camera's work chose for the window just drawn.
struct TWindowWork {
  size_t Stars = 0;
  size_t SkyTriangles = 0;
  size_t GlobeTested = 0;
  size_t GlobeHidden = 0;
  size_t RingIndices = 0;
};

TWindowWork ReadWork(const MonitorsEarth& earth) {
  TWindowWork work;
  if (const SpaceLayer* space = earth.Find<SpaceLayer>()) {
    if (const CStarrySky* sky = space->GetStarrySky()) {
      for (const auto& selection : sky->StarSelections()) work.Stars += selection->Chosen();
      for (const auto& part : sky->SpaceParts()) work.SkyTriangles += part->LastTriangles();
    }
  }
  if (const CoreLayer* core = earth.Find<CoreLayer>()) {
    if (const CGlobeHorizon* horizon = core->GetHorizon()) {
      work.GlobeTested = horizon->Tested;
      work.GlobeHidden = horizon->Hidden;
    }
    const Atmosphere* atmosphere = core->GetAtmosphere();
    if (atmosphere != nullptr && atmosphere->RingPart() != nullptr) {
      work.RingIndices = atmosphere->RingPart()->LastIndexCount();
    }
  }
  return work;
}

// One frame as the renderer draws it: started in the first window, then every window in turn.
// With `pictures`, each window's picture is read right after it was drawn, with its work.
void Frame(MonitorsEarth& earth, std::vector<TProbePicture>* pictures, std::vector<TWindowWork>* work) {
  earth.FadeInStart = earth.Time - 10.0f;
  earth.ApplyInputCommands(-1);
  bool first = true;
  int index = 0;
  for (TWindowInfo& info : earth.Windows) {
    earth.ApplyInputCommands(index++);
    if (!earth.SetCurrentWindow(info.Handle)) continue;
    CGlobeHorizon* horizon = nullptr;
    if (CoreLayer* core = earth.Find<CoreLayer>()) horizon = core->GetHorizon();
    if (horizon != nullptr) horizon->Tested = horizon->Hidden = 0;
    earth.RenderWindowFrame(first);
    first = false;
    if (pictures != nullptr) pictures->push_back(ReadProbePicture(info.RenderWindow));
    if (work != nullptr) work->push_back(ReadWork(earth));
  }
}

// What a close view looks at: the object's node and the radius of its model's bounding sphere.
struct TSubject {
  Ogre::SceneNode* Node = nullptr;
  float Radius = 0.0f;
};

// The first airplane in flight and the first ship under way whose place the sun lights well.
bool DayPlace(const Ogre::Vector3& at, const Ogre::Vector3& toSun) {
  return at.normalisedCopy().dotProduct(toSun) > 0.3f;
}

TSubject FirstAirplaneByDay(const RirodozLayer* wonders, const Ogre::Vector3& toSun) {
  if (wonders == nullptr || wonders->GetPlanes() == nullptr) return {};
  for (const auto& group : wonders->GetPlanes()->groups) {
    for (const auto& plane : group->airplanes) {
      if (plane->flying && plane->node != nullptr && plane->entity != nullptr &&
          DayPlace(plane->node->_getDerivedPosition(), toSun)) {
        return {plane->node, plane->entity->getWorldBoundingSphere(true).getRadius()};
      }
    }
  }
  return {};
}

TSubject FirstShipByDay(const RirodozLayer* wonders, const Ogre::Vector3& toSun) {
  CShipControl* ships = wonders != nullptr ? wonders->GetShips() : nullptr;
  if (ships == nullptr) return {};
  for (const auto& ship : ships->ships) {
    if (!ship.shown || ship.node == nullptr || ship.entities.empty()) continue;
    if (!DayPlace(ship.node->_getDerivedPosition(), toSun)) continue;
    float radius = 0.0f;
    for (const Ogre::Entity* entity : ship.entities) {
      radius = std::max(radius, entity->getWorldBoundingSphere(true).getRadius());
    }
    return {ship.node, radius};
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s folder pictures\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string pictures = argv[2];

  TProbeProcess process(EquinoxTicks(12.0));
  const std::vector<platform::MonitorDescription> monitors = platform::ListMonitors();
  if (monitors.empty()) {
    std::fprintf(stderr, "no monitors on the display\n");
    return 2;
  }
  x_test_windows::Windows& windows = process.Windows();
  {
    MonitorsEarth earth;
    earth.Options["ShowRirodoz"] = "true";
    TakeRendererTextureOption(earth);
    earth.SetResourcePath(folder);
    for (const platform::MonitorDescription& monitor : monitors) {
      TWindowInfo info;
      info.Width = static_cast<unsigned>(monitor.rect.Width());
      info.Height = static_cast<unsigned>(monitor.rect.Height());
      info.FullScreen = true;
      info.Handle = windows.Create(monitor.rect.left, monitor.rect.top, info.Width, info.Height);
      earth.Windows.push_back(info);
      std::printf("monitor %dx%d+%d+%d\n", monitor.rect.Width(), monitor.rect.Height(), monitor.rect.left,
                  monitor.rect.top);
    }
    if (!earth.Setup(&earth.Options)) {
      std::printf("setup=0\n");
      return 0;
    }
    std::printf("setup=1\n");
    earth.CreateLayers();
    // The levels of detail made beside the loading are all in before any view is drawn.
    if (RirodozLayer* wonders = earth.Find<RirodozLayer>()) wonders->FinishDetail(true);
    std::string loaded;
    for (const auto& layer : earth.Layers()) {
      if (layer->m_bLoaded) loaded += (loaded.empty() ? "" : ",") + layer->GetName();
    }
    std::printf("loaded=%s\n", loaded.c_str());

    const float radius = earth.Context().earthSphere.getRadius();
    Ogre::Vector3 toSun, side;
    SunAndSide(earth, toSun, side);
    const TWindowInfo& first = earth.Windows.front();
    Ogre::SceneNode* eye = HoldProbeCamera(earth, first.Width, first.Height);
    earth.Camera->setFOVy(Ogre::Degree(45.0f));

    // The camera at `position` looking at `at`, then turned `aside` degrees about its own
    // upright axis, so that `at` lies that far from the middle of the view, on its level.
    const auto look = [&](const Ogre::Vector3& position, const Ogre::Vector3& at, float aside,
                          const Ogre::Vector3& up) {
      PlaceProbeCamera(earth, eye, radius, position, at, up);
      eye->setOrientation(eye->getOrientation() * Ogre::Quaternion(Ogre::Degree(aside), Ogre::Vector3::UNIT_Y));
    };
    struct TView {
      const char* Name;
      TSubject Object;  // looked at from close by; none for the orbit and the sunrise
    };
    const RirodozLayer* wonders = earth.Find<RirodozLayer>();
    const TView views[] = {{"orbit", {}},
                           {"sunrise", {}},
                           {"airplane", FirstAirplaneByDay(wonders, toSun)},
                           {"ship", FirstShipByDay(wonders, toSun)}};
    for (const TView& view : views) {
      if (std::string(view.Name) == "orbit") {
        const Ogre::Vector3 position = (toSun * 0.5f + side).normalisedCopy() * 3.0f * radius;
        look(position, Ogre::Vector3::ZERO, 15.0f, Ogre::Vector3::UNIT_Z);
      } else if (std::string(view.Name) == "sunrise") {
        const float a = Ogre::Degree(20.5f).valueRadians();
        const Ogre::Vector3 position = (-toSun * std::cos(a) + side * std::sin(a)) * 3.0f * radius;
        look(position, position + toSun, 26.5f, Ogre::Vector3::UNIT_Z);
      } else if (view.Object.Node != nullptr && view.Object.Radius > 0.0f) {
        // From the south and above, so far that the model spans 3.5 degrees each way from its
        // middle: 31 degrees aside it lies inside the 36 degrees of a 16:9 view's half width
        // and beyond the 27 of a 5:4 view's.
        const Ogre::Vector3 at = view.Object.Node->_getDerivedPosition();
        const Ogre::Vector3 up = at.normalisedCopy();
        const Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - up * up.z).normalisedCopy();
        const float distance = view.Object.Radius / std::tan(Ogre::Degree(3.5f).valueRadians());
        look(at - north * distance * 0.8f + up * distance * 0.6f, at, 31.0f, up);
      } else {
        std::printf("view %s none\n", view.Name);
        continue;
      }
      for (int i = 1; i < kFramesPerView; ++i) Frame(earth, nullptr, nullptr);
      std::vector<TProbePicture> shots;
      std::vector<TWindowWork> work;
      Frame(earth, &shots, &work);
      for (size_t w = 0; w < shots.size() && w < work.size(); ++w) {
        const std::string size = std::to_string(shots[w].Width) + "x" + std::to_string(shots[w].Height);
        SaveProbePicture(shots[w], pictures + "/" + view.Name + "-" + size + ".png");
        std::printf("view %s %s stars=%zu sky_triangles=%zu globe_parts=%zu/%zu ring_indices=%zu\n", view.Name,
                    size.c_str(), work[w].Stars, work[w].SkyTriangles, work[w].GlobeTested - work[w].GlobeHidden,
                    work[w].GlobeTested, work[w].RingIndices);
      }
    }

    eye->detachObject(earth.Camera);
    earth.SceneManager->destroySceneNode(eye);
    earth.DeleteResources();
  }
  std::printf("shutdown=1\n");
  std::fflush(stdout);
  return 0;
}
