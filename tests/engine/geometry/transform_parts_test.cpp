// The parts of transforms read from files, including those the engine's decomposition
// cannot take.
#include "engine/geometry/transform_parts.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

Ogre::Affine3 Rows(std::initializer_list<float> values) {
  Ogre::Matrix4 m = Ogre::Matrix4::IDENTITY;
  auto v = values.begin();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) m[r][c] = *v++;
  }
  return Ogre::Affine3(m);
}

TEST(DecomposeTransform, GivesThePartsOfATransformThatHasThem) {
  const Ogre::Quaternion turn(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
  const Ogre::Affine3 transform(Ogre::Vector3(1, 2, 3), turn, Ogre::Vector3(2, 3, 4));
  Ogre::Vector3 position, scale;
  Ogre::Quaternion orientation;
  ASSERT_TRUE(DecomposeTransform(transform, position, scale, orientation));
  EXPECT_TRUE(position.positionEquals(Ogre::Vector3(1, 2, 3), 1e-5f));
  EXPECT_TRUE(scale.positionEquals(Ogre::Vector3(2, 3, 4), 1e-5f));
  for (const Ogre::Vector3& axis : {Ogre::Vector3::UNIT_X, Ogre::Vector3::UNIT_Y}) {
    EXPECT_TRUE((orientation * axis).positionEquals(turn * axis, 1e-5f));
  }
}

TEST(DecomposeTransform, RefusesTransformsWithoutPartsAndGivesTheIdentitys) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* Name;
    Ogre::Affine3 Transform;
  } cases[] = {
      {"all zero", Rows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      // The engine's decomposition divides by the first column's length: an assertion.
      {"first column of no length", Rows({0, 1, 0, 5, 0, 0, 1, 5, 0, 0, 0, 5})},
      {"two columns alike", Rows({1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0})},
      {"a scale too small to be one", Rows({1e-20f, 0, 0, 0, 0, 1e-20f, 0, 0, 0, 0, 1e-20f, 0})},
      {"no number", Rows({1, 0, 0, nan, 0, 1, 0, 0, 0, 0, 1, 0})},
      {"infinite", Rows({inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Ogre::Vector3 position(7, 7, 7), scale(7, 7, 7);
    Ogre::Quaternion orientation(0, 1, 0, 0);
    EXPECT_FALSE(DecomposeTransform(c.Transform, position, scale, orientation));
    EXPECT_EQ(position, Ogre::Vector3::ZERO);
    EXPECT_EQ(scale, Ogre::Vector3::UNIT_SCALE);
    EXPECT_EQ(orientation, Ogre::Quaternion::IDENTITY);
  }
}

}  // namespace
