// The part of a deep-space sphere that can show for the camera being drawn. The spheres
// draw before the globe and replace what is behind them; the globe's opaque land then
// covers its disc. While the spheres' render-queue group draws, each sub-mesh is lent
// (CLentIndexList) the triangles of its own list that do not lie wholly inside the cone the
// globe covers for the camera (CGlobeSkyMask), less a margin; along the cone's side its
// triangles are cut finer where the view sees them (cone_outline_split.h: at load each
// sub-mesh's vertices gain the points for that), so that only a narrow band of the disc is
// drawn under the globe. Every piece left out would have drawn only pixels the globe draws
// over, and the pieces lie in their triangles' planes with their values mixed as the
// rasteriser would: the picture stays the same.
// A mirrored camera, one inside the globe's sphere or a scene without a mask draw the
// whole spheres.
#pragma once

#include "engine/geometry/lent_index_list.h"

#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Ogre {
class Entity;
}

class CSpaceSpherePart {
 public:
  // How far (radians) inside the covered cone's side a triangle's corners must lie to be
  // left out: well above the rasteriser's rounding, some two pixels across a view of 45
  // degrees on 720 lines.
  static constexpr float kMarginAngle = 0.002f;

  // For every sub-mesh of `sphere` whose triangle list can be read; the lists are lent
  // while the group `group` of the entity's scene draws.
  CSpaceSpherePart(Ogre::Entity* sphere, Ogre::uint8 group);
  CSpaceSpherePart(const CSpaceSpherePart&) = delete;
  CSpaceSpherePart& operator=(const CSpaceSpherePart&) = delete;

  Ogre::Entity* Sphere() const { return m_Sphere; }
  // The lenders, one per sub-mesh that takes part.
  const std::vector<std::unique_ptr<CLentIndexList>>& Lenders() const { return m_Lenders; }
  // The triangles of the sub-meshes' own lists, and those drawn in the last drawing of the
  // group, each piece of a cut triangle counted (all of them when the lists were not lent).
  size_t OwnTriangles() const;
  size_t LastTriangles() const;
  // Draws the whole spheres (to compare the pictures and the cost).
  void SetDrawWhole(bool whole);

 private:
  struct TSub {
    std::vector<uint32_t> Triangles;
    // In the entity's space: the sub-mesh's own vertices, then from FirstAdded on the points
    // added to cut its triangles along the outline (none where they could not be added).
    std::vector<Ogre::Vector3> Positions;
    size_t FirstAdded = 0;
    std::vector<int32_t> Neighbours;  // across each edge of each triangle
  };
  bool Choose(const TSub& sub, std::vector<uint32_t>& indices);

  Ogre::Entity* m_Sphere;
  std::vector<std::unique_ptr<TSub>> m_Subs;
  std::vector<std::unique_ptr<CLentIndexList>> m_Lenders;
  std::vector<Ogre::Vector3> m_World;
};
