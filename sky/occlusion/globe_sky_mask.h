// What the globe masks of the sky. The sky's render-queue groups (40 to 46: the deep-space
// spheres, the constellation lines, the stars, the sun with its rays, the planets, the Moon
// and the atmosphere's ring) draw before the globe (group 49), whose land covers every
// pixel of its disc with opaque colour (the ocean and the ice are blended over the land).
// Whatever of the sky lies wholly inside the disc is drawn over before the frame is shown.
//
// The sky's parts ask the scene's mask for the lines of sight the globe covers for the
// camera being drawn (CoveredCone) and leave what lies wholly inside out of the draw. The
// cone is that of the globe's occluder (sky/occlusion/globe_horizon.h), just inside the
// globe, so that it never reaches past the globe's own outline. Parts that reach a little
// inside the disc are drawn whole, and the globe covers them.
#pragma once

#include "sky/occlusion/sight_cone.h"

#include <OgrePrerequisites.h>

struct TContext;

class CGlobeSkyMask {
 public:
  static constexpr const char* kNodeName = "GlobeSkyMask";

  // The mask for the context's globe under `parent` (the scene's root node when null).
  CGlobeSkyMask(const TContext* context, Ogre::SceneNode* parent);
  ~CGlobeSkyMask();
  CGlobeSkyMask(const CGlobeSkyMask&) = delete;
  CGlobeSkyMask& operator=(const CGlobeSkyMask&) = delete;

  // The mask of `scene`, or none.
  static const CGlobeSkyMask* Of(const Ogre::SceneManager* scene);
  // The lines of sight from `camera` that the globe covers: false where it covers none
  // that the sky may leave out (the mask is out of the scene, the camera stands inside the
  // sphere, the node is scaled unevenly).
  bool CoveredCone(const Ogre::Camera& camera, TSightCone& cone) const;

 private:
  Ogre::SceneManager* m_Scene = nullptr;
  Ogre::SceneNode* m_Node = nullptr;
  float m_Radius = 0.0f;  // the sphere's, in the node's space
};
