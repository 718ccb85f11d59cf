// Starts the scene root's engine in plain X windows and renders a few frames, as the
// renderer does, then prints what the tests check:
//   setup=<0|1>
//   frames=<frames rendered> started=<frame-started events> ended=<frame-ended events>
//   window <i>: <r> <g> <b>        (centre pixel of each window)
// Usage: engine_startup_probe <resource folder> <windows> <frames>
// The start-up may end the process itself (exit code -1) when the resources fail.
#include "scene/root/earth.h"
#include "services/log/program_log.h"
#include "tests/shell/x_test_windows.h"

#include <OgreFrameListener.h>
#include <OgreRoot.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Counter : Ogre::FrameListener {
  bool frameStarted(const Ogre::FrameEvent&) override {
    ++Started;
    return true;
  }
  bool frameEnded(const Ogre::FrameEvent&) override {
    ++Ended;
    return true;
  }
  int Started = 0;
  int Ended = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s folder windows frames\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const int frames = std::atoi(argv[3]);

  CreateProgramLog();
  x_test_windows::Windows windows;
  CEarth earth;
  earth.SetResourcePath(folder);
  for (int i = 0; i < count; ++i) {
    TWindowInfo info;
    info.Width = 160;
    info.Height = 120;
    info.Handle = windows.Create(20 + 200 * i, 40, info.Width, info.Height);
    earth.Windows.push_back(info);
    earth.CreateRenderWindows();
    earth.CreateCamera();
  }
  const bool setup = earth.Setup(&earth.Options);
  std::printf("setup=%d\n", setup ? 1 : 0);
  if (!setup) return 0;
  // The scene root's own fade-in is not what is probed here.
  earth.FadingIn = false;
  earth.Brightness = 1.0f;

  Counter counter;
  Ogre::Root::getSingleton().addFrameListener(&counter);
  for (int f = 0; f < frames; ++f) {
    bool first = true;
    for (const TWindowInfo& info : earth.Windows) {
      if (!earth.SetCurrentWindow(info.Handle)) continue;
      earth.RenderWindowFrame(first);
      first = false;
    }
    if (f == 0) {
      const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("first_frame_ms=%.1f\n", ms);
    }
  }
  std::printf("frames=%d started=%d ended=%d\n", frames, counter.Started, counter.Ended);
  int i = 0;
  for (const TWindowInfo& info : earth.Windows) {
    const x_test_windows::TColour c =
        windows.Pixel(info.Handle, static_cast<int>(info.Width / 2), static_cast<int>(info.Height / 2));
    std::printf("window %d: %d %d %d\n", i++, c.R, c.G, c.B);
  }
  std::fflush(stdout);
  Ogre::Root::getSingleton().removeFrameListener(&counter);
  return 0;
}
