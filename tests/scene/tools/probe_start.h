// The start-up that the probes of the real scene share, so that one run of a probe draws the
// same pictures on a slow machine as on a fast one, and draws them as the renderer does by
// default:
// - the sky stands at an instant the probe gives (and may change between its views);
// - the program's random numbers come from the seed 26;
// - the engine's timer (the scene's clock and the application's) moves only when the probe
//   steps it, by whole milliseconds from 0: a frame of a probe is 40 ms of it, however long
//   it takes to draw here;
// - the scene's own clocks start from 0 once the layers are in, and the levels of detail
//   that the wonders layer makes beside the loading are all in before the first frame;
// - textures load as the renderer loads them for an empty settings store: its option
//   "ShrinkTextures" is "true" (the probe may set the option itself before the start).
// And the two things most probes measure: what frames ask of the GL (pipeline statistics
// by render-queue group) and what they cost the processor. Header only.
#pragma once

#include "engine/base_application.h"
#include "engine/diagnostics/pipeline_statistics.h"
#include "scene/layers/layer.h"
#include "scene/layers/rirodoz_layer.h"
#include "scene/root/earth.h"
#include "services/log/program_log.h"
#include "services/time/astronomical_time.h"
#include "services/time/global_timer.h"
#include "tests/shell/x_test_windows.h"

#include <OgreSceneManager.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

// A frame's step of the probes' timer.
constexpr uint64_t kProbeFrameMilliseconds = 40;

// The probes' timer: milliseconds since the start.
inline uint64_t& ProbeClockMilliseconds() {
  static uint64_t milliseconds = 0;
  return milliseconds;
}

// The sky's instant: ticks of 100 ns since 1970, UTC.
inline int64_t& ProbeSkyTicks() {
  static int64_t ticks = 0;
  return ticks;
}
inline int64_t ProbeSkyNow() { return ProbeSkyTicks(); }

// `hour` UTC on 2024-03-20, the March equinox (the sun over longitude (12 - hour) x 15
// degrees), in ticks of 100 ns since 1970.
inline int64_t EquinoxTicks(double hour) {
  return (int64_t{1710892800} + static_cast<int64_t>(hour * 3600.0)) * 10000000;
}

// The ticks of a Julian day.
inline int64_t JulianDayTicks(double julianDay) {
  return static_cast<int64_t>((julianDay - 2440587.5) * 86400.0 * 1e7);
}

// Moves the probes' timer on by `milliseconds`, and the application's clock (the fade-in's)
// with it.
inline void StepProbeClock(BaseApplication& application, uint64_t milliseconds = kProbeFrameMilliseconds) {
  ProbeClockMilliseconds() += milliseconds;
  application.Time = static_cast<float>(ProbeClockMilliseconds()) / 1000.0f;
}

// The process-wide part of the start-up, in place while it lives: the sky at `skyTicks`,
// the seed, the program log, the X windows and the stepped timer (the engine takes it for
// its own and lets it go when it shuts down).
class TProbeProcess {
 public:
  explicit TProbeProcess(int64_t skyTicks) {
    ProbeSkyTicks() = skyTicks;
    SetAstronomicalTickSource(&ProbeSkyNow);
    setenv("ORBIQUA_SEED", "26", 1);
    CreateProgramLog();
    m_Windows = std::make_unique<x_test_windows::Windows>();
    m_Timer = new CGlobalTimer([] { return static_cast<unsigned long>(ProbeClockMilliseconds()); },
                               [] { ProbeClockMilliseconds() = 0; });
  }
  ~TProbeProcess() {
    // Still ours where the engine never started or ended.
    if (CGlobalTimer::getSingletonPtr() == m_Timer) delete m_Timer;
    SetAstronomicalTickSource(nullptr);
  }
  TProbeProcess(const TProbeProcess&) = delete;
  TProbeProcess& operator=(const TProbeProcess&) = delete;

  x_test_windows::Windows& Windows() { return *m_Windows; }

 private:
  std::unique_ptr<x_test_windows::Windows> m_Windows;
  CGlobalTimer* m_Timer = nullptr;
};

// The option the renderer's settings give an empty store, unless the probe set it.
inline void TakeRendererTextureOption(CEarth& earth) { earth.Options.emplace("ShrinkTextures", "true"); }

// The part of the start-up after the scene root's set-up and its layers' loading: the
// application's clock follows the probes' timer alone (the fade-in starts now), the scene's
// clocks start from 0 and the wonders' levels of detail are in.
template <class Earth>
void SettleProbeScene(Earth& earth) {
  earth.Timer = nullptr;
  earth.Time = static_cast<float>(ProbeClockMilliseconds()) / 1000.0f;
  earth.FadeInStart = earth.Time;
  earth.GetSceneClock().Restart();
  earth.GetSteadyClock().Restart();
  for (const auto& layer : earth.Layers()) {
    if (auto* wonders = dynamic_cast<RirodozLayer*>(layer.get())) wonders->FinishDetail(true);
  }
}

// Counts what the frames that `draw` draws ask of the GL, render-queue group by group (by
// account too, where `statistics` has one): its listeners are on the scene only meanwhile.
template <class Draw>
void CountFrames(Ogre::SceneManager* scene, PipelineStatistics& statistics, Draw&& draw) {
  scene->addRenderQueueListener(&statistics);
  if (statistics.Account) scene->addRenderObjectListener(&statistics);
  statistics.Counting = true;
  std::forward<Draw>(draw)();
  statistics.Counting = false;
  if (statistics.Account) scene->removeRenderObjectListener(&statistics);
  scene->removeRenderQueueListener(&statistics);
}

// The processor time of the whole process (every thread, the rasteriser's too), ms.
inline double ProbeCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
