/*
 * Ties the globe's occluding ball to a named scene node, so that code holding just the scene can
 * find the mask and ask which lines of sight the ball covers. The constructor stores its own
 * pointer in the node's user bindings, and Of looks the node up by name and reads the pointer
 * back. CoveredCone then works from the node's current place and scale. A mask whose set-up
 * stopped early has no node and covers nothing.
 */
#include "sky/occlusion/globe_sky_mask.h"

#include "services/context/context.h"
#include "services/log/log_line.h"
#include "sky/occlusion/globe_horizon.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>

namespace {

// Where the mask's node keeps the mask, for the sky's parts to find it by the scene.
const char kBindingKey[] = "GlobeSkyMask";

}  // namespace

CGlobeSkyMask::CGlobeSkyMask(const TContext* context, Ogre::SceneNode* parent)
    : m_Scene(context != nullptr ? context->sceneManager : nullptr) {
  if (m_Scene == nullptr) return;
  const float radius = GlobeOccluderRadius(context->earthSphere.getRadius());
  // Written as a negated comparison so that a NaN radius is refused along with zero and negative
  // ones.
  if (!(radius > 0.0f) || !std::isfinite(radius)) {
    LogMessage(FormatString("%s: the globe's radius %g gives no mask; the sky draws everywhere.", __PRETTY_FUNCTION__,
                            static_cast<double>(context->earthSphere.getRadius())));
    return;
  }
  // One mask per scene: the later one stays without a node, and its destructor leaves the first
  // one's node alone.
  if (m_Scene->hasSceneNode(kNodeName)) {
    LogMessage(FormatString("%s: the scene has a globe mask already; the sky draws everywhere.", __PRETTY_FUNCTION__));
    return;
  }
  if (parent == nullptr) parent = m_Scene->getRootSceneNode();
  m_Radius = radius;
  m_Node = parent->createChildSceneNode(kNodeName);
  m_Node->getUserObjectBindings().setUserAny(kBindingKey, Ogre::Any(this));
}

CGlobeSkyMask::~CGlobeSkyMask() {
  if (m_Node == nullptr) return;
  m_Node->getUserObjectBindings().eraseUserAny(kBindingKey);
  m_Scene->destroySceneNode(m_Node);
}

const CGlobeSkyMask* CGlobeSkyMask::Of(const Ogre::SceneManager* scene) {
  if (scene == nullptr || !scene->hasSceneNode(kNodeName)) return nullptr;
  const Ogre::Any& bound = scene->getSceneNode(kNodeName)->getUserObjectBindings().getUserAny(kBindingKey);
  // The type must match the constructor's `this` exactly, a pointer to non-const, or the cast
  // below would fail.
  if (!bound.has_value() || bound.type() != typeid(CGlobeSkyMask*)) return nullptr;
  return Ogre::any_cast<CGlobeSkyMask*>(bound);
}

bool CGlobeSkyMask::CoveredCone(const Ogre::Camera& camera, TSightCone& cone) const {
  if (m_Node == nullptr || !m_Node->isInSceneGraph()) return false;
  const Ogre::Vector3 scale = m_Node->_getDerivedScale();
  if (scale.x != scale.y || scale.y != scale.z) return false;
  // A radius of 99 under a scale of 2 gives a ball of 198; from 396 away its half-angle is
  // asin(0.5), 30 degrees. A mirroring scale counts by its size.
  return BallSightCone(camera.getDerivedPosition(), m_Node->_getDerivedPosition(), m_Radius * std::fabs(scale.x),
                       cone);
}
