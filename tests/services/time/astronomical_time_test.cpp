/*
 * Checks how tick counts become Julian days and how a Julian day becomes Greenwich mean sidereal
 * time in degrees. A clock holds its start, a speed and an offset in days, and the day is worked
 * out from these and a tick count. Some tests pass that count in directly; others put a fixed tick
 * source in place of the system clock, which the whole process shares and which must be put back
 * afterwards.
 */
#include "services/time/astronomical_time.h"

#include <OgreLog.h>
#include <OgreLogManager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// One tick is 100 nanoseconds.
constexpr int64_t kTicksPerSecond = 10000000;
// 2000-01-01 12:00 UTC, the epoch J2000.0, in seconds since 1970.
constexpr int64_t kJ2000Seconds = 946728000;

int64_t g_FixedTicks = 0;
int64_t FixedTicks() { return g_FixedTicks; }

// Passing null brings the system clock back after each test, even one that stops at a failed
// assertion, so no later test reads a frozen time.
class FixedNow : public ::testing::Test {
 protected:
  void TearDown() override { SetAstronomicalTickSource(nullptr); }
  void SetNow(int64_t ticks) {
    g_FixedTicks = ticks;
    SetAstronomicalTickSource(&FixedTicks);
  }
};

struct SiderealCase {
  double julianDay;
  double centuries;
  double degrees;
};

// The rows with zero centuries leave out the slow terms and check the daily rate alone: one day
// adds 360.98564736629 degrees, which wraps to 281.44626573629.
TEST(GreenwichMeanSiderealTime, MatchesKnownValues) {
  const SiderealCase cases[] = {
      {2451545.0, 0.0, 280.46061837},                                   // J2000.0
      {2451546.0, 0.0, 280.46061837 + 360.98564736629 - 360.0},        // one day later
      {2446895.5, -0.127296372348, 197.693195},                         // 1987-04-10 0h UT
      {2446896.30625, (2446896.30625 - 2451545.0) / 36525, 128.7378734},  // 1987-04-10 19:21 UT
      {2451544.0, 0.0, 280.46061837 - 360.98564736629 + 360.0},        // a day before: wraps
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(GreenwichMeanSiderealTime(c.julianDay, c.centuries), c.degrees, 2e-6)
        << "JD " << c.julianDay << " T " << c.centuries;
  }
}

TEST(GreenwichMeanSiderealTime, StaysWithinOneTurn) {
  // Before J2000.0 the unwrapped angle is negative and after it grows past 360, so the range
  // covers wrapping both ways; the uneven step also changes the time of day.
  for (double jd = 2400000.0; jd < 2500000.0; jd += 1234.567) {
    for (double t : {0.0, (jd - 2451545.0) / 36525.0}) {
      const double g = GreenwichMeanSiderealTime(jd, t);
      EXPECT_GE(g, 0.0) << jd;
      EXPECT_LT(g, 360.0) << jd;
    }
  }
}

// The expected day is start / 86400 + 2440587.5, plus the elapsed days times the speed, plus the
// offset. In the last row half a day at speed 2 gives one day and the offset another, so 2451545
// becomes 2451547.
TEST(AstronomicalClock, JulianDayFollowsSpeedAndOffset) {
  struct Case {
    int64_t startSeconds;
    double speed;
    double offsetDays;
    int64_t elapsedSeconds;
    double julianDay;
  };
  const Case cases[] = {
      {0, 1.0, 0.0, 0, 2440587.5},                             // the Unix epoch
      {kJ2000Seconds, 1.0, 0.0, 0, 2451545.0},                 // J2000.0
      {kJ2000Seconds, 1.0, 0.0, 6 * 3600, 2451545.25},         // six hours later
      {kJ2000Seconds, 10.0, 0.0, 3600, 2451545.0 + 10.0 / 24},  // ten times as fast
      {kJ2000Seconds, 0.0, 0.0, 86400, 2451545.0},             // stopped
      {kJ2000Seconds, 1.0, -2.5, 0, 2451542.5},                // offset in days
      {kJ2000Seconds, 2.0, 1.0, 43200, 2451547.0},             // both
  };
  for (const auto& c : cases) {
    AstronomicalClock clock = MakeAstronomicalClock(c.startSeconds * kTicksPerSecond);
    EXPECT_EQ(clock.offsetDays, 0.0);
    EXPECT_EQ(clock.speed, 1.0);
    EXPECT_EQ(clock.startSeconds, static_cast<double>(c.startSeconds));
    clock.speed = c.speed;
    clock.offsetDays = c.offsetDays;
    const int64_t now = (c.startSeconds + c.elapsedSeconds) * kTicksPerSecond;
    // Doubles near 2.45 million lie about 4.7e-10 apart, so this tolerance leaves room for about
    // two rounding steps.
    EXPECT_NEAR(JulianDayAt(clock, now), c.julianDay, 1e-9) << "start " << c.startSeconds;
  }
  EXPECT_DOUBLE_EQ(JulianCenturies(2451545.0 + 36525.0), 1.0);
}

TEST_F(FixedNow, NowComesFromTheInjectedSourceOrTheSystemClock) {
  SetNow(123456789);
  EXPECT_EQ(AstronomicalNowTicks(), 123456789);

  SetAstronomicalTickSource(nullptr);
  const auto system = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_NEAR(static_cast<double>(AstronomicalNowTicks() / kTicksPerSecond),
              static_cast<double>(system), 5.0);
}

TEST_F(FixedNow, TheProcessClockIsCreatedOnceAndReadsNow) {
  std::vector<std::thread> threads;
  // Each thread writes its own slot of a vector that no longer grows, so the slots need no lock;
  // the joins make them readable here.
  std::vector<AstronomicalClock*> seen(8, nullptr);
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &GetAstronomicalClock(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<AstronomicalClock*>(seen.begin(), seen.end()).size(), 1u);

  AstronomicalClock& clock = GetAstronomicalClock();
  EXPECT_EQ(clock.offsetDays, 0.0);
  EXPECT_EQ(clock.speed, 1.0);
  // Holds when the clock started at the present time; a fixed start would make startSeconds differ
  // from startTicks.
  EXPECT_EQ(clock.startSeconds, static_cast<double>(clock.startTicks) / kTicksPerSecond);

  // One day of simulated time after the start.
  SetNow(clock.startTicks + 86400 * kTicksPerSecond);
  EXPECT_NEAR(CurrentJulianDay(), clock.startSeconds / 86400.0 + 2440587.5 + 1.0, 1e-6);
}

// $ORBIQUA_FIXED_TIME: the process clock starts from that instant and runs on in real time;
// a text that is no whole number of seconds is logged once and the clock starts now.
class FixedStartLog : public Ogre::LogListener {
 public:
  FixedStartLog() : m_Logs(std::make_unique<Ogre::LogManager>()) {
    m_Logs->createLog("", true, false, true)->addListener(this);
  }
  // Runs before m_Logs is destroyed, so the log is still there to be detached from.
  ~FixedStartLog() override { m_Logs->getDefaultLog()->removeListener(this); }
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                     bool&) override {
    Lines.push_back(message);
  }
  std::vector<std::string> Lines;

 private:
  std::unique_ptr<Ogre::LogManager> m_Logs;
};

// An empty text counts as a bad one, unlike an unset variable, and the row of twenty nines does
// not fit in 64 bits.
TEST(ProcessClock, AFixedTimeSetsTheStartAndTheClockRunsOnFromIt) {
  const int64_t now = int64_t{1700000000} * kTicksPerSecond;
  const struct {
    const char* text;  // null: unset
    double startSeconds;
    bool logged;
  } cases[] = {
      {nullptr, 1700000000.0, false},
      {"1710936000", 1710936000.0, false},  // 2024-03-20 12:00 UTC
      {"0", 0.0, false},
      {"-86400", -86400.0, false},
      {"", 1700000000.0, true},
      {"2024-03-20", 1700000000.0, true},
      {"12.5", 1700000000.0, true},
      {"99999999999999999999", 1700000000.0, true},
      {"1710936000 ", 1700000000.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
    FixedStartLog log;
    const AstronomicalClock clock = MakeProcessClock(now, c.text);
    // The start in ticks stays at now even for a fixed time: elapsed time is counted from it and
    // added to startSeconds.
    EXPECT_EQ(clock.startTicks, now);
    EXPECT_EQ(clock.startSeconds, c.startSeconds);
    EXPECT_EQ(clock.speed, 1.0);
    EXPECT_EQ(clock.offsetDays, 0.0);
    // An hour later the clock shows an hour more than its start.
    EXPECT_NEAR(JulianDayAt(clock, now + int64_t{3600} * kTicksPerSecond),
                (c.startSeconds + 3600.0) / 86400.0 + 2440587.5, 1e-9);
    // Stops here on a wrong count, since front() on an empty vector is undefined.
    ASSERT_EQ(log.Lines.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_NE(log.Lines.front().find("ORBIQUA_FIXED_TIME"), std::string::npos) << log.Lines.front();
    }
  }
}

}  // namespace
