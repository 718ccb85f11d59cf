/*
 * Checks the conversion from latitude, longitude and radius to a scene vector, its inverse to
 * azimuth and elevation, and the direction of the ecliptic pole at a given date. Expected vectors
 * are worked out by hand in the first test, which lets the later ones use LatLongToVector to build
 * their inputs. The pole tests go through the process-wide astronomical clock, so their fixture
 * swaps in a fixed tick source, sets the date, and puts both back after the test.
 */
#include "engine/geometry/geometry.h"

#include "services/math/pi.h"
#include "services/time/astronomical_time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using math::kPi;
constexpr double kDeg = kPi / 180.0;

void ExpectNear(const Ogre::Vector3& actual, const Ogre::Vector3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << actual << " vs " << expected;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << actual << " vs " << expected;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << actual << " vs " << expected;
}

TEST(LatLongToVector, PlacesPointsInTheSceneFrame) {
  struct Case {
    float lat, lon, radius;
    Ogre::Vector3 expected;
  };
  // For latitude 30, longitude 40 and radius 2 these give about (1.1133, -1.3268, 1.0), a case
  // where no component is zero and a swapped sine or cosine would show.
  const double c30 = std::cos(30 * kDeg), s30 = std::sin(30 * kDeg);
  const Case cases[] = {
      {0, 0, 5, {0, -5, 0}},      // latitude 0, longitude 0 on -Y
      {90, 0, 5, {0, 0, 5}},      // north pole on +Z
      {90, 123, 5, {0, 0, 5}},    // the pole whatever the longitude
      {-90, 10, 5, {0, 0, -5}},   // south pole
      {0, 90, 5, {5, 0, 0}},      // 90 degrees east on +X
      {0, -90, 5, {-5, 0, 0}},    // 90 degrees west on -X
      {0, 180, 5, {0, 5, 0}},
      {30, 40, 2,
       {float(2 * c30 * std::sin(40 * kDeg)), float(-2 * c30 * std::cos(40 * kDeg)), float(2 * s30)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "lat " << c.lat << " lon " << c.lon);
    ExpectNear(LatLongToVector(c.lat, c.lon, c.radius), c.expected, 1e-5f);
  }
}

TEST(DirectionToAngles, InvertsLatLongToVector) {
  struct Case {
    float lat, lon;
  };
  // The angles are compared without wrapping, so longitudes stay above -180 and go up to 180. The
  // poles are left out because the vector there no longer holds the longitude. For {-60, -120} the
  // expected azimuth is about -2.0944 and the elevation about -1.0472.
  const Case cases[] = {{30, 40}, {0, 0}, {-60, -120}, {89, 10}, {-10, 179.5f}, {45, -90}, {5, 180}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "lat " << c.lat << " lon " << c.lon);
    Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z;
    Ogre::Vector3 reference = Ogre::Vector3::UNIT_Y;
    // No angle in radians comes near -99, so an output left unset fails the comparison.
    float azimuth = -99, elevation = -99;
    DirectionToAngles(LatLongToVector(c.lat, c.lon, 18600.0f), axis, reference, azimuth, elevation);
    EXPECT_NEAR(azimuth, c.lon * kDeg, 1e-5);
    EXPECT_NEAR(elevation, c.lat * kDeg, 1e-5);
  }
}

TEST(DirectionToAngles, LongitudeOneEightyIsPlusPi) {
  Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z;
  Ogre::Vector3 reference = Ogre::Vector3::UNIT_Y;
  float azimuth = 0, elevation = 0;
  DirectionToAngles(LatLongToVector(45.0f, 180.0f, 1.0f), axis, reference, azimuth, elevation);
  // An azimuth of -pi names the same direction but would miss this by 2 pi.
  EXPECT_NEAR(azimuth, kPi, 1e-6);
  EXPECT_NEAR(elevation, 45 * kDeg, 1e-6);
}

TEST(DirectionToAngles, AlongTheAxisGivesTheElevationAlone) {
  const Ogre::Vector3 u(0.0f, 0.6f, 0.8f);
  for (float sign : {1.0f, -1.0f}) {
    Ogre::Vector3 axis = u;
    Ogre::Vector3 reference = Ogre::Vector3::UNIT_X;
    float azimuth = 7, elevation = 7;
    // The factor 3 makes the input longer than a unit vector, and its sign picks the pole: +pi/2
    // along the axis, -pi/2 against it.
    DirectionToAngles(u * (3.0f * sign), axis, reference, azimuth, elevation);
    EXPECT_EQ(azimuth, 0.0f);
    EXPECT_FLOAT_EQ(elevation, sign * math::kHalfPiF);
    EXPECT_EQ(axis, u);  // left alone in this case
    EXPECT_EQ(reference, Ogre::Vector3::UNIT_X);
  }
}

TEST(DirectionToAngles, WorksInAnyFrame) {
  // A direction of azimuth a (from the reference, turning toward axis x reference) and
  // elevation e lies at sin(e) axis - cos(e) (cos(a) reference + sin(a) axis x reference).
  const Ogre::Vector3 u = Ogre::Vector3::UNIT_X;
  const Ogre::Vector3 r = Ogre::Vector3::UNIT_Z;
  const Ogre::Vector3 side = u.crossProduct(r);
  const float anglePairs[][2] = {{0.3f, 0.2f}, {-2.0f, -1.1f}, {3.0f, 0.0f}, {1.5f, 1.4f}};
  for (const auto& p : anglePairs) {
    const float a = p[0], e = p[1];
    const Ogre::Vector3 d =
        std::sin(e) * u - std::cos(e) * (std::cos(a) * r + std::sin(a) * side);
    // The axis and reference are passed as variables the call may change, so each pair starts from
    // fresh copies of u and r.
    Ogre::Vector3 axis = u, reference = r;
    float azimuth = 0, elevation = 0;
    DirectionToAngles(d * 4.0f, axis, reference, azimuth, elevation);
    EXPECT_NEAR(azimuth, a, 1e-5) << a << "," << e;
    EXPECT_NEAR(elevation, e, 1e-5) << a << "," << e;
  }
}

int64_t g_Now = 0;
int64_t Now() { return g_Now; }

class EclipticPole : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetAstronomicalClock();
    SetAstronomicalTickSource(&Now);
  }
  // The clock is process-wide, so a date left behind would reach whatever test runs next.
  void TearDown() override {
    SetAstronomicalTickSource(nullptr);
    GetAstronomicalClock() = saved_;
  }
  // Makes "now" the given Julian day through the process clock.
  void SetJulianDay(double julianDay, double speed) {
    AstronomicalClock& clock = GetAstronomicalClock();
    clock = MakeAstronomicalClock(946728000LL * 10000000LL);  // J2000.0
    clock.speed = speed;
    const double days = julianDay - 2451545.0;
    // Half of the days come from the elapsed time at that speed, half from the offset.
    clock.offsetDays = days / 2;
    // One century at speed 50: half of 36525 days is 18262.5, which takes 365.25 real days, or
    // 3.15576e14 ticks at ten million a second. A date before J2000.0 puts now ahead of
    // startTicks. The speed must not be zero.
    g_Now = clock.startTicks + static_cast<int64_t>(days / 2 * 86400.0 / speed * 1e7);
  }
  AstronomicalClock saved_;
};

TEST_F(EclipticPole, IsTiltedByTheObliquityOfTheDate) {
  struct Case {
    double julianDay;
    double obliquityDegrees;
  };
  const Case cases[] = {
      {2451545.0, 23.43929111111111},
      // One century later: 23.43929111 - (46.815 + 0.00059 - 0.001813) / 3600.
      {2451545.0 + 36525.0, 23.43929111111111 - 46.813777 / 3600.0},
      {2451545.0 - 10 * 36525.0, 23.43929111111111 - (-468.15 + 0.059 + 1.813) / 3600.0},
  };
  // The sidereal time is taken once, at J2000.0, so the pole has to stay perpendicular to the same
  // scene direction at all three dates.
  const double g = GreenwichMeanSiderealTime(2451545.0, 0.0);
  const Ogre::Vector3 equinox = LatLongToVector(0.0f, float(-g), 1.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "JD " << c.julianDay);
    SetJulianDay(c.julianDay, 50.0);
    EXPECT_NEAR(CurrentJulianDay(), c.julianDay, 1e-6);
    const Ogre::Vector3 pole = GetEclipticPoleDirection();
    EXPECT_NEAR(pole.length(), 1.0f, 1e-6f);
    // The tolerance is about 0.4 arcseconds, well below the 46.8 arcseconds the obliquity changes
    // in a century, so a pole that ignored the date would fail.
    EXPECT_NEAR(std::acos(pole.dotProduct(Ogre::Vector3::UNIT_Z)), c.obliquityDegrees * kDeg, 2e-6);
    // The pole is perpendicular to the equinox direction and tilted away from the
    // solstice direction, 90 degrees east of it.
    EXPECT_NEAR(pole.dotProduct(equinox), 0.0f, 1e-6f);
    // The angle from +Z and the right angle to the equinox still allow two mirrored poles; the
    // sign of this product tells them apart.
    const Ogre::Vector3 solstice = LatLongToVector(0.0f, float(90.0 - g), 1.0f);
    EXPECT_LT(pole.dotProduct(solstice), 0.0f);
  }
}

}  // namespace
