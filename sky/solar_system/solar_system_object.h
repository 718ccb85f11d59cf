// The orbital state of one body of the solar system and the solution of its orbit from
// mean orbital elements (Kepler's equation), after Paul Schlyter's "How to compute
// planetary positions".
#pragma once

#include "services/math/pi.h"

// pi/180 and 180/pi as the solar system's computations use them: in single precision.
constexpr double kSolarSystemRadiansPerDegree = static_cast<double>(math::kRadiansPerDegreeF);
constexpr double kSolarSystemDegreesPerRadian = static_cast<double>(math::kDegreesPerRadianF);

// x - trunc(x / 360) x 360, plus 360 when the result is negative: an angle in degrees
// brought into [0, 360).
double ReduceDegrees(double degrees);

class CSolarSystemObject {
 public:
  virtual ~CSolarSystemObject() = default;

  // Solves the orbit from the elements (w and M already stored, degrees; N, i in degrees,
  // a in the body's unit of distance, e, and a longitude correction in radians added at the
  // end) and writes longitude, latitude and distance. Converts w and M to radians at its
  // end. Kepler's equation is iterated (at most 100 times) for e above 0.05.
  void SolveOrbit(double N, double i, double a, double e, double precession);

  double perihelionArg = 0;  // w: degrees while the elements are set, radians after solving
  double meanAnomaly = 0;    // M: degrees while the elements are set, radians after solving
  double longitude = 0;      // ecliptic longitude, radians
  double latitude = 0;       // ecliptic latitude, radians
  double distance = 0;       // AU; Earth radii for the Moon
};

// The sun's entry: its orbital state (geocentric longitude of the sun, latitude 0,
// distance in AU).
class CSunObject : public CSolarSystemObject {};

// The eccentric anomaly in degrees of a mean anomaly M (degrees) and eccentricity e: one
// step of the series, then, for e above 0.05, Newton's iteration until two steps differ
// by less than 1e-6 degrees or 100 steps were taken.
double SolveKeplerDegrees(double M, double e);
