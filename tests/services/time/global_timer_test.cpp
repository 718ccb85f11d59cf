/*
 * Checks a clock that turns engine milliseconds into scene seconds scaled by a speed. Reading and
 * resetting the engine timer are passed in as functions, so a counter moved by hand can stand
 * behind them; each Update takes the step since the last reading, and one live timer is allowed at
 * a time.
 */
#include "services/time/global_timer.h"

#include <OgreException.h>

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace {

// A clock the test moves by hand.
struct FakeClock {
  unsigned long Milliseconds = 0;
  int Resets = 0;
  // Both functions hold a pointer to this object, so it must outlive the timer and stay where it
  // is.
  std::unique_ptr<CGlobalTimer> MakeTimer() {
    return std::make_unique<CGlobalTimer>([this] { return Milliseconds; },
                                          [this] {
                                            Milliseconds = 0;
                                            ++Resets;
                                          });
  }
};

struct TSpeedCase {
  float Speed;
  float Expected;  // scene seconds after 2 s of real time in 20 steps
};

// GoogleTest finds this by name and shows the speed in place of raw bytes.
void PrintTo(const TSpeedCase& c, std::ostream* os) { *os << "speed " << c.Speed; }

class GlobalTimerSpeedTest : public ::testing::TestWithParam<TSpeedCase> {};

TEST_P(GlobalTimerSpeedTest, SceneTimeIsRealTimeTimesSpeed) {
  FakeClock clock;
  clock.Milliseconds = 5000;  // the engine timer has run a while before the clock exists
  auto timer = clock.MakeTimer();
  EXPECT_EQ(timer->Last, 5.0f);
  EXPECT_EQ(timer->Time, 0.0f);
  timer->Speed = GetParam().Speed;
  for (int i = 0; i < 20; ++i) {
    clock.Milliseconds += 100;
    timer->Update();
    EXPECT_NEAR(timer->Delta, 0.1f * GetParam().Speed, 1e-4f);
  }
  EXPECT_NEAR(timer->Time, GetParam().Expected, 1e-3f);
  // Last follows real time whatever the speed: 5 s at the start plus 20 steps of 0.1 s.
  EXPECT_NEAR(timer->Last, 7.0f, 1e-4f);
  EXPECT_EQ(clock.Resets, 0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, GlobalTimerSpeedTest,
                         ::testing::Values(TSpeedCase{1.0f, 2.0f}, TSpeedCase{0.0f, 0.0f},
                                           TSpeedCase{10.0f, 20.0f}, TSpeedCase{0.5f, 1.0f},
                                           TSpeedCase{-1.0f, -2.0f}));

TEST(GlobalTimerTest, AfterAnHourTheEngineTimerRestartsAndSceneTimeRunsOn) {
  FakeClock clock;
  auto timer = clock.MakeTimer();
  clock.Milliseconds = 3599500;
  timer->Update();
  EXPECT_EQ(clock.Resets, 0);
  const float before = timer->Time;

  clock.Milliseconds = 3600500;  // past the hour: this step still counts in full
  timer->Update();
  EXPECT_EQ(clock.Resets, 1);
  // With Last back at 0 the next reading of 250 ms gives 0.25 s; had it stayed at 3600.5 the step
  // would be -3600.25 s.
  EXPECT_EQ(timer->Last, 0.0f);
  EXPECT_NEAR(timer->Time - before, 1.0f, 1e-3f);

  clock.Milliseconds += 250;  // the timer counts from zero again: no jump back or forth
  timer->Update();
  EXPECT_NEAR(timer->Delta, 0.25f, 1e-4f);
  EXPECT_NEAR(timer->Time - before, 1.25f, 1e-3f);
  EXPECT_EQ(clock.Resets, 1);
}

TEST(GlobalTimerTest, ThereCanBeOnlyOne) {
  FakeClock clock;
  EXPECT_EQ(CGlobalTimer::getSingletonPtr(), nullptr);
  {
    auto timer = clock.MakeTimer();
    EXPECT_EQ(CGlobalTimer::getSingletonPtr(), timer.get());
    EXPECT_THROW(clock.MakeTimer(), Ogre::Exception);
    // The failed second construction must leave the first timer registered.
    EXPECT_EQ(CGlobalTimer::getSingletonPtr(), timer.get());
  }
  EXPECT_EQ(CGlobalTimer::getSingletonPtr(), nullptr);
}

}  // namespace
