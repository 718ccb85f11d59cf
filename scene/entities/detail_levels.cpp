/*
 * Picks how coarsely an entity is drawn, by two separate measures. Choose turns a camera distance,
 * or an override, into a level; SpherePixels and ScreenPixels turn a bounding sphere into a height
 * in pixels. IndicesFor compares that height with a record's coarse lists, so the record's size
 * must be set before it is called.
 */
#include "scene/entities/detail_levels.h"

#include <OgreCamera.h>

#include <algorithm>
#include <cmath>
#include <limits>

CDetailLevels::CDetailLevels(size_t count) : m_Distances(std::max<size_t>(count, 1), 0.0f) {}

void CDetailLevels::SetDistance(size_t level, float distance) {
  if (level < m_Distances.size()) m_Distances[level] = distance;
}

size_t CDetailLevels::Choose(const Ogre::Vector3& point, const Ogre::Vector3& cameraPosition,
                             float distanceFactor) const {
  if (!m_Enabled) return 0;
  const size_t count = m_Distances.size();
  if (m_Override > -1.1920929e-7f) {
    const long level = static_cast<long>(m_Override);
    return level >= 0 && static_cast<size_t>(level) < count ? static_cast<size_t>(level) : 0;
  }
  float distance = cameraPosition.distance(point);
  if (distanceFactor > 0.0f) distance *= 1.0f - distanceFactor;
  size_t level = 0;
  // The last distance exceeded wins, and the test is strict: with distances 0, 30000 and 45000, a
  // point 40000 away gets level 1, but a factor of 0.25 shortens that to 30000 and gives level 0.
  for (size_t i = 0; i < count && distance > m_Distances[i]; ++i) level = i;
  return level;
}

const TIndexList& CDetailLevels::IndicesFor(const EntityRecord& record, size_t level) {
  const TIndexList* list = &record.lodIndices[level];
  if (level != 0) return *list;
  // There is no early exit: the last list that matches wins, so the lists must run from the
  // largest BelowPixels to the smallest.
  for (const EntityRecord::TCoarse& coarse : record.coarse) {
    if (record.screenPixels < coarse.BelowPixels) list = &coarse.Indices;
  }
  return *list;
}

float CDetailLevels::ScreenPixels(const Ogre::AxisAlignedBox& box, const Ogre::Camera& camera,
                                  const Ogre::Vector3& cameraPosition, float viewportHeight) {
  constexpr float kInfinite = std::numeric_limits<float>::infinity();
  if (!box.isFinite() || camera.getProjectionType() != Ogre::PT_PERSPECTIVE) return kInfinite;
  return SpherePixels(box.getCenter(), box.getHalfSize().length(), camera, cameraPosition, viewportHeight);
}

float CDetailLevels::SpherePixels(const Ogre::Vector3& centre, float radius, const Ogre::Camera& camera,
                                  const Ogre::Vector3& cameraPosition, float viewportHeight) {
  constexpr float kInfinite = std::numeric_limits<float>::infinity();
  if (camera.getProjectionType() != Ogre::PT_PERSPECTIVE || !(radius >= 0.0f)) return kInfinite;
  const float distance = cameraPosition.distance(centre);
  const float halfAngle = std::tan(camera.getFOVy().valueRadians() * 0.5f);
  if (distance <= radius || halfAngle <= 0.0f) return kInfinite;
  // The sphere's diameter over the full view height reduces to this: radius 10 at distance 1000,
  // with a tangent of 1 and a view 1000 pixels tall, gives 10 pixels.
  return radius / distance / halfAngle * viewportHeight;
}
