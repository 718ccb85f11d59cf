// The levels of detail of an entity manager. By distance: level i (0 .. the count - 1) is
// drawn beyond its distance, the distances rising with the level; an override in place of
// the distances draws one level everywhere. By size on the screen: a record of level 0 with
// coarser lists of its own (the reductions, scene/entities/entity_reductions.h) draws the
// coarsest whose size its model's sphere falls below.
#pragma once

#include "scene/entities/entity_record.h"

#include <OgreAxisAlignedBox.h>
#include <OgreVector.h>

#include <cstddef>
#include <vector>

namespace Ogre {
class Camera;
}

class CDetailLevels {
 public:
  // `count` levels (at least one), off, chosen per batch, every distance 0, no override.
  explicit CDetailLevels(size_t count);

  size_t Count() const { return m_Distances.size(); }
  // Off, every object draws level 0.
  bool Enabled() const { return m_Enabled; }
  void SetEnabled(bool enabled) { m_Enabled = enabled; }
  // Chosen once for a whole batch (by its middle), else for each record (by its place).
  bool PerBatch() const { return m_PerBatch; }
  void SetPerBatch(bool perBatch) { m_PerBatch = perBatch; }
  // The level drawn everywhere (its whole part; a level out of range draws 0); below 0,
  // the distances choose.
  float Override() const { return m_Override; }
  void SetOverride(float level) { m_Override = level; }
  // The distance beyond which `level` (1 .. Count() - 1) is drawn.
  void SetDistance(size_t level, float distance);

  // The level (0 .. Count() - 1) for an object at `point` seen from `cameraPosition`;
  // `distanceFactor` > 0 shortens the distance by that fraction.
  size_t Choose(const Ogre::Vector3& point, const Ogre::Vector3& cameraPosition, float distanceFactor) const;

  // The triangle list `record` draws at `level` for its size in the last frame's test.
  static const TIndexList& IndicesFor(const EntityRecord& record, size_t level);
  // How many pixels tall a sphere around the box looks from the camera, whose view is
  // `viewportHeight` pixels tall; infinite for a camera inside that sphere, a box without
  // finite extent or a camera that does not project by perspective.
  static float ScreenPixels(const Ogre::AxisAlignedBox& box, const Ogre::Camera& camera,
                            const Ogre::Vector3& cameraPosition, float viewportHeight);
  // The same for a sphere.
  static float SpherePixels(const Ogre::Vector3& centre, float radius, const Ogre::Camera& camera,
                            const Ogre::Vector3& cameraPosition, float viewportHeight);

 private:
  std::vector<float> m_Distances;
  bool m_Enabled = false;
  bool m_PerBatch = true;
  float m_Override = 0.0f;
};
