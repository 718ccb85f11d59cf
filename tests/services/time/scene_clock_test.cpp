// The scene clocks on the global clock: start, pause, speed and restart.
#include "services/time/scene_clock.h"

#include "services/time/global_timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One step of a scenario: the global time is set, the operation runs, and the clock's state
// is checked.
enum class EOp { Advance, Pause, Resume, SetSpeed, Restart };

// GlobalTime is set before the operation runs; Elapsed, Speed and Paused are what the clock must
// show after it.
struct TStep {
  float GlobalTime;
  EOp Op;
  float Argument;  // the speed of SetSpeed
  float Elapsed;
  float Speed;
  bool Paused;
};

struct TScenario {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* Name;
  std::vector<TStep> Steps;
};

class SceneClockTest : public ::testing::TestWithParam<TScenario> {
 protected:
  // The two functions are mere placeholders: Update is not called here and the test writes Time
  // directly. The timer has to exist before the SceneClock, which takes its first reading when
  // constructed.
  SceneClockTest() : timer_(std::make_unique<CGlobalTimer>([] { return 0ul; }, [] {})) {}
  std::unique_ptr<CGlobalTimer> timer_;
};

TEST_P(SceneClockTest, FollowsTheGlobalClock) {
  timer_->Time = 10.0f;
  SceneClock clock;
  EXPECT_TRUE(clock.HasTime);
  EXPECT_EQ(clock.LastTime, 10.0f);
  int index = 0;
  for (const TStep& step : GetParam().Steps) {
    timer_->Time = step.GlobalTime;
    switch (step.Op) {
      case EOp::Advance: clock.Advance(); break;
      case EOp::Pause: clock.Pause(); break;
      case EOp::Resume: clock.Resume(); break;
      case EOp::SetSpeed: clock.SetSpeed(step.Argument); break;
      case EOp::Restart: clock.Restart(); break;
    }
    EXPECT_NEAR(clock.Elapsed, step.Elapsed, 1e-5f) << "step " << index;
    // Speed reads 0 during a pause; the speed to return to is kept apart from it.
    EXPECT_EQ(clock.Speed, step.Speed) << "step " << index;
    EXPECT_EQ(clock.Paused, step.Paused) << "step " << index;
    EXPECT_EQ(clock.IsRunning(), !step.Paused && step.Speed > 0.0f) << "step " << index;
    ++index;
  }
}

// With a start at 10, SpeedScalesWhatFollows counts 1 s at speed 1, 1 s at speed 2 and 4 s at
// 0.25: 1 + 2 + 1 = 4. In the pause scenario neither the 4 s up to the Advance at 15 nor the 5 s
// up to the Resume at 20 count, so 21 shows 2. A speed of 3 set while paused is just remembered,
// and a second Pause must not replace it with 0. Restart drops the 3 s since the last Advance and
// keeps the speed.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, SceneClockTest,
    ::testing::Values(
        TScenario{"RunsFromItsStart",
                  {{10.5f, EOp::Advance, 0, 0.5f, 1, false}, {12.0f, EOp::Advance, 0, 2.0f, 1, false}}},
        TScenario{"SpeedScalesWhatFollows",
                  {{11.0f, EOp::Advance, 0, 1.0f, 1, false},
                   {11.0f, EOp::SetSpeed, 2, 1.0f, 2, false},
                   {12.0f, EOp::Advance, 0, 3.0f, 2, false},
                   {12.0f, EOp::SetSpeed, 0.25f, 3.0f, 0.25f, false},
                   {16.0f, EOp::Advance, 0, 4.0f, 0.25f, false}}},
        TScenario{"APauseHoldsTheTimeAndTheResumeDoesNotJump",
                  {{11.0f, EOp::Advance, 0, 1.0f, 1, false},
                   {11.0f, EOp::Pause, 0, 1.0f, 0, true},
                   {15.0f, EOp::Advance, 0, 1.0f, 0, true},
                   {20.0f, EOp::Resume, 0, 1.0f, 1, false},
                   {21.0f, EOp::Advance, 0, 2.0f, 1, false}}},
        TScenario{"ASpeedSetWhilePausedWaitsForTheResume",
                  {{10.0f, EOp::Pause, 0, 0.0f, 0, true},
                   {10.0f, EOp::SetSpeed, 3, 0.0f, 0, true},
                   {10.0f, EOp::Pause, 0, 0.0f, 0, true},
                   {12.0f, EOp::Advance, 0, 0.0f, 0, true},
                   {12.0f, EOp::Resume, 0, 0.0f, 3, false},
                   {12.0f, EOp::Resume, 0, 0.0f, 3, false},
                   {13.0f, EOp::Advance, 0, 3.0f, 3, false}}},
        TScenario{"ASpeedOfZeroStopsWithoutPausing",
                  {{10.0f, EOp::SetSpeed, 0, 0.0f, 0, false}, {14.0f, EOp::Advance, 0, 0.0f, 0, false}}},
        TScenario{"RestartCountsFromZeroAtTheGlobalTimeNow",
                  {{14.0f, EOp::Advance, 0, 4.0f, 1, false},
                   {17.0f, EOp::Restart, 0, 0.0f, 1, false},
                   {18.0f, EOp::Advance, 0, 1.0f, 1, false}}}),
    [](const ::testing::TestParamInfo<TScenario>& info) { return std::string(info.param.Name); });

// Needs a process in which no CGlobalTimer is alive at this point.
TEST(SceneClockWithoutGlobalClockTest, WaitsForTheGlobalClockAndThenStartsFromIt) {
  SceneClock clock;
  EXPECT_FALSE(clock.HasTime);
  clock.Advance();  // no global clock: nothing to read
  clock.Restart();
  EXPECT_EQ(clock.Elapsed, 0.0f);
  EXPECT_FALSE(clock.HasTime);

  CGlobalTimer timer([] { return 0ul; }, [] {});
  timer.Time = 50.0f;
  clock.Advance();  // the first reading starts the clock
  EXPECT_TRUE(clock.HasTime);
  // The reading of 50 becomes the starting point and not elapsed time; 52 then gives exactly 2.
  EXPECT_EQ(clock.Elapsed, 0.0f);
  timer.Time = 52.0f;
  clock.Advance();
  EXPECT_EQ(clock.Elapsed, 2.0f);
}

TEST(SceneClockWithoutGlobalClockTest, RunsOnlyAboveTheFloatEpsilon) {
  SceneClock clock;
  // This is the float epsilon itself, which still counts as stopped; the next value is about twice
  // as large.
  clock.SetSpeed(1.1920929e-7f);
  EXPECT_FALSE(clock.IsRunning());
  clock.SetSpeed(2.4e-7f);
  EXPECT_TRUE(clock.IsRunning());
}

}  // namespace
