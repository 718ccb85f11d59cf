// The lines of sight from a camera that pass through a ball: those within the ball's
// outline, a cone from the camera round the line to the ball's centre of half-angle
// asin(radius / distance). A cap of directions of less than half the sphere round the
// camera is convex there: the lines of sight to every point of a flat triangle are sums of
// those to its corners, so a triangle whose three corners lie inside the cone lies wholly
// inside it, wherever the triangle stands. The sky's parts that lie wholly inside the
// globe's disc draw nothing the globe does not cover.
#pragma once

#include <OgreVector.h>

#include <cstdint>
#include <vector>

namespace Ogre {
class Camera;
class Viewport;
}  // namespace Ogre

struct TSightCone {
  Ogre::Vector3 Apex = Ogre::Vector3::ZERO;   // the camera's world position
  Ogre::Vector3 Axis = Ogre::Vector3::UNIT_Z;  // towards the ball's centre, of unit length
  float HalfAngle = 0.0f;                      // radians, below pi / 2

  // Whether `point` lies at least `margin` (radians) inside the cone's side.
  bool Holds(const Ogre::Vector3& point, float margin) const;
};

// The cone of the ball (`centre`, `radius`) seen from `camera`; false for a camera inside
// the ball (or on its surface) and for a ball of no size.
bool BallSightCone(const Ogre::Vector3& camera, const Ogre::Vector3& centre, float radius, TSightCone& cone);

// The triangles of the list `triangles` (three indices into `corners`, world positions,
// each) that do not lie wholly inside `cone` less `margin`: one whose three corners all lie
// inside is left out, one that reaches past the cone's side is kept. The kept ones in
// their order, each with its corners in the order given. An index past `corners` keeps its
// triangle; a trailing part of fewer than three indices is dropped.
std::vector<uint32_t> TrianglesOutsideCone(const std::vector<uint32_t>& triangles,
                                           const std::vector<Ogre::Vector3>& corners, const TSightCone& cone,
                                           float margin);

// The widest angle (radians) that one pixel of `viewport` spans for `camera`: a point
// `pixels` away from another on screen lies within `pixels` times this angle of it. 0 where
// the camera does not look through a perspective (or there is no viewport).
float PixelAngle(const Ogre::Camera& camera, const Ogre::Viewport* viewport);
