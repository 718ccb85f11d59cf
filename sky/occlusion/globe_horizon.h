// The globe hides its own far side. Every part of the globe's surface (a land tile, a patch
// of the ocean, a polar cap's tile) that lies wholly behind the globe's horizon as the
// camera sees it, or wholly outside the camera's view, is left out of the frame before its
// vertices are shaded: those parts could only have drawn back faces or fragments behind
// the globe's near side. The test is made per sub-entity, for the camera that draws, in
// the entity's listener (Ogre calls it before the entity joins the render queue). Small
// objects over the globe (airplanes, ships) are tested whole, by their bounding spheres.
//
// The globe is taken as an opaque ball of `OccluderRadius` round the origin, a little inside
// every facet of the land and the ocean (GlobeOccluderRadius). The sky's mask
// (sky/occlusion/globe_sky_mask.h) and the entity managers' horizon
// (scene/entities/) take the globe as the same ball.
#pragma once

#include <OgreMovableObject.h>
#include <OgreSphere.h>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace Ogre {
class Entity;
}

// The occluder's radius in globe radii: the globe's flat facets (its land tiles, the patches
// of its ocean, at their coarsest levels too) sink below the sphere their vertices lie on,
// and the ball lies inside all of them, so that what it hides never shows past the globe's
// own outline.
constexpr float kOccluderRadiusFactor = 0.99f;
// The occluder of a globe of `globeRadius`.
constexpr float GlobeOccluderRadius(float globeRadius) { return globeRadius * kOccluderRadiusFactor; }

// Whether every point of the ball (`centre`, `radius`) lies behind a ball of `occluder`
// round the origin seen from `camera`: each line of sight to it passes through that ball.
// False for a camera inside the occluder and for a ball that holds the origin; true for a
// ball inside the occluder. A point at distance q from the origin is hidden when its angle
// from the camera's direction passes acos(occluder / |camera|) + acos(occluder / q); the
// ball's points lie within asin(radius / |centre|) of its centre's direction and no farther
// out than |centre| + radius. A ball of radius 0 is a point.
bool BeyondHorizon(const Ogre::Vector3& camera, const Ogre::Vector3& centre, float radius, float occluder);
// The same for the points of a cone from the origin about `axis`, of `halfAngle` (radians),
// no farther out than `farthest`: what the vertices of a part of the globe's surface span.
bool BeyondHorizon(const Ogre::Vector3& camera, const Ogre::Vector3& axis, float halfAngle, float farthest,
                   float occluder);

class CGlobeHorizon : public Ogre::MovableObject::Listener {
 public:
  explicit CGlobeHorizon(float occluderRadius);
  // Detaches from every entity it was attached to.
  ~CGlobeHorizon() override;
  CGlobeHorizon(const CGlobeHorizon&) = delete;
  CGlobeHorizon& operator=(const CGlobeHorizon&) = delete;

  // Culls the entity's sub-entities from now on: the bounds of each sub-mesh's vertices are
  // read from its buffers once, here. An entity with a listener of its own is left alone
  // (false), as is one whose sub-meshes cannot be read (its sub-entities always draw).
  bool Attach(Ogre::Entity* entity);
  void Detach(Ogre::Entity* entity);
  // Leaves a small object out as a whole (an airplane's part, a ship) while its bounding
  // sphere is behind the horizon; false when it has a listener of its own.
  bool AttachWhole(Ogre::MovableObject* object);
  void DetachWhole(Ogre::MovableObject* object);

  // For the camera about to draw: shows the entity's sub-entities that the camera can see
  // and hides the others; false (the entity left out) when none is seen.
  bool objectRendering(const Ogre::MovableObject* object, const Ogre::Camera* camera) override;
  // An object that goes is forgotten.
  void objectDestroyed(Ogre::MovableObject* object) override;

  float OccluderRadius() const { return m_Occluder; }
  // The cone from the origin that holds the vertices of the attached entity's sub-entity
  // `index` (in the entity's space): false where the entity is not attached or the part's
  // vertices could not be read.
  bool PartCone(const Ogre::Entity* entity, size_t index, Ogre::Vector3& axis, float& halfAngle) const;
  // The sub-entities tested and those hidden in the last frames' tests, since the last reset.
  size_t Tested = 0;
  size_t Hidden = 0;

 private:
  struct TPart {
    Ogre::Sphere Bounds;  // in the entity's space, for the view's test
    Ogre::Vector3 Axis = Ogre::Vector3::UNIT_Z;  // the cone of the vertices' directions
    float HalfAngle = 0.0f;
    float Farthest = 0.0f;
    bool Known = false;   // false: the part always draws
  };
  float m_Occluder;
  std::unordered_map<const Ogre::MovableObject*, std::pair<Ogre::Entity*, std::vector<TPart>>> m_Entities;
  std::unordered_map<const Ogre::MovableObject*, Ogre::MovableObject*> m_Whole;
};
