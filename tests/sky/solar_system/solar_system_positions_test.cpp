/*
 * Checks the angle reduction, the Kepler solver and the full snapshot of sun, Moon and planets
 * against a worked example, a table of reference places and physical bounds. The snapshot tests
 * fill a TSolarSystemSnapshot for one Julian day at a time and read its frame, sun, moon and
 * planets, so no test depends on another. Snapshot angles are radians and pass through kDegrees
 * before they meet the expected degrees; only the Moon's node is read as degrees directly.
 * Longitudes that may lie in another turn go through ReduceDegrees or LongitudeDifference first.
 */
#include "sky/solar_system/solar_system_positions.h"

#include "services/math/pi.h"
#include "sky/solar_system/perturbations.h"
#include "sky/solar_system/solar_system_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double kDegrees = math::kDegreesPerRadian;

// Signed difference a - b the short way round, in [-180, 180). For a = 359.9 and b = 0.1 the sum
// is 899.8, fmod leaves 179.8, and the result is -0.2 instead of 359.8.
double LongitudeDifference(double a, double b) {
  // 540 is half a turn, taken off again at the end, plus a whole turn that keeps the dividend
  // positive for ordinary negative differences.
  const double d = std::fmod(a - b + 540.0, 360.0);
  // fmod keeps the sign of its dividend, so a difference below -540 still needs a turn added: -600
  // gives -60, then 300, then 120.
  return (d < 0.0 ? d + 360.0 : d) - 180.0;
}

// Whole turns must come out at 0, not 360, and inputs more than one turn below zero must work too:
// -370.5 needs two turns added to reach 349.5.
TEST(ReduceDegrees, BringsAnglesIntoOneTurn) {
  const double cases[][2] = {
      {0.0, 0.0}, {370.0, 10.0}, {-10.0, 350.0}, {720.0, 0.0}, {-720.0, 0.0}, {-370.5, 349.5}, {359.5, 359.5},
  };
  for (const auto& c : cases) EXPECT_NEAR(ReduceDegrees(c[0]), c[1], 1e-9) << c[0];
}

TEST(SolveKeplerDegrees, SingleStepForSmallEccentricityIterationOtherwise) {
  // e at most 0.05: the one-step series, unchanged.
  const double M = 356.047;
  const double e = 0.016709;
  // Written with the same order of operations as the solver's short path, because the comparison
  // below is exact; regrouping the factors on either side could change the last bits and fail it.
  const double oneStep = M + e * kSolarSystemDegreesPerRadian * std::sin(M * kSolarSystemRadiansPerDegree) *
                                 (1.0 + e * std::cos(M * kSolarSystemRadiansPerDegree));
  EXPECT_EQ(SolveKeplerDegrees(M, e), oneStep);
  // The sine of 356.047 degrees is about -0.069, so the correction is about -0.067 degrees and E
  // lands just below M.
  EXPECT_NEAR(SolveKeplerDegrees(M, e), 355.98, 0.005);  // the sun at d = 0

  // Larger eccentricities solve Kepler's equation E - e sin E = M; a nearly parabolic
  // orbit still ends (after at most 100 steps) with a finite value.
  for (double ecc : {0.0549, 0.093405, 0.205635, 0.6, 0.97}) {
    // Ten mean anomalies, from 1 to 334 degrees, cover both halves of the orbit, where the sine
    // term has opposite signs.
    for (double mean = 1.0; mean < 360.0; mean += 37.0) {
      const double E = SolveKeplerDegrees(mean, ecc);
      ASSERT_TRUE(std::isfinite(E)) << ecc << " " << mean;
      // Only the moderate eccentricities must converge; for 0.6 and 0.97 a finite result is all
      // that is required.
      if (ecc < 0.5) {
        // Putting E back into the equation tests the solution without needing a known E. The sine
        // term is scaled to degrees because E and the mean anomaly are in degrees.
        EXPECT_NEAR(E - ecc * kSolarSystemDegreesPerRadian * std::sin(E * kSolarSystemRadiansPerDegree), mean, 1e-5)
            << ecc << " " << mean;
      }
    }
  }
}

// Paul Schlyter's worked example, 1990-04-19 00:00 UT (d = -3543). His positions are for
// the equinox of date; the planets here are referred to J2000.0, so the precession
// correction is taken off again for the comparison.
TEST(SolarSystemPositions, ReproducesThePublishedWorkedExample) {
  TSolarSystemSnapshot s;
  ComputeSolarSystemSnapshot(2448000.5, s);
  EXPECT_DOUBLE_EQ(s.frame.dayNumber, -3543.0);

  EXPECT_NEAR(s.sun.meanAnomaly * kDegrees, 104.0653, 1e-4);
  EXPECT_NEAR(s.sun.perihelionArg * kDegrees, 282.7735, 1e-4);
  // Mean anomaly and perihelion argument alone add up to 386.84 degrees, so the longitude must be
  // reduced before it can be compared with 28.6869.
  EXPECT_NEAR(ReduceDegrees(s.sun.longitude * kDegrees), 28.6869, 1e-4);
  EXPECT_NEAR(s.sun.distance, 1.004323, 1e-6);
  // Exact on purpose: the sun's path defines the ecliptic, so its latitude is zero by definition
  // and not by calculation.
  EXPECT_EQ(s.sun.latitude, 0.0);

  // The Moon with its perturbations.
  EXPECT_NEAR(ReduceDegrees(s.moon.longitude * kDegrees), 306.9484, 1e-4);
  EXPECT_NEAR(s.moon.latitude * kDegrees, -0.5856, 1e-4);
  EXPECT_NEAR(s.moon.distance, 60.6779, 1e-4);

  // About +0.1355 degrees here, since the day number is negative. Mercury's J2000.0 longitude of
  // about 170.706 less this amount gives the published 170.571.
  const double precession = s.frame.precession * kDegrees;
  EXPECT_NEAR(precession, -3.82394e-5 * -3543.0, 1e-6);
  const CSolarSystemObject& mercury = s.planets[kMercury];
  EXPECT_NEAR(ReduceDegrees(mercury.longitude * kDegrees - precession), 170.5709, 2e-4);
  EXPECT_NEAR(mercury.latitude * kDegrees, 5.9255, 1e-4);
  EXPECT_NEAR(mercury.distance, 0.374862, 2e-6);
}

TEST(SolarSystemPositions, SunAtDayZero) {
  TSolarSystemSnapshot s;
  ComputeSolarSystemSnapshot(2451543.5, s);  // 1999-12-31 00:00 UT
  EXPECT_DOUBLE_EQ(s.frame.dayNumber, 0.0);
  // The longitude is true anomaly plus perihelion argument, so the subtraction recovers the
  // anomaly. The test wants -4.09 and not 355.91, so reducing the longitude differently in the
  // snapshot could fail it although the direction is the same.
  const double trueAnomaly = s.sun.longitude - s.sun.perihelionArg;
  EXPECT_NEAR(trueAnomaly * kDegrees, -4.09, 0.005);
  EXPECT_NEAR(s.sun.longitude * kDegrees, 278.85, 0.005);
  EXPECT_NEAR(s.sun.distance, 0.98333, 1e-5);
  EXPECT_NEAR(s.frame.obliquity * kDegrees, 23.4393, 1e-6);
}

struct BodyCase {
  double julianDay;
  // Matched by strcmp, case included: "moon" selects the Moon, and other names must equal a
  // SolarSystemPlanetName entry.
  const char* body;
  double longitude;  // degrees
  double latitude;   // degrees
  double distance;   // Earth radii for the Moon, AU for the planets
};

// Moon: geocentric, ecliptic of date (apparent place of PyEphem 4.1.4, Debian's
// python3-ephem). Mercury to Neptune: heliocentric, ecliptic of J2000, from ERFA's plan94
// (Debian's python3-erfa). Pluto: PyEphem's heliocentric place precessed to J2000.
// Computed once by tests/sky/solar_system/data/make_reference_positions.py; dates
// 1950-01-01 00:00, 1963-07-20 06:00, 1977-11-03 18:30, 1990-04-19 00:00,
// 2000-01-01 12:00, 2012-06-06 03:00, 2024-09-15 21:00, 2037-02-28 12:00,
// 2050-12-31 00:00 UT.
const BodyCase kIndependentPositions[] = {
    {2433282.50000, "moon", 61.4154, 3.7839, 62.652},
    {2433282.50000, "mercury", 17.1822, -3.6448, 0.33654},
    {2433282.50000, "venus", 82.4778, 0.3352, 0.72010},
    {2433282.50000, "mars", 147.0560, 1.8386, 1.66380},
    {2433282.50000, "jupiter", 312.1730, -0.6873, 5.07417},
    {2433282.50000, "saturn", 164.4788, 1.9251, 9.35302},
    {2433282.50000, "uranus", 93.7374, 0.2618, 18.94546},
    {2433282.50000, "neptune", 196.1193, 1.5953, 30.29609},
    {2433282.50000, "pluto", 137.5351, 8.0303, 36.32541},
    {2438230.75000, "moon", 108.9139, -0.1429, 58.578},
    {2438230.75000, "mercury", 146.6415, 6.9351, 0.34548},
    {2438230.75000, "venus", 90.2831, 0.7935, 0.71964},
    {2438230.75000, "mars", 209.3975, 0.6420, 1.59919},
    {2438230.75000, "jupiter", 7.6034, -1.3024, 4.95243},
    {2438230.75000, "saturn", 319.5142, -1.0816, 9.88481},
    {2438230.75000, "uranus", 155.6535, 0.7657, 18.30529},
    {2438230.75000, "neptune", 225.2537, 1.7666, 30.32568},
    {2438230.75000, "pluto", 162.1657, 13.6360, 33.00777},
    {2443451.27083, "moon", 126.7963, -4.8614, 62.544},
    {2443451.27083, "mercury", 252.2430, -2.8487, 0.46623},
    {2443451.27083, "venus", 175.3235, 3.3569, 0.71976},
    {2443451.27083, "mars", 84.4078, 1.0565, 1.55645},
    {2443451.27083, "jupiter", 87.1631, -0.2991, 5.11770},
    {2443451.27083, "saturn", 143.6819, 1.2432, 9.19883},
    {2443451.27083, "uranus", 222.4314, 0.4049, 18.59606},
    {2443451.27083, "neptune", 255.9690, 1.4643, 30.28810},
    {2443451.27083, "pluto", 194.5866, 17.0593, 30.43103},
    {2448000.50000, "moon", 306.9523, -0.5536, 60.792},
    {2448000.50000, "mercury", 170.7094, 5.9256, 0.37486},
    {2448000.50000, "venus", 263.7905, -0.4191, 0.72661},
    {2448000.50000, "mars", 290.7694, -1.6215, 1.41704},
    {2448000.50000, "jupiter", 105.3908, 0.1124, 5.18972},
    {2448000.50000, "saturn", 289.5226, 0.1810, 10.01867},
    {2448000.50000, "uranus", 276.9195, -0.3012, 19.39801},
    {2448000.50000, "neptune", 282.8558, 0.8564, 30.20770},
    {2448000.50000, "pluto", 226.3983, 15.4811, 29.65826},
    {2451545.00000, "moon", 223.3237, 5.1718, 63.098},
    {2451545.00000, "mercury", 253.7853, -3.0230, 0.46647},
    {2451545.00000, "venus", 182.6043, 3.2647, 0.72021},
    {2451545.00000, "mars", 359.4495, -1.4194, 1.39120},
    {2451545.00000, "jupiter", 36.2877, -1.1732, 4.96541},
    {2451545.00000, "saturn", 45.7322, -2.3068, 9.18292},
    {2451545.00000, "uranus", 316.4174, -0.6853, 19.92472},
    {2451545.00000, "neptune", 303.9289, 0.2420, 30.12050},
    {2451545.00000, "pluto", 250.5452, 11.1615, 30.22375},
    {2456084.62500, "moon", 278.8934, 2.9492, 57.132},
    {2456084.62500, "mercury", 125.7354, 6.8377, 0.32616},
    {2456084.62500, "venus", 255.6987, 0.0561, 0.72605},
    {2456084.62500, "mars", 205.8300, 0.7430, 1.60733},
    {2456084.62500, "jupiter", 55.1317, -0.9271, 5.00466},
    {2456084.62500, "saturn", 207.6467, 2.4831, 9.73691},
    {2456084.62500, "uranus", 5.1269, -0.7211, 20.06756},
    {2456084.62500, "neptune", 331.0826, -0.5852, 29.99791},
    {2456084.62500, "pluto", 277.9479, 3.7765, 32.24239},
    {2460569.37500, "moon", 322.2146, -3.7035, 57.065},
    {2460569.37500, "mercury", 115.9735, 6.4832, 0.31941},
    {2460569.37500, "venus", 240.9659, 0.9164, 0.72489},
    {2460569.37500, "mars", 54.8446, 0.1727, 1.48322},
    {2460569.37500, "jupiter", 68.6326, -0.6880, 5.04890},
    {2460569.37500, "saturn", 345.9227, -1.9708, 9.66267},
    {2460569.37500, "uranus", 54.1859, -0.2623, 19.56995},
    {2460569.37500, "neptune", 358.1355, -1.2810, 29.89770},
    {2460569.37500, "pluto", 300.7762, -3.2060, 35.09893},
    {2465118.00000, "moon", 138.6291, 0.9870, 56.199},
    {2465118.00000, "mercury", 334.0793, -6.7408, 0.38949},
    {2465118.00000, "venus", 327.4575, -3.2075, 0.72805},
    {2465118.00000, "mars", 257.8048, -0.8773, 1.48239},
    {2465118.00000, "jupiter", 87.3512, -0.2970, 5.11840},
    {2465118.00000, "saturn", 149.3386, 1.4559, 9.23822},
    {2465118.00000, "uranus", 107.6868, 0.4282, 18.75687},
    {2465118.00000, "neptune", 25.7492, -1.7012, 29.82718},
    {2465118.00000, "pluto", 320.4276, -8.7987, 38.27824},
    {2470171.50000, "moon", 132.4457, -5.0665, 62.038},
    {2470171.50000, "mercury", 181.9917, 5.0721, 0.39048},
    {2470171.50000, "venus", 144.1940, 3.1399, 0.71858},
    {2470171.50000, "mars", 46.1677, -0.1043, 1.46334},
    {2470171.50000, "jupiter", 146.2259, 0.9316, 5.35827},
    {2470171.50000, "saturn", 309.6517, -0.6917, 9.92742},
    {2470171.50000, "uranus", 171.8189, 0.7652, 18.28504},
    {2470171.50000, "neptune", 56.5023, -1.7120, 29.81708},
    {2470171.50000, "pluto", 339.2673, -13.0973, 41.66469},
};

TEST(SolarSystemPositions, MatchAnIndependentEphemerisFrom1950To2050) {
  for (const BodyCase& c : kIndependentPositions) {
    TSolarSystemSnapshot s;
    ComputeSolarSystemSnapshot(c.julianDay, s);
    const CSolarSystemObject* body = nullptr;
    double tolerance = 0.05;
    // One percent of the distance, because planetary distances run from about 0.32 to 41.7 AU: the
    // margin is 0.003 for Mercury at its nearest and 0.42 for Pluto at its farthest.
    double distanceTolerance = 0.01 * c.distance;
    if (std::strcmp(c.body, "moon") == 0) {
      body = &s.moon;
      tolerance = 0.2;
      // Absolute, in Earth radii. On 1990-04-19 the worked example has 60.6779 and the table
      // 60.792, a gap of 0.114 that this margin must admit.
      distanceTolerance = 0.3;
    } else {
      for (std::size_t k = 0; k < kSolarSystemPlanetCount; ++k) {
        if (std::strcmp(c.body, SolarSystemPlanetName(k)) == 0) body = &s.planets[k];
      }
    }
    // Stops the test before the pointer is used if a row's name matches no body.
    ASSERT_NE(body, nullptr) << c.body;
    const std::string where = std::string(c.body) + " at JD " + std::to_string(c.julianDay);
    // A plain subtraction would fail near the zero point: Mars in 2000 is tabulated at 359.4495,
    // and a computed 0.01 beyond 360 could appear as a small angle.
    EXPECT_NEAR(LongitudeDifference(body->longitude * kDegrees, c.longitude), 0.0, tolerance) << where;
    EXPECT_NEAR(body->latitude * kDegrees, c.latitude, tolerance) << where;
    EXPECT_NEAR(body->distance, c.distance, distanceTolerance) << where;
  }
}

TEST(SolarSystemPositions, MoonStaysNearTheEcliptic) {
  double largest = 0.0;
  // Steps of 0.73 days over the century of the reference table give some fifty thousand samples at
  // varying hours, catching spikes the nine tabulated dates would miss.
  for (double jd = 2433282.5; jd < 2470172.5; jd += 0.73) {
    TSolarSystemSnapshot s;
    ComputeSolarSystemSnapshot(jd, s);
    largest = std::max(largest, std::fabs(s.moon.latitude * kDegrees));
    // Fatal checks end the sweep at the first bad date, which the message names, instead of
    // reporting thousands of failures.
    ASSERT_LT(std::fabs(s.moon.latitude * kDegrees), 5.35) << jd;
    ASSERT_GT(s.moon.distance, 55.0) << jd;
    ASSERT_LT(s.moon.distance, 64.5) << jd;
  }
  // The upper bound alone would accept a latitude stuck at zero; this requires the full swing of
  // the Moon's inclined orbit.
  EXPECT_GT(largest, 5.0);
}

TEST(SolarSystemPositions, LeavesAnglesOfTheElementsInRadians) {
  TSolarSystemSnapshot s;
  ComputeSolarSystemSnapshot(2460569.375, s);
  const double twoPi = 2.0 * math::kPi;
  const CSolarSystemObject* bodies[] = {&s.sun, &s.moon, &s.planets[kMercury], &s.planets[kNeptune]};
  for (const CSolarSystemObject* body : bodies) {
    EXPECT_GE(body->meanAnomaly, 0.0);
    // An angle left in degrees would usually exceed one turn in radians. The small slack allows
    // for rounding at the upper end.
    EXPECT_LT(body->meanAnomaly, twoPi + 1e-6);
    EXPECT_GE(body->perihelionArg, 0.0);
    EXPECT_LT(body->perihelionArg, twoPi + 1e-6);
  }
  // The Moon's node stays in degrees, unreduced.
  EXPECT_NEAR(s.moonAscendingNode, 125.1228 - 0.0529538083 * s.frame.dayNumber, 1e-9);
}

}  // namespace
