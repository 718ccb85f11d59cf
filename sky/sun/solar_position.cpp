#include "sky/sun/solar_position.h"

#include "services/math/pi.h"
#include "sky/sun/solar_position_tables.h"
#include "services/time/astronomical_time.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr double kJ2000 = 2451545.0;
using math::kDegreesPerRadian;
using math::kRadiansPerDegree;

double SumSeries(const TEarthPeriodicSeries& series, double jme) {
  double sum = 0.0;
  for (std::size_t k = 0; k < series.count; ++k) {
    const TEarthPeriodicTerm& t = series.terms[k];
    sum += t.A * std::cos(t.B + t.C * jme);
  }
  return sum;
}

// (S0 + S1 JME + S2 JME^2 + ...) / 1e8 over the series of one quantity.
template <std::size_t N>
double EvaluateSeries(const TEarthPeriodicSeries (&series)[N], double jme) {
  double sum = 0.0;
  for (std::size_t i = 0; i < N; ++i) sum += SumSeries(series[i], jme) * std::pow(jme, static_cast<double>(i));
  return sum / 1e8;
}

double Cubic(double c0, double c1, double c2, double c3Divisor, double x) {
  return c0 + c1 * x + c2 * x * x + x * x * x / c3Divisor;
}

}  // namespace

void ComputeSolarEquatorialPosition(double julianDay, double deltaTSeconds,
                                    TSolarEquatorialPosition& out) {
  // Time scales.
  out.julianDay = julianDay;
  out.julianEphemerisDay = julianDay + deltaTSeconds / 86400.0;
  out.julianCentury = (julianDay - kJ2000) / 36525.0;
  out.julianEphemerisCentury = (out.julianEphemerisDay - kJ2000) / 36525.0;
  out.julianEphemerisMillennium = out.julianEphemerisCentury / 10.0;
  const double jce = out.julianEphemerisCentury;
  const double jme = out.julianEphemerisMillennium;

  // The Earth's heliocentric place.
  out.heliocentricLongitude = LimitDegrees(EvaluateSeries(kEarthLongitudeSeries, jme) * kDegreesPerRadian);
  out.heliocentricLatitude = EvaluateSeries(kEarthLatitudeSeries, jme) * kDegreesPerRadian;
  out.radiusVector = EvaluateSeries(kEarthRadiusSeries, jme);

  // The sun's geocentric place.
  out.geocentricLongitude = out.heliocentricLongitude + 180.0;
  if (out.geocentricLongitude >= 360.0) out.geocentricLongitude -= 360.0;
  out.geocentricLatitude = -out.heliocentricLatitude;

  // Nutation in longitude and obliquity.
  const double x[5] = {
      Cubic(297.85036, 445267.111480, -0.0019142, 189474.0, jce),  // mean elongation of the moon
      Cubic(357.52772, 35999.050340, -0.0001603, -300000.0, jce),  // mean anomaly of the sun
      Cubic(134.96298, 477198.867398, 0.0086972, 56250.0, jce),    // mean anomaly of the moon
      Cubic(93.27191, 483202.017538, -0.0036825, 327270.0, jce),   // argument of latitude of the moon
      Cubic(125.04452, -1934.136261, 0.0020708, 450000.0, jce),    // longitude of the ascending node
  };
  double sumPsi = 0.0;
  double sumEpsilon = 0.0;
  for (const TNutationTerm& term : kNutationTerms) {
    double argument = 0.0;
    for (int k = 0; k < 5; ++k) argument += x[k] * term.Y[k];
    argument *= kRadiansPerDegree;
    sumPsi += (term.a + term.b * jce) * std::sin(argument);
    sumEpsilon += (term.c + term.d * jce) * std::cos(argument);
  }
  out.nutationLongitude = sumPsi / 36000000.0;
  out.nutationObliquity = sumEpsilon / 36000000.0;

  // Obliquity of the ecliptic.
  const double u = jme / 10.0;
  out.meanObliquity = 84381.448 - 4680.93 * u - 1.55 * std::pow(u, 2) + 1999.25 * std::pow(u, 3) -
                      51.38 * std::pow(u, 4) - 249.67 * std::pow(u, 5) - 39.05 * std::pow(u, 6) +
                      7.12 * std::pow(u, 7) + 27.87 * std::pow(u, 8) + 5.79 * std::pow(u, 9) +
                      2.45 * std::pow(u, 10);
  out.trueObliquity = out.meanObliquity / 3600.0 + out.nutationObliquity;

  // Aberration and the apparent longitude.
  out.aberration = -20.4898 / (3600.0 * out.radiusVector);
  out.apparentLongitude = out.geocentricLongitude + out.nutationLongitude + out.aberration;

  // Right ascension and declination.
  const double lambda = out.apparentLongitude * kRadiansPerDegree;
  const double epsilon = out.trueObliquity * kRadiansPerDegree;
  const double beta = out.geocentricLatitude * kRadiansPerDegree;
  out.rightAscension = LimitDegrees(
      std::atan2(std::sin(lambda) * std::cos(epsilon) - std::tan(beta) * std::sin(epsilon), std::cos(lambda)) *
      kDegreesPerRadian);
  out.declination =
      std::asin(std::sin(beta) * std::cos(epsilon) + std::cos(beta) * std::sin(epsilon) * std::sin(lambda)) *
      kDegreesPerRadian;
}

float SubsolarPointAt(double julianDay, float& latitude, float& longitude) {
  TSolarEquatorialPosition sun;
  ComputeSolarEquatorialPosition(julianDay, kSolarDeltaTSeconds, sun);
  // The mean sidereal time: the nutation's share of the apparent one (a few arc-seconds)
  // is left out.
  const double siderealTime = GreenwichMeanSiderealTime(julianDay, sun.julianCentury);
  longitude = static_cast<float>(sun.rightAscension - siderealTime);
  latitude = static_cast<float>(sun.declination);
  return latitude;
}

float ComputeSubsolarPoint(double dayOffset, float& latitude, float& longitude) {
  return SubsolarPointAt(CurrentJulianDay() + dayOffset, latitude, longitude);
}
