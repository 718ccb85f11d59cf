// Runs the scene root from start-up to shut-down as the renderer does, in plain X windows
// on the built resource archive, and prints what the tests check:
//   scene_manager=<type name>
//   frames=<frames rendered> started=<engine frame-started events> updates=<scene updates>
//   fade <seconds> level <fade level> window <i>: <r> <g> <b>
//       (centre pixel of a white test plane lit by the ambient light only, under the
//        full-screen fader)
//   shutdown=1
// With a third argument it also writes each window at each fade time as
// "<folder>/fade-<seconds>-<i>.png". The start-up ends the process itself (exit code -1)
// when the resources fail. The scene runs on the probes' stepped timer (probe_start.h), so
// each fade time is that of the frame. Built with the address sanitizer as well (fuzz build).
// Usage: scene_root_probe <resource folder> <windows> [<picture folder>]
#include "scene/root/earth.h"
#include "scene/camera/atlas_controlled_camera.h"
#include "engine/utilities/engine_utilities.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_picture.h"
#include "tests/scene/tools/probe_start.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreFrameListener.h>
#include <OgreMeshManager.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const char kGroup[] = "AmbientProbe";

// A material that shows nothing but the scene's ambient light, on white.
const char kMaterial[] = R"(vertex_program Probe/AmbientVP glsl
{
    source probe_ambient_vp.glsl
    default_params
    {
        param_named_auto worldViewProj worldviewproj_matrix
    }
}
fragment_program Probe/AmbientFP glsl
{
    source probe_ambient_fp.glsl
    default_params
    {
        param_named_auto ambient ambient_light_colour
    }
}
material Probe/Ambient
{
    technique
    {
        pass
        {
            cull_hardware none
            vertex_program_ref Probe/AmbientVP
            {
            }
            fragment_program_ref Probe/AmbientFP
            {
            }
        }
    }
}
)";

const char kVertex[] = R"(#version 330 core
uniform mat4 worldViewProj;
in vec4 vertex;
void main() { gl_Position = worldViewProj * vertex; }
)";

const char kFragment[] = R"(#version 330 core
uniform vec4 ambient;
out vec4 fragColour;
void main() { fragColour = vec4(ambient.rgb, 1.0); }
)";

struct Counter : Ogre::FrameListener {
  bool frameStarted(const Ogre::FrameEvent&) override {
    ++Started;
    return true;
  }
  int Started = 0;
};

// Counts the scene updates: the frame callbacks run in the update's last step.
struct UpdateCounter : CFrameCallback {
  void OnFrame(void*) override { ++Updates; }
  int Updates = 0;
};

void Write(const std::filesystem::path& path, const char* text) { std::ofstream(path) << text; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s folder windows [picture folder]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const std::string pictures = argc > 3 ? argv[3] : "";

  TProbeProcess process(EquinoxTicks(12.0));
  x_test_windows::Windows& windows = process.Windows();
  {
    ProbeEarth earth;
    earth.SetResourcePath(folder);
    for (int i = 0; i < count; ++i) {
      TWindowInfo info;
      info.Width = 160 + 40 * i;
      info.Height = 120;
      info.Handle = windows.Create(20 + 260 * i, 40, info.Width, info.Height);
      earth.Windows.push_back(info);
      earth.CreateRenderWindows();
      earth.CreateCamera();
    }
    // ORBIQUA_PROBE_WHOLE_SCENE=1: the whole scene, the wonders with their airplanes and light
    // billboards and the life layers included (the sanitizer run); else the globe and the sky,
    // whose frames are short enough to time the fade-in.
    const char* whole = std::getenv("ORBIQUA_PROBE_WHOLE_SCENE");
    earth.Options["ShowRirodoz"] = whole != nullptr && std::string(whole) == "1" ? "true" : "false";
    TakeRendererTextureOption(earth);
    if (!earth.Setup(&earth.Options)) {
      std::printf("setup=0\n");
      return 0;
    }
    earth.CreateLayers();
    SettleProbeScene(earth);
    std::printf("scene_manager=%s\n", earth.SceneManager->getTypeName().c_str());

    // The test plane covers the middle of every window.
    const std::filesystem::path programs = std::filesystem::temp_directory_path() /
                                           ("orbiqua-probe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(programs);
    Write(programs / "probe_ambient.material", kMaterial);
    Write(programs / "probe_ambient_vp.glsl", kVertex);
    Write(programs / "probe_ambient_fp.glsl", kFragment);
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(programs.string(), "FileSystem", kGroup);
    groups.initialiseResourceGroup(kGroup);
    Ogre::MeshManager::getSingleton().createPlane("ProbePlane", kGroup, Ogre::Plane(Ogre::Vector3::UNIT_Z, 0.0f),
                                                  2500.0f, 2500.0f);
    Ogre::Entity* plane = earth.SceneManager->createEntity("ProbePlane", "ProbePlane", kGroup);
    plane->setMaterialName("Probe/Ambient", kGroup);
    Ogre::SceneNode* node = earth.SceneManager->getRootSceneNode()->createChildSceneNode();
    node->attachObject(plane);
    Ogre::SceneNode* eye = earth.SceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 5000));
    eye->attachObject(earth.Camera);

    Counter counter;
    UpdateCounter updates;
    Ogre::Root::getSingleton().addFrameListener(&counter);
    earth.AddFrameCallback(nullptr, &updates);
    int frames = 0;
    const auto frame = [&] {
      bool first = true;
      for (const TWindowInfo& info : earth.Windows) {
        if (!earth.SetCurrentWindow(info.Handle)) continue;
        earth.RenderWindowFrame(first);
        first = false;
      }
      ++frames;
    };
    // The fade-in at chosen times since its start: three frames each, so that every window
    // shows the scene of that time.
    for (const float seconds : {1.0f, 4.0f, 6.0f}) {
      for (int i = 0; i < 3; ++i) {
        StepProbeClock(earth);
        earth.FadeInStart = earth.Time - seconds;
        frame();
      }
      int i = 0;
      for (const TWindowInfo& info : earth.Windows) {
        WaitForPresentedFrames(info.RenderWindow);
        const x_test_windows::TColour c =
            windows.Pixel(info.Handle, static_cast<int>(info.Width / 2), static_cast<int>(info.Height / 2));
        std::printf("fade %.0f level %.4f window %d: %d %d %d\n", seconds, earth.Brightness, i, c.R, c.G, c.B);
        if (!pictures.empty()) {
          info.RenderWindow->writeContentsToFile(pictures + "/fade-" + std::to_string(static_cast<int>(seconds)) +
                                                 "-" + std::to_string(i) + ".png");
        }
        ++i;
      }
    }
    std::printf("frames=%d started=%d updates=%d\n", frames, counter.Started, updates.Updates);
    Ogre::Root::getSingleton().removeFrameListener(&counter);
    earth.RemoveFrameCallback(&updates);

    // Shut-down as the renderer does it: the scene's resources, then the scene root.
    eye->detachObject(earth.Camera);
    earth.SceneManager->destroySceneNode(eye);
    DestroySceneNode(node);
    earth.DeleteResources();
    std::filesystem::remove_all(programs);
  }
  std::printf("shutdown=1\n");
  std::fflush(stdout);
  return 0;
}
