// Astronomical time: the process-wide simulation clock, the Julian day of "now" and the
// Greenwich mean sidereal time.
#pragma once

#include <cstdint>

// The one simulation clock of the process. "Now" as a Julian day (Universal Time) is
//   (startSeconds + (now ticks - startTicks) / 10^7 * speed) / 86400 + 2440587.5 + offsetDays
// with the ticks in 100-nanosecond units since 1970-01-01 00:00 UTC.
struct AstronomicalClock {
  double offsetDays = 0.0;    // days added to the Julian day
  double speed = 1.0;         // multiplier of the real time elapsed since the start
  int64_t startTicks = 0;     // system time at creation, 100 ns since 1970
  double startSeconds = 0.0;  // startTicks / 10^7
};

// The process-wide clock, created on the first call (offset 0, speed 1, started at the
// current time of AstronomicalNowTicks, from the instant $ORBIQUA_FIXED_TIME names when it is
// set: see MakeProcessClock). Safe against concurrent first calls.
AstronomicalClock& GetAstronomicalClock();

// A clock started at the given time.
AstronomicalClock MakeAstronomicalClock(int64_t startTicks);

// What GetAstronomicalClock creates: a clock started at `nowTicks`. A `fixedTime` of whole
// seconds since 1970-01-01 00:00 UTC (the text of $ORBIQUA_FIXED_TIME; null when unset) sets
// the instant the clock starts from, which then runs on in real time: runs that time frames
// or compare pictures see the same sky. A text that is no such number is logged and ignored.
AstronomicalClock MakeProcessClock(int64_t nowTicks, const char* fixedTime);

// The current system time (UTC) in 100-nanosecond units since 1970.
int64_t AstronomicalNowTicks();

// Where AstronomicalNowTicks takes the time from. Null restores the system clock; tests
// set a source of their own to fix "now".
using AstronomicalTickSource = int64_t (*)();
void SetAstronomicalTickSource(AstronomicalTickSource source);

// The Julian day of the clock at the given time.
double JulianDayAt(const AstronomicalClock& clock, int64_t nowTicks);

// The Julian day of the process-wide clock now.
double CurrentJulianDay();

// Julian centuries since J2000.0 of a Julian day: (julianDay - 2451545) / 36525.
double JulianCenturies(double julianDay);

// An angle in degrees brought into [0, 360) by whole turns: (q - floor(q)) x 360 with
// q = degrees / 360.
double LimitDegrees(double degrees);

// Greenwich mean sidereal time in degrees, in [0, 360), of a Julian day (UT) with its
// Julian centuries since J2000.0 (or 0 for the linear term alone).
double GreenwichMeanSiderealTime(double julianDay, double julianCenturies);
