// What the whole scene asks of the GL on fixed views: the scene root as the renderer starts
// it, with every layer (the clouds, the wonders, the airplanes, the ships, the living world),
// the sky fixed at 2024-03-20 12:00 UTC and the program's random numbers from the seed 26,
// in one 1280 x 720 window, on the probes' stepped timer (probe_start.h). For each view it draws a few frames, then counts three with the
// GL's pipeline statistics and prints their means per frame:
//   setup=1
//   layers=<name>,... loaded=<names of the loaded layers>
//   view <name> fragments_per_pixel=<fragment-shader invocations per pixel>
//       vertices=<vertex-shader invocations> primitives=<primitives submitted>
//   group <view> <id> fragments_per_pixel=<...> vertices=<...>
//   programs <view> detail=<1 when any ground detail value is above 0, else 0>
//       <the fragment programs of the continents' and the ocean's materials, each once>
//   maps <view> <unit>=<pixel format>...   the ocean's water mask ("Alpha") and shallow water
//       ("Depth") as drawn
//   mean fragments_per_pixel=<over the views> vertices=<over the views>
//   shutdown=1
// Views: "far-day" sees the whole globe from 3 radii with the sun behind the camera;
// "terminator" the whole globe from 3 radii with the day-night line across its middle;
// "night" the night side with its town lights from 1.6 radii; "low-slant" looks at a
// slant over the day side from 3000 units up; "limb" looks level at the limb from 600
// units up on the day side. With a picture folder each view is written as "<view>.png".
// ORBIQUA_PROBE_UNCULLED=1 draws the globe's hidden parts as well, for the cost and the
// picture without leaving them out. ORBIQUA_PROBE_WHOLE_SKY=1 draws the whole space spheres
// and every star in view, also behind the globe's disc. ORBIQUA_PROBE_SKY_CHECK=1 compares,
// for each view, pictures with the scene clock held still with those drawn with the whole sky
// and prints
//   sky_check <view> unsteady=<pixels that change between pictures drawn alike>
//       whole=<pixels the whole sky changes> space_triangles=<drawn>/<of the spheres>
// ORBIQUA_PROBE_HIDE=land (the continents and the polar ice) or =ocean leaves that part of
// the globe out of every view, for what the other costs alone (llvmpipe counts the ocean's
// fragments before the stencil test: without the land's marks its count stays the same).
// ORBIQUA_PROBE_TIMED_FRAMES=<n> draws n more frames of each view and prints what they took
// (bench/fixed_views.sh compares builds by it):
//   frame <view> period_ms=<wall time per frame> cpu_ms=<processor time of all threads per frame>
//       main_ms=<processor time of the drawing thread alone per frame>
// Usage: frame_cost_probe <resource folder> [<picture folder>]
#include "engine/diagnostics/pipeline_statistics.h"
#include "scene/layers/core_layer.h"
#include "scene/layers/layer.h"
#include "scene/layers/space_layer.h"
#include "sky/occlusion/globe_horizon.h"
#include "sky/stars/space_sphere_part.h"
#include "sky/stars/starry_sky.h"
#include "sky/scale/scale_controller.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_picture.h"
#include "tests/scene/tools/probe_start.h"

#include "sky/effects/height_params_effect.h"
#include "sky/ocean/water.h"
#include "engine/materials/material_utilities.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <time.h>

namespace {

using CostEarth = ProbeEarth;

void Frame(CostEarth& earth) { earth.RenderProbeFrame(); }

// The processor time of the whole process, or of the calling thread alone.
double CpuMs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

CStarrySky* FindSky(const CostEarth& earth) {
  for (const auto& layer : earth.Layers()) {
    if (auto* space = dynamic_cast<SpaceLayer*>(layer.get())) return space->GetStarrySky();
  }
  return nullptr;
}

// The sky check of one view (see the head of the file): the pictures are drawn by turns,
// three of each, with the scene clock held still (SteadyDifferences).
void CheckSky(CostEarth& earth, CStarrySky& sky, const char* view, bool whole) {
  const THeldTimer held;
  Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;
  const auto picture = [&](bool wholeSky) {
    sky.DrawBehindGlobe(wholeSky);
    Frame(earth);
    Frame(earth);
    return ReadProbePicture(window);
  };
  std::vector<TProbePicture> parts, wholes;
  size_t drawn = 0, own = 0;
  for (int i = 0; i < 3; ++i) {
    parts.push_back(picture(false));
    if (i == 0) {
      for (const auto& part : sky.SpaceParts()) {
        drawn += part->LastTriangles();
        own += part->OwnTriangles();
      }
    }
    wholes.push_back(picture(true));
  }
  size_t still = 0;
  const size_t changed = SteadyDifferences(parts, wholes, still);
  if (const char* folder = std::getenv("ORBIQUA_PROBE_SKY_CHECK_PICTURES")) {
    SaveProbePicture(parts[0], std::string(folder) + "/" + view + "-part.png");
    SaveProbePicture(wholes[0], std::string(folder) + "/" + view + "-whole.png");
  }
  std::printf("sky_check %s unsteady=%zu whole=%zu space_triangles=%zu/%zu\n", view, still, changed, drawn, own);
  sky.DrawBehindGlobe(whole);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s folder [pictures]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string pictures = argc > 2 ? argv[2] : "";
  const int width = 1280, height = 720;
  const double pixels = static_cast<double>(width) * height;

  TProbeProcess process(EquinoxTicks(12.0));
  {
    CostEarth earth;
    earth.Options["ShowRirodoz"] = "true";
    if (!StartInWindow(earth, process.Windows(), folder, 0, 0, width, height)) return 0;
    std::string names, loaded;
    for (const auto& layer : earth.Layers()) {
      names += (names.empty() ? "" : ",") + layer->GetName();
      if (layer->m_bLoaded) loaded += (loaded.empty() ? "" : ",") + layer->GetName();
    }
    std::printf("layers=%s loaded=%s\n", names.c_str(), loaded.c_str());
    if (std::getenv("ORBIQUA_PROBE_UNCULLED") != nullptr) {
      for (const auto& layer : earth.Layers()) {
        auto* core = dynamic_cast<CoreLayer*>(layer.get());
        if (core == nullptr || core->GetHorizon() == nullptr) continue;
        for (Ogre::Entity* continent : core->GetContinents()) core->GetHorizon()->Detach(continent);
        if (core->GetWater() != nullptr) core->GetHorizon()->Detach(core->GetWater()->Ocean());
      }
    }

    const char* timedValue = std::getenv("ORBIQUA_PROBE_TIMED_FRAMES");
    const int timedFrames = timedValue != nullptr ? std::max(std::atoi(timedValue), 0) : 0;

    CStarrySky* sky = FindSky(earth);
    const bool wholeSky = std::getenv("ORBIQUA_PROBE_WHOLE_SKY") != nullptr;
    if (sky != nullptr) sky->DrawBehindGlobe(wholeSky);
    // What each half of the globe's group costs: the other half left out.
    if (const char* hide = std::getenv("ORBIQUA_PROBE_HIDE")) {
      const std::string part = hide;
      if (part != "land" && part != "ocean") {
        std::fprintf(stderr, "ORBIQUA_PROBE_HIDE=%s: neither land nor ocean, nothing left out\n", hide);
      }
      for (const auto& layer : earth.Layers()) {
        auto* core = dynamic_cast<CoreLayer*>(layer.get());
        if (core == nullptr) continue;
        if (part == "land") {
          for (Ogre::Entity* continent : core->GetContinents()) continent->setVisible(false);
        } else if (part == "ocean" && core->GetWater() != nullptr && core->GetWater()->Ocean() != nullptr) {
          core->GetWater()->Ocean()->setVisible(false);
        }
      }
    }

    const float radius = earth.Context().earthSphere.getRadius();
    Ogre::Vector3 toSun, side;
    SunAndSide(earth, toSun, side);
    Ogre::SceneNode* eye = HoldProbeCamera(earth, width, height);
    earth.Camera->setFOVy(Ogre::Degree(45.0f));

    const auto place = [&](const Ogre::Vector3& position, const Ogre::Vector3& target, const Ogre::Vector3& up) {
      PlaceProbeCamera(earth, eye, radius, position, target, up);
    };
    // A place on the day side halfway between the point under the sun and the terminator.
    const Ogre::Vector3 day = (toSun + side * 0.6f).normalisedCopy();
    const Ogre::Vector3 dayNorth = (Ogre::Vector3::UNIT_Z - day * day.z).normalisedCopy();

    struct TView {
      const char* Name;
      Ogre::Vector3 Position, Target, Up;
    };
    const TView views[] = {
        {"far-day", toSun * 3.0f * radius, Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z},
        {"terminator", side * 3.0f * radius, Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z},
        {"night", (-toSun * 0.8f + side * 0.2f).normalisedCopy() * 1.6f * radius, Ogre::Vector3::ZERO,
         Ogre::Vector3::UNIT_Z},
        {"low-slant", day * (radius + 3000.0f) - dayNorth * 2700.0f, day * radius + dayNorth * 4000.0f, day},
        {"limb", day * (radius + 600.0f), day * radius + dayNorth * 20000.0f, day},
    };
    double sumFragments = 0.0, sumVertices = 0.0;
    int counted = 0;
    for (const TView& view : views) {
      place(view.Position, view.Target, view.Up);
      for (int i = 0; i < 6; ++i) Frame(earth);
      PipelineStatistics statistics;
      const int frames = 3;
      CountFrames(earth.SceneManager, statistics, [&] {
        for (int i = 0; i < frames; ++i) Frame(earth);
      });
      for (const auto& group : statistics.Groups) {
        std::printf("group %s %u fragments_per_pixel=%.3f vertices=%.0f\n", view.Name,
                    static_cast<unsigned>(group.first),
                    static_cast<double>(group.second.Fragments) / frames / pixels,
                    static_cast<double>(group.second.Vertices) / frames);
      }
      const PipelineStatistics::TCounts total = statistics.Total();
      const double fragments = static_cast<double>(total.Fragments) / frames / pixels;
      const double vertices = static_cast<double>(total.Vertices) / frames;
      {
        const CHeightParamsEffect* height = earth.Context().heightParams;
        const bool detail = height != nullptr && (height->DetailParams.x > 0.0f || height->DetailParams.y > 0.0f ||
                                                  height->DetailParams.z > 0.0f);
        std::set<std::string> programs;
        const auto add = [&programs](const Ogre::MaterialPtr& material) {
          Ogre::Pass* pass = FirstPass(material);
          if (pass != nullptr && pass->hasFragmentProgram()) programs.insert(pass->getFragmentProgramName());
        };
        for (const auto& layer : earth.Layers()) {
          auto* core = dynamic_cast<CoreLayer*>(layer.get());
          if (core == nullptr) continue;
          for (const std::string& name : core->GetSurfaceMaterials()) add(FindMaterial(name));
          if (core->GetWater() != nullptr) add(core->GetWater()->Material());
        }
        std::string names;
        for (const std::string& name : programs) names += " " + name;
        std::printf("programs %s detail=%d%s\n", view.Name, detail ? 1 : 0, names.c_str());
        std::string maps;
        for (const auto& layer : earth.Layers()) {
          auto* core = dynamic_cast<CoreLayer*>(layer.get());
          if (core == nullptr || core->GetWater() == nullptr) continue;
          Ogre::Pass* pass = FirstPass(core->GetWater()->Material());
          if (pass == nullptr) continue;
          for (const char* unit : {"Alpha", "Depth"}) {
            const Ogre::TextureUnitState* state = pass->getTextureUnitState(unit);
            const Ogre::TexturePtr texture = state != nullptr ? state->_getTexturePtr() : Ogre::TexturePtr();
            if (texture) maps += std::string(" ") + unit + "=" + Ogre::PixelUtil::getFormatName(texture->getFormat());
          }
        }
        std::printf("maps %s%s\n", view.Name, maps.c_str());
      }
      std::printf("view %s fragments_per_pixel=%.3f vertices=%.0f primitives=%.0f\n", view.Name, fragments, vertices,
                  static_cast<double>(total.Primitives) / frames);
      sumFragments += fragments;
      sumVertices += vertices;
      ++counted;
      if (timedFrames > 0) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = CpuMs(), mainStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < timedFrames; ++i) Frame(earth);
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
        std::printf("frame %s period_ms=%.2f cpu_ms=%.2f main_ms=%.2f\n", view.Name, wall / timedFrames,
                    (CpuMs() - cpuStart) / timedFrames, (CpuMs(CLOCK_THREAD_CPUTIME_ID) - mainStart) / timedFrames);
      }
      if (!pictures.empty()) {
        SaveProbePicture(ReadProbePicture(earth.Windows.front().RenderWindow), pictures + "/" + view.Name + ".png");
      }
      if (sky != nullptr && std::getenv("ORBIQUA_PROBE_SKY_CHECK") != nullptr) {
        CheckSky(earth, *sky, view.Name, wholeSky);
      }
    }
    std::printf("mean fragments_per_pixel=%.3f vertices=%.0f\n", sumFragments / counted, sumVertices / counted);

    eye->detachObject(earth.Camera);
    earth.SceneManager->destroySceneNode(eye);
    earth.DeleteResources();
  }
  std::printf("shutdown=1\n");
  std::fflush(stdout);
  return 0;
}
