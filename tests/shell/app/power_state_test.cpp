// The loop's power handling against a fake machine: the monitor going off and on, user
// activity, the idle countdown and the suspend it ends in, and when frames may be drawn.
#include "shell/app/d3d_application.h"
#include "tests/shell/fake_power.h"

#include <OgreLog.h>
#include <OgreLogManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace platform;

namespace {

class LoopProbe : public CD3DApplication {
 public:
  LoopProbe(FakePowerState* state, bool wallpaper) {
    m_bWallpaperMode = wallpaper;
    SetPower(std::make_unique<FakePower>(state));
    SetIdleWait([this](unsigned ms) { waits.push_back(ms); });
  }

  // What Create does about power once the windows exist.
  void StartUp() {
    m_bCompositionAvailable = m_bWallpaperMode;  // as Create finds it on this desktop
    MeasureIdleTime();
    SetUpMonitorPower();
    if (!m_bWallpaperMode) SetUpIdleSuspend();
    m_bActive = true;
    m_bReady = true;
  }

  HRESULT FrameMove() override {
    ++frames;
    if (frameThrows) throw std::runtime_error("frame \x01 broken");
    return frameResult;
  }

  void Pass() { IdlePass(); }
  bool MonitorOn() const { return m_bMonitorOn; }
  void SetActive(bool active) { m_bActive = active; }
  unsigned IdleTimeout() const { return m_dwIdleTimeout; }
  float Countdown() const { return m_fIdleCountdown; }

  int frames = 0;
  HRESULT frameResult = S_OK;
  bool frameThrows = false;
  std::vector<unsigned> waits;
};

// The messages the probe queued for itself (it has no windows, so they carry none).
std::vector<Message> Drain() {
  std::vector<Message> out;
  Message m;
  while (PeekMessage(m, true) && m.code != WM_QUIT) out.push_back(m);
  return out;
}

enum class Step { kPass, kKey, kMouse, kMonitorOff, kMonitorOn, kBroadcastOff, kBroadcastOn, kStop, kStart };

struct Action {
  Step step;
  unsigned advanceMs = 0;  // kPass: the clock moves this much first
  int x = 0, y = 0;        // kMouse
};

constexpr float kAny = std::numeric_limits<float>::quiet_NaN();

struct PowerCase {
  const char* name;
  bool wallpaper;
  unsigned timeoutAc, timeoutDc;
  unsigned acLine;
  double idleSeconds;
  bool suspendWorks, fallbackWorks;
  std::vector<Action> actions;
  // Expected afterwards.
  bool monitorOn, active;
  int suspends, fallbacks;
  unsigned idleTimeout;
  float countdown;  // kAny: not checked
  int closes;       // WM_CLOSE messages queued
  std::vector<WPARAM> userMessages;  // wParam of each WM_USER sent
};

std::ostream& operator<<(std::ostream& os, const PowerCase& c) { return os << c.name; }

Action Pass(unsigned ms) { return {Step::kPass, ms}; }
Action Do(Step s) { return {s}; }
Action Mouse(int x, int y) { return {Step::kMouse, 0, x, y}; }

class PowerStateTest : public ::testing::TestWithParam<PowerCase> {
 protected:
  void SetUp() override { ResetMessageQueue(); }
  void TearDown() override { ResetMessageQueue(); }
};

TEST_P(PowerStateTest, EndsInTheExpectedState) {
  const PowerCase& c = GetParam();
  FakePowerState state;
  state.policy.idleAcAction = state.policy.idleDcAction = PowerPolicy::kSleep;
  state.policy.idleTimeoutAc = c.timeoutAc;
  state.policy.idleTimeoutDc = c.timeoutDc;
  state.acLineStatus = c.acLine;
  state.idleSeconds = c.idleSeconds;
  state.suspendWorks = c.suspendWorks;
  state.fallbackWorks = c.fallbackWorks;
  LoopProbe app(&state, c.wallpaper);
  app.StartUp();

  std::vector<Message> sent;
  for (const Action& a : c.actions) {
    switch (a.step) {
      case Step::kPass:
        state.now += a.advanceMs;
        app.Pass();
        break;
      case Step::kKey:
        app.WindowProc(0, WM_KEYDOWN, 'A', 0);
        break;
      case Step::kMouse:
        app.WindowProc(0, WM_MOUSEMOVE, 0, MakePointParam(a.x, a.y));
        break;
      case Step::kMonitorOff:
        state.monitorOn = false;
        break;
      case Step::kMonitorOn:
        state.monitorOn = true;
        break;
      case Step::kBroadcastOff:
      case Step::kBroadcastOn:
        app.WindowProc(0, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, a.step == Step::kBroadcastOn ? 1 : 0);
        break;
      case Step::kStop:
      case Step::kStart:
        app.SetActive(a.step == Step::kStart);  // as the tray's Stop and Start set it
        break;
    }
    for (const Message& m : Drain()) sent.push_back(m);
  }

  EXPECT_EQ(app.MonitorOn(), c.monitorOn);
  EXPECT_EQ(app.IsActive(), c.active);
  EXPECT_EQ(state.suspendCalls, c.suspends);
  EXPECT_EQ(state.fallbackCalls, c.fallbacks);
  EXPECT_EQ(app.IdleTimeout(), c.idleTimeout);
  if (!std::isnan(c.countdown)) {
    EXPECT_NEAR(app.Countdown(), c.countdown, 0.01f);
  }
  int closes = 0;
  std::vector<WPARAM> users;
  for (const Message& m : sent) {
    if (m.code == WM_CLOSE) ++closes;
    if (m.code == WM_USER) users.push_back(m.wParam);
  }
  EXPECT_EQ(closes, c.closes);
  EXPECT_EQ(users, c.userMessages);
  EXPECT_EQ(state.screensaverFlag, !c.wallpaper) << "the screensaver tells the system it runs";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerStateTest,
    ::testing::Values(
        // The countdown starts at the timeout less the idle time; the first pass only
        // starts its clock.
        PowerCase{"CountdownStartsFromTimeoutLessIdleTime", false, 600, 900, PowerStatus::kMains, 100.0, true, true,
                  {Pass(0), Pass(499000)}, true, true, 0, 0, 600, 1.0f, 0, {}},
        PowerCase{"CountdownBelowZeroSuspendsAndCloses", false, 600, 900, PowerStatus::kMains, 100.0, true, true,
                  {Pass(0), Pass(499000), Pass(2000)}, true, false, 1, 0, 600, kAny, 1, {}},
        PowerCase{"AKeyResetsTheCountdownToTheFullTimeout", false, 600, 900, PowerStatus::kMains, 100.0, true, true,
                  {Pass(0), Pass(400000), Do(Step::kKey), Pass(599000)}, true, true, 0, 0, 600, 1.0f, 0, {}},
        PowerCase{"OnBatteryTheDcTimeoutCounts", false, 600, 120, PowerStatus::kBattery, 20.0, true, true,
                  {Pass(0)}, true, true, 0, 0, 120, 100.0f, 0, {}},
        PowerCase{"ZeroTimeoutNeverSuspends", false, 0, 0, PowerStatus::kMains, 100.0, true, true,
                  {Pass(0), Pass(100000000)}, true, true, 0, 0, 0, 0.0f, 0, {}},
        PowerCase{"RefusedSuspendTriesTheFallbackOnce", false, 60, 60, PowerStatus::kMains, 0.0, false, true,
                  {Pass(0), Pass(61000)}, true, false, 1, 1, 60, kAny, 1, {}},
        PowerCase{"BothRefusedStopsTheCountdownForGood", false, 60, 60, PowerStatus::kMains, 0.0, false, false,
                  {Pass(0), Pass(61000), Pass(600000)}, true, false, 1, 1, 0, kAny, 1, {}},
        // The monitor as the poll sees it.
        PowerCase{"MonitorOffByPollStopsRendering", false, 0, 0, PowerStatus::kMains, 0.0, true, true,
                  {Do(Step::kMonitorOff), Pass(0)}, false, false, 0, 0, 0, kAny, 0, {}},
        PowerCase{"MonitorOnAgainByPollResumes", false, 0, 0, PowerStatus::kMains, 0.0, true, true,
                  {Do(Step::kMonitorOff), Pass(0), Do(Step::kMonitorOn), Pass(0)}, true, true, 0, 0, 0, kAny, 0, {}},
        // Activity switches a monitor that is off back on and says so with WM_USER 0.
        PowerCase{"KeyWithMonitorOffTurnsItOn", false, 0, 0, PowerStatus::kMains, 0.0, true, true,
                  {Do(Step::kMonitorOff), Pass(0), Do(Step::kKey)}, true, true, 0, 0, 0, kAny, 0, {0}},
        // The first mouse move only notes the position; the same position is no activity.
        PowerCase{"FirstMouseMoveIsNoActivity", false, 0, 0, PowerStatus::kMains, 0.0, true, true,
                  {Do(Step::kMonitorOff), Pass(0), Mouse(10, 10), Mouse(10, 10)}, false, false, 0, 0, 0, kAny, 0, {}},
        PowerCase{"AMovedMouseIsActivity", false, 0, 0, PowerStatus::kMains, 0.0, true, true,
                  {Do(Step::kMonitorOff), Pass(0), Mouse(10, 10), Mouse(11, 10)}, true, true, 0, 0, 0, kAny, 0, {0}},
        // Power broadcasts: each answers with WM_USER, 1 while off, 0 while on.
        PowerCase{"BroadcastOffThenOn", false, 0, 0, PowerStatus::kMains, 0.0, true, true,
                  {Do(Step::kBroadcastOff), Do(Step::kBroadcastOn)}, true, true, 0, 0, 0, kAny, 0, {1, 0}},
        PowerCase{"BroadcastOnWhileOnChangesNothingButAnswers", false, 0, 0, PowerStatus::kMains, 0.0, true, true,
                  {Do(Step::kBroadcastOn)}, true, true, 0, 0, 0, kAny, 0, {0}},
        // The monitor waking resumes only what ran before it went off: a wallpaper stopped
        // from the tray stays stopped, one started while the monitor was off runs.
        PowerCase{"AStoppedWallpaperStaysStoppedWhenThePolledMonitorWakes", true, 0, 0, PowerStatus::kMains, 0.0,
                  true, true, {Do(Step::kStop), Do(Step::kMonitorOff), Pass(0), Do(Step::kMonitorOn), Pass(0)}, true,
                  false, 0, 0, 0, kAny, 0, {}},
        PowerCase{"AStoppedWallpaperStaysStoppedWhenTheMonitorReportsOn", true, 0, 0, PowerStatus::kMains, 0.0, true,
                  true, {Do(Step::kStop), Do(Step::kBroadcastOff), Do(Step::kBroadcastOn)}, true, false, 0, 0, 0, kAny,
                  0, {1, 0}},
        PowerCase{"ARunningWallpaperRunsAgainWhenTheMonitorWakes", true, 0, 0, PowerStatus::kMains, 0.0, true, true,
                  {Do(Step::kBroadcastOff), Do(Step::kBroadcastOn)}, true, true, 0, 0, 0, kAny, 0, {1, 0}},
        PowerCase{"AWallpaperStartedWhileTheMonitorIsOffRuns", true, 0, 0, PowerStatus::kMains, 0.0, true, true,
                  {Do(Step::kStop), Do(Step::kMonitorOff), Pass(0), Do(Step::kStart), Do(Step::kMonitorOn), Pass(0)},
                  true, true, 0, 0, 0, kAny, 0, {}},
        PowerCase{"AClosingScreensaverIsNotWokenByAKey", false, 0, 0, PowerStatus::kMains, 0.0, true, true,
                  {Do(Step::kStop), Do(Step::kMonitorOff), Pass(0), Do(Step::kKey)}, true, false, 0, 0, 0, kAny, 0,
                  {0}},
        // The wallpaper has no idle suspend and ignores activity.
        PowerCase{"WallpaperHasNoCountdown", true, 60, 60, PowerStatus::kMains, 0.0, true, true,
                  {Pass(0), Pass(120000), Do(Step::kMonitorOff), Pass(0), Do(Step::kKey)}, false, false, 0, 0, 0,
                  kAny, 0, {}}),
    [](const ::testing::TestParamInfo<PowerCase>& info) { return std::string(info.param.name); });

TEST(PowerSetupTest, WithoutAPolicyThereIsNoIdleSuspend) {
  ResetMessageQueue();
  FakePowerState state;
  state.policyWorks = false;
  state.policy.idleTimeoutAc = 60;
  LoopProbe app(&state, false);
  app.StartUp();
  EXPECT_EQ(app.IdleTimeout(), 0u);
  state.now += 3600000;
  app.Pass();
  EXPECT_EQ(state.suspendCalls, 0);
}

TEST(PowerSetupTest, WithoutAPollableMonitorItsStateOnlyFollowsActivity) {
  ResetMessageQueue();
  FakePowerState state;
  state.monitorDevice = false;
  LoopProbe app(&state, false);
  app.StartUp();
  state.monitorOn = false;
  app.Pass();
  EXPECT_TRUE(app.MonitorOn());
  EXPECT_TRUE(app.IsActive());
}

TEST(PowerSetupTest, AFailedFrameClosesTheApplication) {
  ResetMessageQueue();
  FakePowerState state;
  LoopProbe app(&state, false);
  app.StartUp();
  app.frameResult = E_FAIL;
  app.Pass();
  EXPECT_FALSE(app.IsActive());
  const std::vector<Message> sent = Drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, static_cast<unsigned>(WM_CLOSE));
}

// When to draw: the screensaver always; the wallpaper not while its monitor is off or
// another screensaver runs, and yes when it cannot find out.
struct RenderCase {
  bool wallpaper;
  bool monitorOn;
  bool queryWorks;
  bool otherRuns;
  bool expected;
};

TEST(ShouldRenderTest, FollowsModeMonitorAndOtherScreensavers) {
  const RenderCase cases[] = {
      {false, true, true, true, true},   {false, false, true, true, true},  {true, true, true, false, true},
      {true, true, true, true, false},   {true, false, true, false, false}, {true, true, false, true, true},
  };
  for (const RenderCase& c : cases) {
    FakePowerState state;
    state.monitorOn = c.monitorOn;
    state.screensaverQueryWorks = c.queryWorks;
    state.otherScreensaverRuns = c.otherRuns;
    LoopProbe app(&state, c.wallpaper);
    app.StartUp();
    app.PollMonitorPower();
    EXPECT_EQ(app.ShouldRender(), c.expected)
        << "wallpaper " << c.wallpaper << " monitor " << c.monitorOn << " query " << c.queryWorks << " other "
        << c.otherRuns;
  }
}

// A wallpaper that may not draw (another screensaver runs) rests 100 ms per pass
// instead of spinning, and draws again once it may.
TEST(IdlePassTest, APausedWallpaperWaitsInsteadOfSpinning) {
  ResetMessageQueue();
  FakePowerState state;
  LoopProbe app(&state, true);
  app.StartUp();
  app.Pass();  // draws, then learns that it may not
  EXPECT_EQ(app.frames, 1);
  state.otherScreensaverRuns = true;
  app.Pass();
  EXPECT_EQ(app.frames, 2);
  app.waits.clear();
  for (int i = 0; i < 5; ++i) app.Pass();
  EXPECT_EQ(app.frames, 2);
  EXPECT_EQ(app.waits, std::vector<unsigned>(5, 100u));
  state.otherScreensaverRuns = false;
  app.Pass();  // learns that it may
  app.Pass();
  EXPECT_EQ(app.frames, 3);
}

// A frame that throws is logged once, readably, and the loop goes on drawing; only a frame
// that reports failure closes it.
TEST(IdlePassTest, AFrameThatThrowsIsLoggedOnceAndTheLoopGoesOn) {
  struct TLines : Ogre::LogListener {
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                       bool&) override {
      Lines.push_back(message);
    }
    std::vector<std::string> Lines;
  } log;
  Ogre::LogManager logs;
  logs.createLog("", true, false, true)->addListener(&log);
  ResetMessageQueue();
  FakePowerState state;
  LoopProbe app(&state, true);
  app.StartUp();
  app.frameThrows = true;
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(app.Pass());
  EXPECT_EQ(app.frames, 3);
  EXPECT_TRUE(Drain().empty()) << "nothing closes the loop";
  EXPECT_EQ(std::count(log.Lines.begin(), log.Lines.end(), "Frame step failed: frame \\x01 broken; the frames go on."), 1);
  app.frameThrows = false;
  app.Pass();
  EXPECT_EQ(app.frames, 4);
  logs.getDefaultLog()->removeListener(&log);
}

TEST(IdlePassTest, AnInactiveLoopWaitsAndAMonitorOffWaitsLonger) {
  ResetMessageQueue();
  FakePowerState state;
  state.policy.idleAcAction = PowerPolicy::kSleep;
  state.policy.idleTimeoutAc = 600;
  LoopProbe app(&state, false);
  app.StartUp();
  state.monitorOn = false;
  app.Pass();
  EXPECT_EQ(app.frames, 0);
  EXPECT_EQ(app.waits, (std::vector<unsigned>{100u, 500u}));
}

}  // namespace
