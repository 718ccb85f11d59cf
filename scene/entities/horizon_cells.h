// The entity managers' horizon: a record is hidden when the globe, the ball of the occluder
// (sky/occlusion/globe_horizon.h) round the origin, hides its box from the camera. The
// records are gathered by where they stand on the globe, in cells of a few degrees of
// latitude and longitude, so that the test is made once for a whole cell that lies behind
// the globe; the records of the other cells are tested one by one.
#pragma once

#include "scene/entities/entity_record.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/occlusion/globe_horizon.h"

#include <OgreAxisAlignedBox.h>
#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class CHorizonCells {
 public:
  // The occluder of the packs' globe.
  static constexpr float kOccluderRadius = GlobeOccluderRadius(pack::kEarthRadius);

  float OccluderRadius() const { return m_Occluder; }
  void SetOccluderRadius(float radius) { m_Occluder = radius; }

  // Forgets the cells: the next Update makes them anew for the records it is given.
  void Clear() { m_RecordCells.clear(); }
  // Finds this frame's cells behind the globe; the cells are made at the first call after
  // the records change (in number).
  void Update(const std::vector<std::vector<EntityRecord>>& batches, const Ogre::Vector3& cameraPosition);
  // Whether record `index` of `batch` lies in a cell behind the globe in the last Update.
  bool IsHidden(size_t batch, size_t index) const {
    if (batch >= m_RecordCells.size() || index >= m_RecordCells[batch].size()) return false;
    const int32_t cell = m_RecordCells[batch][index];
    return cell >= 0 && m_CellHidden[static_cast<size_t>(cell)] != 0;
  }

  // False when the globe, the ball of `occluder` round the origin, hides the record's box
  // from the camera: when the box's centre lies farther from the camera than the globe's
  // centre and each of its turned corners lies behind the horizon (BeyondHorizon).
  static bool IsAboveHorizon(const EntityRecord& record, const Ogre::Vector3& cameraPosition,
                             float occluder = kOccluderRadius);
  // True when every point of `box` lies farther from the camera than the globe's centre and
  // behind the horizon, for a camera well outside the occluder: IsAboveHorizon is then false
  // for every record whose box and turned corners lie in it.
  static bool HiddenBehindGlobe(const Ogre::AxisAlignedBox& box, const Ogre::Vector3& cameraPosition,
                                float occluder = kOccluderRadius);

 private:
  float m_Occluder = kOccluderRadius;
  // Per cell the box round its records' boxes and turned corners, per batch and record its
  // cell (-1 for a record without finite bounds), and per cell whether it lies behind the
  // globe this frame.
  std::vector<Ogre::AxisAlignedBox> m_CellBoxes;
  std::vector<std::vector<int32_t>> m_RecordCells;
  std::vector<uint8_t> m_CellHidden;
};
