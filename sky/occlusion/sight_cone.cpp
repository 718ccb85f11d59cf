#include "sky/occlusion/sight_cone.h"

#include <OgreCamera.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>

bool TSightCone::Holds(const Ogre::Vector3& point, float margin) const {
  const double limit = static_cast<double>(HalfAngle) - static_cast<double>(margin);
  if (!(limit > 0.0)) return false;
  // In doubles: near the axis a float's cosine would blur the angle by some 0.0004 radians.
  const double x = static_cast<double>(point.x) - Apex.x, y = static_cast<double>(point.y) - Apex.y,
               z = static_cast<double>(point.z) - Apex.z;
  const double along = x * Axis.x + y * Axis.y + z * Axis.z;
  if (!(along > 0.0)) return false;
  // Within the limit: the angle's cosine (along / length) at least cos(limit).
  return along >= std::sqrt(x * x + y * y + z * z) * std::cos(limit);
}

bool BallSightCone(const Ogre::Vector3& camera, const Ogre::Vector3& centre, float radius, TSightCone& cone) {
  const Ogre::Vector3 towards = centre - camera;
  const float distance = towards.length();
  if (!(radius > 0.0f) || !(distance > radius) || !std::isfinite(distance)) return false;
  cone.Apex = camera;
  cone.Axis = towards / distance;
  cone.HalfAngle = std::asin(radius / distance);
  return true;
}

std::vector<uint32_t> TrianglesOutsideCone(const std::vector<uint32_t>& triangles,
                                           const std::vector<Ogre::Vector3>& corners, const TSightCone& cone,
                                           float margin) {
  std::vector<uint32_t> kept;
  kept.reserve(triangles.size());
  std::vector<int8_t> inside(corners.size(), -1);  // unknown, 0 or 1
  const auto holds = [&](uint32_t index) {
    if (index >= corners.size()) return false;
    if (inside[index] < 0) inside[index] = cone.Holds(corners[index], margin) ? 1 : 0;
    return inside[index] == 1;
  };
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const uint32_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
    if (holds(a) && holds(b) && holds(c)) continue;
    kept.push_back(a);
    kept.push_back(b);
    kept.push_back(c);
  }
  return kept;
}

float PixelAngle(const Ogre::Camera& camera, const Ogre::Viewport* viewport) {
  if (viewport == nullptr || camera.getProjectionType() != Ogre::PT_PERSPECTIVE) return 0.0f;
  const int width = viewport->getActualWidth(), height = viewport->getActualHeight();
  if (width <= 0 || height <= 0) return 0.0f;
  // The screen's x and y in focal lengths (the projection's first two diagonal terms); a
  // line of sight moves fastest across the middle of the view.
  const Ogre::Matrix4& projection = camera.getProjectionMatrix();
  const float focalX = std::fabs(projection[0][0]) * 0.5f * static_cast<float>(width);
  const float focalY = std::fabs(projection[1][1]) * 0.5f * static_cast<float>(height);
  const float focal = std::min(focalX, focalY);
  return focal > 0.0f && std::isfinite(focal) ? 1.0f / focal : 0.0f;
}
