// Pi and the angles made of it, once for the whole program. Each double is the double
// nearest its value and each float the float nearest its value, the same that a literal of
// the value gives.
#pragma once

namespace math {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kHalfPi = 0.5 * kPi;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

constexpr float kPiF = static_cast<float>(kPi);
constexpr float kTwoPiF = static_cast<float>(kTwoPi);
constexpr float kHalfPiF = static_cast<float>(kHalfPi);
constexpr float kRadiansPerDegreeF = static_cast<float>(kRadiansPerDegree);
constexpr float kDegreesPerRadianF = static_cast<float>(kDegreesPerRadian);

}  // namespace math
