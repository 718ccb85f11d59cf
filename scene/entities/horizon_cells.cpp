#include "scene/entities/horizon_cells.h"

#include <OgreMath.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

// The cells of the records: squares of this many degrees of latitude and longitude.
constexpr double kCellDegrees = 5.0;

}  // namespace

bool CHorizonCells::IsAboveHorizon(const EntityRecord& record, const Ogre::Vector3& cameraPosition, float occluder) {
  // A box without finite extent cannot be tested: it is never hidden.
  if (!record.worldBounds.isFinite() || !record.localBounds.isFinite()) return true;
  if (cameraPosition.distance(record.worldBounds.getCenter()) < cameraPosition.length()) return true;
  for (const Ogre::Vector3& corner : record.localBounds.getAllCorners()) {
    if (!BeyondHorizon(cameraPosition, record.worldTransform * corner, 0.0f, occluder)) return true;
  }
  return false;
}

bool CHorizonCells::HiddenBehindGlobe(const Ogre::AxisAlignedBox& box, const Ogre::Vector3& cameraPosition,
                                      float occluder) {
  if (!box.isFinite()) return false;
  const double r2 = static_cast<double>(occluder) * occluder;
  const double cx = cameraPosition.x, cy = cameraPosition.y, cz = cameraPosition.z;
  const double c2 = cx * cx + cy * cy + cz * cz;
  // Well outside the occluder only: from close to it the corner test decides alone.
  if (!(c2 > r2 * 1.001)) return false;
  // The points nearest the camera stand farther from it than the globe's centre, by a margin:
  // the corner test then tests the corners of every record in the box.
  const Ogre::Vector3& lo = box.getMinimum();
  const Ogre::Vector3& hi = box.getMaximum();
  const double nx = std::clamp(cx, static_cast<double>(lo.x), static_cast<double>(hi.x)) - cx;
  const double ny = std::clamp(cy, static_cast<double>(lo.y), static_cast<double>(hi.y)) - cy;
  const double nz = std::clamp(cz, static_cast<double>(lo.z), static_cast<double>(hi.z)) - cz;
  if (!(nx * nx + ny * ny + nz * nz > c2 * 1.0001 + 1.0)) return false;
  // Every point of the ball round the box lies behind the horizon, and so does every corner
  // in the box.
  return BeyondHorizon(cameraPosition, box.getCenter(), box.getHalfSize().length(), occluder);
}

void CHorizonCells::Update(const std::vector<std::vector<EntityRecord>>& batches,
                           const Ogre::Vector3& cameraPosition) {
  bool current = m_RecordCells.size() == batches.size();
  for (size_t b = 0; current && b < batches.size(); ++b) current = m_RecordCells[b].size() == batches[b].size();
  if (!current) {
    m_CellBoxes.clear();
    m_RecordCells.assign(batches.size(), {});
    std::map<std::pair<int, int>, int32_t> cells;
    for (size_t b = 0; b < batches.size(); ++b) {
      for (const EntityRecord& record : batches[b]) {
        int32_t cell = -1;
        if (record.worldBounds.isFinite() && record.localBounds.isFinite()) {
          const Ogre::Vector3 centre = record.worldBounds.getCenter();
          const double latitude = std::atan2(centre.z, std::hypot(centre.x, centre.y)) * 180.0 / Ogre::Math::PI;
          const double longitude = std::atan2(centre.y, centre.x) * 180.0 / Ogre::Math::PI;
          const std::pair<int, int> key(static_cast<int>(std::floor(latitude / kCellDegrees)),
                                        static_cast<int>(std::floor(longitude / kCellDegrees)));
          const auto found = cells.emplace(key, static_cast<int32_t>(m_CellBoxes.size()));
          if (found.second) m_CellBoxes.emplace_back();
          cell = found.first->second;
          // The box holds the record's box and its corners as the corner test turns them.
          Ogre::AxisAlignedBox& box = m_CellBoxes[static_cast<size_t>(cell)];
          box.merge(record.worldBounds);
          for (const Ogre::Vector3& corner : record.localBounds.getAllCorners()) {
            box.merge(record.worldTransform * corner);
          }
        }
        m_RecordCells[b].push_back(cell);
      }
    }
  }
  m_CellHidden.assign(m_CellBoxes.size(), 0);
  for (size_t c = 0; c < m_CellBoxes.size(); ++c) {
    m_CellHidden[c] = HiddenBehindGlobe(m_CellBoxes[c], cameraPosition, m_Occluder) ? 1 : 0;
  }
}
