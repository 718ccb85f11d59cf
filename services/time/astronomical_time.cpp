/*
 * Turns 100-nanosecond ticks into Julian days and a sidereal angle. Ticks come from a replaceable
 * source or the system clock; the process-wide clock pairs a start tick with a start instant, and
 * a Julian day adds the scaled elapsed time to that instant. A replacement source must be set
 * before the first use of that clock for its start to come from it. The source is atomic, the
 * clock's fields are plain.
 */
#include "services/time/astronomical_time.h"

#include "services/log/log_line.h"
#include "services/text/printable_text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr double kTicksPerSecond = 10000000.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kJulianDayOf1970 = 2440587.5;
constexpr double kJ2000 = 2451545.0;

int64_t SystemNowTicks() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::atomic<AstronomicalTickSource> g_TickSource{nullptr};

}  // namespace

int64_t AstronomicalNowTicks() {
  const AstronomicalTickSource source = g_TickSource.load(std::memory_order_acquire);
  return source ? source() : SystemNowTicks();
}

void SetAstronomicalTickSource(AstronomicalTickSource source) {
  g_TickSource.store(source, std::memory_order_release);
}

AstronomicalClock MakeAstronomicalClock(int64_t startTicks) {
  AstronomicalClock clock;
  clock.startTicks = startTicks;
  clock.startSeconds = static_cast<double>(startTicks) / kTicksPerSecond;
  return clock;
}

AstronomicalClock MakeProcessClock(int64_t nowTicks, const char* fixedTime) {
  AstronomicalClock clock = MakeAstronomicalClock(nowTicks);
  if (fixedTime == nullptr) return clock;
  errno = 0;
  char* end = nullptr;
  const long long seconds = std::strtoll(fixedTime, &end, 10);
  // Whole seconds that the tick count can hold (about 29000 years either side of 1970).
  constexpr long long kLimit = INT64_MAX / 10000000;
  // Empty text leaves end at the start and "12x" leaves it on the x; overflow shows in errno,
  // which strtoll does not clear on success, hence the reset above.
  if (end == fixedTime || *end != '\0' || errno == ERANGE || seconds > kLimit || seconds < -kLimit) {
    LogMessage(FormatString("ORBIQUA_FIXED_TIME \"%s\" is not a whole number of seconds since 1970: the clock "
                            "starts at the current time",
                            PrintableText(fixedTime, 60).c_str()));
    return clock;
  }
  // startTicks stays at nowTicks, so with "0" the clock reads 2440587.5 at nowTicks and elapsed
  // time adds to that.
  clock.startSeconds = static_cast<double>(seconds);
  return clock;
}

AstronomicalClock& GetAstronomicalClock() {
  // A function-local static: the run time guards its one-time creation.
  static AstronomicalClock clock = MakeProcessClock(AstronomicalNowTicks(), std::getenv("ORBIQUA_FIXED_TIME"));
  return clock;
}

double JulianDayAt(const AstronomicalClock& clock, int64_t nowTicks) {
  // Subtracted as integers first: present-day tick counts exceed 2^53, beyond which a double skips
  // whole numbers. The speed scales all the time since the start, so changing it alone makes the
  // date jump.
  const double elapsed = static_cast<double>(nowTicks - clock.startTicks) / kTicksPerSecond;
  return (clock.startSeconds + elapsed * clock.speed) / kSecondsPerDay + kJulianDayOf1970 +
         clock.offsetDays;
}

double CurrentJulianDay() {
  const AstronomicalClock& clock = GetAstronomicalClock();
  return JulianDayAt(clock, AstronomicalNowTicks());
}

double JulianCenturies(double julianDay) { return (julianDay - kJ2000) / 36525.0; }

double LimitDegrees(double degrees) {
  const double turns = degrees / 360.0;
  // floor rounds down, so -90 degrees is -0.25 turns, leaves 0.75 and gives 270.
  double limited = (turns - std::floor(turns)) * 360.0;
  if (limited < 0.0) limited += 360.0;
  // A fraction just below one turn can round up to a full 360 degrees.
  if (limited >= 360.0) limited -= 360.0;
  return limited;
}

double GreenwichMeanSiderealTime(double julianDay, double julianCenturies) {
  const double t = julianCenturies;
  // One day after J2000 with t = 0 the sum is about 641.446, which is limited to 281.446.
  const double theta =
      (0.000387933 - t / 38710000.0) * t * t + (julianDay - kJ2000) * 360.98564736629 + 280.46061837;
  return LimitDegrees(theta);
}
