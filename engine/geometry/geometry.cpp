#include "engine/geometry/geometry.h"

#include "services/math/pi.h"
#include "services/time/astronomical_time.h"

#include <cmath>

namespace {

// Degrees to radians with the single-precision factor; the angle itself is then taken
// in double precision, so that 180 degrees stays just below pi.
constexpr float kDegreesToRadians = math::kRadiansPerDegreeF;
constexpr float kHalfPi = math::kHalfPiF;

}  // namespace

Ogre::Vector3 LatLongToVector(const Ogre::Real& latitude, const Ogre::Real& longitude,
                              Ogre::Real radius) {
  const double lat = static_cast<double>(latitude) * static_cast<double>(kDegreesToRadians);
  const double lon = static_cast<double>(longitude) * static_cast<double>(kDegreesToRadians);
  const double r = radius;
  return Ogre::Vector3(static_cast<Ogre::Real>(r * std::cos(lat) * std::sin(lon)),
                       static_cast<Ogre::Real>(-r * std::cos(lat) * std::cos(lon)),
                       static_cast<Ogre::Real>(r * std::sin(lat)));
}

void DirectionToAngles(const Ogre::Vector3& direction, Ogre::Vector3& axis,
                       Ogre::Vector3& reference, Ogre::Real& azimuth, Ogre::Real& elevation) {
  // The direction's component across the axis (negated), as a unit vector.
  Ogre::Vector3 across = direction.crossProduct(axis).crossProduct(axis);
  across.normalise();
  if (across.squaredLength() < 1e-12f) {
    azimuth = 0.0f;
    elevation = direction.dotProduct(axis) > 0.0f ? kHalfPi : -kHalfPi;
    return;
  }
  azimuth = std::atan2(reference.crossProduct(across).dotProduct(axis), reference.dotProduct(across));

  // The elevation is the azimuth in the plane spanned by the axis and that component.
  axis = axis.crossProduct(across);
  reference = across;
  Ogre::Vector3 inPlane = direction.crossProduct(axis).crossProduct(axis);
  inPlane.normalise();
  elevation = std::atan2(reference.crossProduct(inPlane).dotProduct(axis), reference.dotProduct(inPlane));
}

Ogre::Vector3 EclipticPoleDirectionAt(double julianCenturies) {
  const double t = julianCenturies;
  // The sky is placed by the sidereal time at J2000.0.
  const double g = GreenwichMeanSiderealTime(2451545.0, 0.0);
  const Ogre::Vector3 equinox = LatLongToVector(0.0f, static_cast<Ogre::Real>(-g), 1.0f);
  const double obliquity =
      23.43929111111111 - (46.815 * t + 0.00059 * t * t - 0.001813 * t * t * t) / 3600.0;
  const Ogre::Vector3 solstice = LatLongToVector(static_cast<Ogre::Real>(obliquity),
                                                 static_cast<Ogre::Real>(90.0 - g), 1.0f);
  return equinox.crossProduct(solstice).normalisedCopy();
}

Ogre::Vector3 GetEclipticPoleDirection() {
  return EclipticPoleDirectionAt(JulianCenturies(CurrentJulianDay()));
}
