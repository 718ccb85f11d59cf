#include "sky/solar_system/geocentric_place.h"

#include "sky/solar_system/solar_system_object.h"
#include "services/time/astronomical_time.h"

#include <cmath>

namespace {

constexpr double kRad = kSolarSystemRadiansPerDegree;
constexpr double kDeg = kSolarSystemDegreesPerRadian;
constexpr double kAUPerEarthRadius = 4.25875044705683e-5;

// Ecliptic rectangular coordinates turned to the equator by the obliquity.
TEquatorialPlace EquatorialFromEcliptic(double x, double y, double z, double obliquity) {
  const double xe = x;
  const double ye = y * std::cos(obliquity) - z * std::sin(obliquity);
  const double ze = y * std::sin(obliquity) + z * std::cos(obliquity);
  TEquatorialPlace place;
  place.rightAscension = std::atan2(ye, xe);
  place.declination = std::atan2(ze, std::sqrt(xe * xe + ye * ye));
  place.distance = std::sqrt(xe * xe + ye * ye + ze * ze);
  return place;
}

}  // namespace

TEquatorialPlace PlanetGeocentricEquatorial(const CSolarSystemObject& planet, double sunLongitude,
                                            double sunDistance, double obliquity) {
  const double l = planet.longitude;
  const double b = planet.latitude;
  const double r = planet.distance;
  const double xg = r * std::cos(l) * std::cos(b) + sunDistance * std::cos(sunLongitude);
  const double yg = r * std::sin(l) * std::cos(b) + sunDistance * std::sin(sunLongitude);
  const double zg = r * std::sin(b);
  return EquatorialFromEcliptic(xg, yg, zg, obliquity);
}

TEquatorialPlace MoonTopocentricEquatorial(const CSolarSystemObject& moon, double obliquity, double observerLatitude,
                                           double observerLongitude, double julianDay) {
  const double l = moon.longitude;
  const double b = moon.latitude;
  const double r = moon.distance;
  TEquatorialPlace place = EquatorialFromEcliptic(r * std::cos(l) * std::cos(b), r * std::sin(l) * std::cos(b),
                                                  r * std::sin(b), obliquity);

  // The observer's geocentric latitude (degrees) and distance from the centre (Earth radii).
  const double lat = observerLatitude;
  const double gclat = lat - 0.1924 * std::sin(2.0 * lat * kRad);
  const double rho = 0.99833 + 0.00167 * std::cos(2.0 * lat * kRad);

  const double localSidereal = GreenwichMeanSiderealTime(julianDay, JulianCenturies(julianDay)) + observerLongitude;
  const double hourAngle = localSidereal - place.rightAscension * kDeg;  // degrees
  const double g = std::atan(std::tan(gclat * kRad) / std::cos(hourAngle * kRad)) * kDeg;
  const double parallax = std::asin(1.0 / r);

  const double declination = place.declination;
  place.rightAscension -=
      parallax * rho * std::cos(gclat * kRad) * std::sin(hourAngle * kRad) / std::cos(declination);
  if (std::fabs(gclat) < 0.001) {
    place.declination -= parallax * rho * std::sin(-declination) * std::cos(hourAngle * kRad);
  } else {
    place.declination -=
        parallax * rho * std::sin(gclat * kRad) * std::sin((g - declination * kDeg) * kRad) / std::sin(g * kRad);
  }
  place.distance = r * kAUPerEarthRadius;
  return place;
}
