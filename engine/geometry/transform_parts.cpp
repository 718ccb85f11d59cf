#include "engine/geometry/transform_parts.h"

#include <cmath>

namespace {

// Below this a squared length or a determinant counts as nothing: a column or a volume
// that small is no placement an object can have.
constexpr Ogre::Real kNothing = 1e-30f;

bool IsFinite(const Ogre::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsFinite(const Ogre::Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

}  // namespace

bool DecomposeTransform(const Ogre::Affine3& transform, Ogre::Vector3& position, Ogre::Vector3& scale,
                        Ogre::Quaternion& orientation) {
  position = Ogre::Vector3::ZERO;
  scale = Ogre::Vector3::UNIT_SCALE;
  orientation = Ogre::Quaternion::IDENTITY;
  for (size_t row = 0; row < 3; ++row) {
    for (size_t column = 0; column < 4; ++column) {
      if (!std::isfinite(transform[row][column])) return false;
    }
  }
  const Ogre::Matrix3 linear = transform.linear();
  const Ogre::Vector3 first = linear.GetColumn(0);
  const Ogre::Real determinant = linear.determinant();
  if (!(first.squaredLength() > kNothing) || !std::isfinite(determinant) || !(std::fabs(determinant) > kNothing)) {
    return false;
  }
  Ogre::Vector3 p;
  Ogre::Vector3 s;
  Ogre::Quaternion q;
  transform.decomposition(p, s, q);
  if (!IsFinite(p) || !IsFinite(s) || !IsFinite(q)) return false;
  position = p;
  scale = s;
  orientation = q;
  return true;
}
