// The globe's mask for the sky. The sky's render-queue groups (40 to 46: the deep-space
// spheres, the constellation lines, the stars, the sun with its rays, the planets, the Moon
// and the atmosphere's ring) draw before the globe (group 49), which then covers most of
// what they drew. The disc that a sphere just inside the globe covers for the camera (its
// vertex program places a polygon of a few hundred points on the sphere's outline), drawn
// first (group 39) into the stencil buffer alone, without colour and without depth, marks
// the pixels the globe will cover;
// while the sky's groups draw, the stencil test keeps them off those pixels, so that their
// fragments there are rejected before they are shaded. The depth buffer and the order of
// everything drawn stay as they were, and so does the picture where the globe is opaque.
// The ocean, most of the globe, is blended without writing depth: a depth test after the
// globe could not take its place. A viewport that does not clear its stencil buffer every
// frame, or a target without one, draws the sky everywhere as before.
//
// The sky's parts may ask the scene's mask for the lines of sight it marks for the camera
// being drawn (MarkedCone): whatever of theirs lies wholly inside, the stencil test would
// throw away, and they may leave it out of the draw.
#pragma once

#include "sky/occlusion/sight_cone.h"

#include <OgreRenderQueueListener.h>

#include <array>
#include <string>
#include <vector>

namespace Ogre {
class Camera;
class ManualObject;
class SceneManager;
class SceneNode;
}  // namespace Ogre

struct TContext;

class CGlobeSkyMask : public Ogre::RenderQueueListener {
 public:
  static constexpr Ogre::uint8 kMaskGroup = 39;
  static constexpr Ogre::uint8 kFirstSkyGroup = 40;
  static constexpr Ogre::uint8 kLastSkyGroup = 46;
  // The mask's radius in globe radii: inside every facet of the land and of the ocean, so
  // that it never reaches past the globe's own outline.
  static constexpr float kRadiusFactor = 0.99f;
  static constexpr const char* kMaterial = "GlobeSkyMask";
  static constexpr const char* kObjectName = "GlobeSkyMask";

  // Builds the mask for the context's globe under `parent` (the scene's root node when
  // null) and starts listening to the scene's render queue.
  CGlobeSkyMask(const TContext* context, Ogre::SceneNode* parent);
  ~CGlobeSkyMask() override;
  CGlobeSkyMask(const CGlobeSkyMask&) = delete;
  CGlobeSkyMask& operator=(const CGlobeSkyMask&) = delete;

  // The triangles (indices of rim points) that cut the polygon of `points` rim points into
  // a strip across the polygon of every (points / corners)-th point and, for each cap
  // between two of its corners, triangles halving the cap again and again. Empty unless
  // 3 <= corners <= points and corners divides points.
  static std::vector<std::array<Ogre::uint32, 3>> RimPolygonTriangles(int points, int corners);

  Ogre::ManualObject* Object() const { return m_Object; }
  // Whether the render system holds the stencil test on for the group being drawn.
  bool Masking() const { return m_Masking; }

  void renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String& invocation, bool& skip) override;
  void renderQueueEnded(Ogre::uint8 queueGroupId, const Ogre::String& invocation, bool& repeat) override;

  // Whether the viewport `scene` draws into clears its stencil buffer every frame.
  static bool ViewportClearsStencil(const Ogre::SceneManager* scene);

  // The mask of `scene` (the one whose object is in it), or none.
  static const CGlobeSkyMask* Of(const Ogre::SceneManager* scene);
  // The lines of sight from `camera` through the sphere whose disc the mask marks for the
  // viewport being drawn, while the sky's groups draw: false where it marks nothing (it is
  // hidden, the viewport keeps its stencil buffer, the camera stands inside the sphere).
  // The mask's polygon lies within 0.0001 radians (of the cone's side) inside the cone.
  bool MarkedCone(const Ogre::Camera& camera, TSightCone& cone) const;

 private:
  Ogre::SceneManager* m_Scene = nullptr;
  Ogre::SceneNode* m_Node = nullptr;
  Ogre::ManualObject* m_Object = nullptr;
  float m_Radius = 0.0f;  // the sphere's, in the node's space
  bool m_Masking = false;
};
