// orbiqua-ephemeris: prints the renderer's astronomical positions for Julian days (UT)
// given on the command line, one block of lines per day:
//   <jd> sun <subsolar latitude> <subsolar longitude> <Greenwich mean sidereal time>
//   <jd> moon <longitude> <latitude> <distance in Earth radii>     (geocentric, ecliptic of date)
//   <jd> <planet> <longitude> <latitude> <distance in AU>          (heliocentric, ecliptic J2000)
// Angles in degrees; the subsolar longitude east positive, in [-180, 180).
#include "services/math/pi.h"
#include "sky/solar_system/solar_system_positions.h"
#include "sky/sun/solar_position.h"
#include "services/time/astronomical_time.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using math::kDegreesPerRadian;

// A longitude brought into [-180, 180).
double SignedLongitude(double degrees) {
  double d = std::fmod(degrees + 180.0, 360.0);
  if (d < 0.0) d += 360.0;
  return d - 180.0;
}

bool ParseJulianDay(const char* text, double& julianDay) {
  errno = 0;
  char* end = nullptr;
  julianDay = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(julianDay);
}

void PrintDay(double jd) {
  float latitude = 0.0f;
  float longitude = 0.0f;
  SubsolarPointAt(jd, latitude, longitude);
  std::printf("%.6f sun %.6f %.6f %.6f\n", jd, latitude, SignedLongitude(longitude),
              GreenwichMeanSiderealTime(jd, JulianCenturies(jd)));

  TSolarSystemSnapshot bodies;
  ComputeSolarSystemSnapshot(jd, bodies);
  std::printf("%.6f moon %.6f %.6f %.6f\n", jd, ReduceDegrees(bodies.moon.longitude * kDegreesPerRadian),
              bodies.moon.latitude * kDegreesPerRadian, bodies.moon.distance);
  for (std::size_t k = 0; k < kSolarSystemPlanetCount; ++k) {
    const CSolarSystemObject& planet = bodies.planets[k];
    std::printf("%.6f %s %.6f %.6f %.6f\n", jd, SolarSystemPlanetName(k),
                ReduceDegrees(planet.longitude * kDegreesPerRadian), planet.latitude * kDegreesPerRadian,
                planet.distance);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fprintf(stderr, "Usage: %s JULIAN_DAY...\n", argv[0]);
    return argc < 2 ? 2 : 0;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    double jd = 0.0;
    if (!ParseJulianDay(argv[i], jd)) {
      std::fprintf(stderr, "%s: not a Julian day: '%s'\n", argv[0], argv[i]);
      status = 2;
      continue;
    }
    PrintDay(jd);
  }
  return status;
}
