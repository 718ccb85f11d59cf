#include "sky/sun/solar_position.h"

#include "services/math/pi.h"
#include "sky/sun/solar_position_tables.h"
#include "services/time/astronomical_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// The difference of two longitudes in degrees, in [-180, 180).
double LongitudeDifference(double a, double b) {
  const double d = std::fmod(a - b + 540.0, 360.0);
  return (d < 0.0 ? d + 360.0 : d) - 180.0;
}

// The worked example of the published algorithm: 2003-10-17 19:30:30 UT, delta T 67 s.
TEST(SolarEquatorialPosition, ReproducesThePublishedWorkedExample) {
  TSolarEquatorialPosition sun;
  ComputeSolarEquatorialPosition(2452929.5 + 70230.0 / 86400.0, 67.0, sun);
  EXPECT_NEAR(sun.heliocentricLongitude, 24.0182616917, 1e-10);
  EXPECT_NEAR(sun.heliocentricLatitude, -0.0001011219, 1e-10);
  EXPECT_NEAR(sun.radiusVector, 0.9965422974, 1e-10);
  EXPECT_NEAR(sun.geocentricLongitude, 204.0182616917, 1e-10);
  EXPECT_NEAR(sun.geocentricLatitude, 0.0001011219, 1e-10);
  EXPECT_NEAR(sun.nutationLongitude, -0.00399840, 1e-8);
  EXPECT_NEAR(sun.nutationObliquity, 0.00166657, 1e-8);
  EXPECT_NEAR(sun.trueObliquity, 23.440465, 1e-6);
  EXPECT_NEAR(sun.aberration, -0.005711359, 1e-9);
  EXPECT_NEAR(sun.apparentLongitude, 204.0085519281, 1e-10);
  EXPECT_NEAR(sun.rightAscension, 202.22741, 1e-5);
  EXPECT_NEAR(sun.declination, -9.31434, 1e-5);
  // The example's apparent sidereal time: the mean one plus the nutation's share.
  const double apparentSidereal =
      GreenwichMeanSiderealTime(sun.julianDay, sun.julianCentury) +
      sun.nutationLongitude * std::cos(sun.trueObliquity * math::kRadiansPerDegree);
  EXPECT_NEAR(apparentSidereal, 318.5119, 1e-4);

  // Every row of the published tables is there (a lost small row would hide below the
  // example's last digit).
  const std::size_t longitudeRows[] = {64, 34, 20, 7, 3, 1};
  const std::size_t latitudeRows[] = {5, 2};
  const std::size_t radiusRows[] = {40, 10, 6, 2, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kEarthLongitudeSeries[i].count, longitudeRows[i]) << "L" << i;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(kEarthLatitudeSeries[i].count, latitudeRows[i]) << "B" << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(kEarthRadiusSeries[i].count, radiusRows[i]) << "R" << i;
}

struct SubsolarCase {
  double julianDay;
  double latitude;
  double longitude;
};

// Apparent declination and right ascension minus the Greenwich apparent sidereal time,
// computed once with PyEphem 4.1.4 (Debian's python3-ephem) by
// tests/sky/solar_system/data/make_reference_positions.py.
const SubsolarCase kIndependentSubsolarPoints[] = {
    {2433282.50000, -23.07073, -179.19003},  // 1950-01-01 00:00
    {2438230.75000, 20.79648, 91.55320},     // 1963-07-20 06:00
    {2443451.27083, -15.19846, -101.59994},  // 1977-11-03 18:30
    {2448000.50000, 11.00654, 179.81413},    // 1990-04-19 00:00
    {2451545.00000, -23.03242, 0.82143},     // 2000-01-01 12:00
    {2456084.62500, 22.68180, 134.66910},    // 2012-06-06 03:00
    {2460569.37500, 2.57971, -136.27699},    // 2024-09-15 21:00
    {2465118.00000, -7.72888, 3.10246},      // 2037-02-28 12:00
    {2470171.50000, -23.09200, -179.31090},  // 2050-12-31 00:00
};

TEST(SubsolarPoint, MatchesAnIndependentEphemerisFrom1950To2050) {
  for (const SubsolarCase& c : kIndependentSubsolarPoints) {
    float latitude = 0;
    float longitude = 0;
    const float returned = SubsolarPointAt(c.julianDay, latitude, longitude);
    EXPECT_EQ(returned, latitude);
    EXPECT_NEAR(latitude, c.latitude, 0.01) << "JD " << c.julianDay;
    EXPECT_NEAR(LongitudeDifference(longitude, c.longitude), 0.0, 0.01) << "JD " << c.julianDay;
    // Right ascension minus sidereal time: two angles in [0, 360).
    EXPECT_GT(longitude, -360.0f);
    EXPECT_LT(longitude, 360.0f);
  }
}

// The published algorithm in full (apparent sidereal time, the example's delta T) and the
// renderer's form (mean sidereal time, delta T fixed) differ by a few arc-seconds only.
TEST(SubsolarPoint, StaysWithinAHundredthOfADegreeOfTheFullAlgorithm) {
  for (double jd = 2433282.5; jd <= 2470172.5; jd += 3653.77) {
    TSolarEquatorialPosition sun;
    ComputeSolarEquatorialPosition(jd, 67.0, sun);
    const double apparentSidereal = GreenwichMeanSiderealTime(jd, sun.julianCentury) +
                                    sun.nutationLongitude * std::cos(sun.trueObliquity * math::kRadiansPerDegree);
    float latitude = 0;
    float longitude = 0;
    SubsolarPointAt(jd, latitude, longitude);
    EXPECT_NEAR(latitude, sun.declination, 1e-4) << jd;
    EXPECT_NEAR(LongitudeDifference(longitude, sun.rightAscension - apparentSidereal), 0.0, 0.01) << jd;
  }
}

TEST(SubsolarPoint, NoonAndSolsticesAndEquinox) {
  struct Case {
    double julianDay;
    double latitude;
    double longitude;
    double tolerance;
  };
  const Case cases[] = {
      {2451545.0, -23.03, 0.82, 0.005},    // 2000-01-01 12:00: a little east of Greenwich
      {2451624.5, 0.27, -178.2, 0.05},     // 2000-03-21 00:00, just after the equinox
      {2451716.5, 23.44, NAN, 0.01},       // 2000-06-21 00:00, the solstice
  };
  for (const Case& c : cases) {
    float latitude = 0;
    float longitude = 0;
    SubsolarPointAt(c.julianDay, latitude, longitude);
    EXPECT_NEAR(latitude, c.latitude, c.tolerance) << c.julianDay;
    if (!std::isnan(c.longitude)) {
      EXPECT_NEAR(longitude, c.longitude, c.tolerance) << c.julianDay;
    }
  }
}

int64_t g_Ticks = 0;
int64_t FixedTicks() { return g_Ticks; }

class ClockAtJ2000 : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2000-01-01 12:00 UTC.
    g_Ticks = int64_t{946728000} * 10000000;
    SetAstronomicalTickSource(&FixedTicks);
  }
  void TearDown() override { SetAstronomicalTickSource(nullptr); }
};

TEST_F(ClockAtJ2000, ComputeSubsolarPointReadsTheClockPlusTheDayOffset) {
  // Whenever the process-wide clock started, at real speed its Julian day follows "now".
  const double now = CurrentJulianDay();
  ASSERT_NEAR(now, 2451545.0, 1e-8);
  float latitude = 0;
  float longitude = 0;
  float expectedLatitude = 0;
  float expectedLongitude = 0;
  ComputeSubsolarPoint(0.0, latitude, longitude);
  SubsolarPointAt(now, expectedLatitude, expectedLongitude);
  EXPECT_EQ(latitude, expectedLatitude);
  EXPECT_EQ(longitude, expectedLongitude);

  // One day later at the same time of day: the longitude moves only by the change of the
  // equation of time, the declination by the sun's daily motion.
  float nextLatitude = 0;
  float nextLongitude = 0;
  ComputeSubsolarPoint(1.0, nextLatitude, nextLongitude);
  SubsolarPointAt(now + 1.0, expectedLatitude, expectedLongitude);
  EXPECT_EQ(nextLatitude, expectedLatitude);
  EXPECT_EQ(nextLongitude, expectedLongitude);
  EXPECT_NEAR(nextLongitude - longitude, 0.12, 0.01);
  EXPECT_NEAR(nextLatitude - latitude, 0.08, 0.01);
}

}  // namespace
