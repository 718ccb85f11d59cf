/*
 * Compares the Moon's place seen from points on the Earth's surface, and the planets' geocentric
 * places, with tables from an independent ephemeris. The table tests compute a solar system
 * snapshot for each row's Julian day and hand its bodies and obliquity to the function under test,
 * so an error in the snapshot fails here too. Another test compares two observers with each other
 * instead of with a table. Results come in radians and are turned into degrees before they are
 * compared.
 */
#include "sky/solar_system/geocentric_place.h"

#include "services/math/pi.h"
#include "sky/solar_system/solar_system_positions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kDegrees = math::kDegreesPerRadian;

// Signed difference a - b in degrees, from -180 up to but not including 180, so that right
// ascensions on either side of 0 compare as neighbours. For 359.9 and 0.1, 899.8 leaves 179.8 and
// the result is -0.2. The correction for negative d is needed because fmod keeps the sign of its
// first argument.
double LongitudeDifference(double a, double b) {
  const double d = std::fmod(a - b + 540.0, 360.0);
  return (d < 0.0 ? d + 360.0 : d) - 180.0;
}

// The observer's angles are in degrees, north and east positive.
struct TopocentricCase {
  double julianDay;
  double observerLatitude;
  double observerLongitude;
  double rightAscension;  // degrees
  double declination;     // degrees
};

// The Moon's apparent topocentric place (equator of date, no refraction), computed once
// with PyEphem 4.1.4 (Debian's python3-ephem) for observers in the north, on the equator
// and in the south, on 1990-04-19 00:00, 2000-01-01 12:00, 2012-06-06 03:00,
// 2024-09-15 21:00 and 2037-02-28 12:00 UT, by
// tests/sky/solar_system/data/make_reference_positions.py --places.
const TopocentricCase kMoonFromTheSurface[] = {
    {2448000.50000, 60.0, 15.0, 309.9962, -19.8417},   {2448000.50000, 0.0, -70.0, 309.6218, -18.7705},
    {2448000.50000, -33.9, 151.2, 308.8696, -18.7419}, {2451545.00000, 60.0, 15.0, 222.0078, -11.6941},
    {2451545.00000, 0.0, -70.0, 222.6474, -11.0712},   {2451545.00000, -33.9, 151.2, 222.8227, -10.2873},
    {2456084.62500, 60.0, 15.0, 279.1554, -21.1508},   {2456084.62500, 0.0, -70.0, 280.2914, -20.4219},
    {2456084.62500, -33.9, 151.2, 279.3418, -19.3982}, {2460569.37500, 60.0, 15.0, 325.8386, -18.5856},
    {2460569.37500, 0.0, -70.0, 326.8853, -17.6254},   {2460569.37500, -33.9, 151.2, 325.2288, -16.8973},
    {2465118.00000, 60.0, 15.0, 141.6591, 15.2157},    {2465118.00000, 0.0, -70.0, 140.5419, 16.0059},
    {2465118.00000, -33.9, 151.2, 141.5561, 16.9607},
};

TEST(MoonTopocentricEquatorial, MatchesAnIndependentEphemerisNorthEquatorAndSouth) {
  for (const TopocentricCase& c : kMoonFromTheSurface) {
    TSolarSystemSnapshot s;
    ComputeSolarSystemSnapshot(c.julianDay, s);
    const TEquatorialPlace place = MoonTopocentricEquatorial(s.moon, s.frame.obliquity, c.observerLatitude,
                                                             c.observerLongitude, c.julianDay);
    // A degree of right ascension shrinks with the cosine of the declination, to about 0.94
    // degrees of sky at -19.8; scaling by it makes the tolerance an angle on the sky.
    const double raError = LongitudeDifference(place.rightAscension * kDegrees, c.rightAscension) *
                           std::cos(c.declination / kDegrees);
    // On the first day the table's right ascensions differ by up to 1.13 degrees between
    // observers, so a place that ignored the observer could not pass every row.
    EXPECT_NEAR(raError, 0.0, 0.15) << c.julianDay << " at " << c.observerLatitude;
    EXPECT_NEAR(place.declination * kDegrees, c.declination, 0.15) << c.julianDay << " at " << c.observerLatitude;
    // The distance is the snapshot's, only rescaled: the observer changes the direction but not
    // this value.
    EXPECT_NEAR(place.distance, s.moon.distance * 4.25875044705683e-5, 1e-12);
  }
}

TEST(MoonTopocentricEquatorial, ParallaxIsAboutOneDegreeAtTheHorizon) {
  // The same instant from two points a quarter of the globe apart: the Moon shifts by up to
  // its horizontal parallax (about 0.95 degrees).
  TSolarSystemSnapshot s;
  ComputeSolarSystemSnapshot(2451545.0, s);
  const TEquatorialPlace a = MoonTopocentricEquatorial(s.moon, s.frame.obliquity, 0.0, 0.0, 2451545.0);
  const TEquatorialPlace b = MoonTopocentricEquatorial(s.moon, s.frame.obliquity, 0.0, 90.0, 2451545.0);
  // The declinations here are already in radians, so the cosine takes them undivided. Treating the
  // small patch of sky as flat is accurate enough for these wide bounds.
  const double shift = std::hypot(LongitudeDifference(a.rightAscension * kDegrees, b.rightAscension * kDegrees) *
                                      std::cos(a.declination),
                                  (a.declination - b.declination) * kDegrees);
  // Without parallax the shift would be zero. Two observers, each displaced by at most about 0.95
  // degrees, stay below 2.
  EXPECT_GT(shift, 0.3);
  EXPECT_LT(shift, 2.0);
}

struct GeocentricCase {
  double julianDay;
  std::size_t planet;
  double rightAscension;  // degrees
  double declination;     // degrees
  double distance;        // AU
};

// Apparent geocentric places of PyEphem 4.1.4 at 2000-01-01 12:00 UT (the same script),
// where the planets' J2000 longitudes and the sun's longitude of date share one equinox.
const GeocentricCase kPlanetsFromTheEarth[] = {
    {2451545.0, kMercury, 272.0748, -24.4189, 1.41553}, {2451545.0, kVenus, 239.8929, -18.4489, 1.13769},
    {2451545.0, kMars, 330.5169, -13.1824, 1.84961},    {2451545.0, kJupiter, 23.8679, 8.5943, 4.62114},
    {2451545.0, kSaturn, 38.7654, 12.6148, 8.65276},    {2451545.0, kUranus, 317.4750, -17.0203, 20.72719},
    {2451545.0, kNeptune, 305.4331, -19.2132, 31.02443}, {2451545.0, kPluto, 251.4183, -11.3941, 31.06493},
};

TEST(PlanetGeocentricEquatorial, MatchesAnIndependentEphemeris) {
  for (const GeocentricCase& c : kPlanetsFromTheEarth) {
    TSolarSystemSnapshot s;
    ComputeSolarSystemSnapshot(c.julianDay, s);
    const TEquatorialPlace place =
        PlanetGeocentricEquatorial(s.planets[c.planet], s.sun.longitude, s.sun.distance, s.frame.obliquity);
    const char* name = SolarSystemPlanetName(c.planet);
    EXPECT_NEAR(LongitudeDifference(place.rightAscension * kDegrees, c.rightAscension) *
                    std::cos(c.declination / kDegrees),
                0.0, 0.05)
        << name;
    EXPECT_NEAR(place.declination * kDegrees, c.declination, 0.05) << name;
    // The tolerance is one percent of the distance, since the rows range from about 1.1 to 31 AU:
    // 0.011 AU for Venus, 0.31 for Pluto.
    EXPECT_NEAR(place.distance, c.distance, 0.01 * c.distance) << name;
  }
}

}  // namespace
