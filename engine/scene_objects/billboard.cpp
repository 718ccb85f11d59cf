#include "engine/scene_objects/billboard.h"

#include "services/log/log_line.h"
#include "services/math/pi.h"
#include "services/time/global_timer.h"

#include <OgreMath.h>

#include <algorithm>
#include <cmath>

namespace {

// Within this angle of the node's Z axis the target's up axis gives no usable turn.
constexpr float kMinUpAngle = 10.0f * math::kRadiansPerDegreeF;  // 10 degrees

// Whether anything of the node may show this frame.
bool ShowsAnything(const Ogre::SceneNode& node) {
  if (node.numChildren() > 0) return true;
  for (const Ogre::MovableObject* object : node.getAttachedObjects()) {
    if (object->getVisible()) return true;
  }
  return false;
}

}  // namespace

void CBillBoard::Add(Ogre::SceneNode* node, Ogre::Node* target, int32_t mode, bool whileShown) {
  if (!node || !target) return;
  const bool known = std::any_of(Entries.begin(), Entries.end(),
                                 [node](const TBillBoardEntry& e) { return e.Node == node; });
  if (known) {
    LogMessage(FormatString("CBillBoard::Add(): %s already added.", node->getName().c_str()));
    return;
  }
  Entries.push_back({node, target, node->getOrientation(), mode, whileShown});
}

bool CBillBoard::IsChanging() { return !(Weight == Goal); }

void CBillBoard::Update() {
  const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  Update(timer ? timer->Delta : 0.0f);
}

void CBillBoard::Update(float frameTime) {
  const float step = frameTime * TimeScale / TransitionTime;
  if (step >= std::fabs(Weight - Goal)) {
    Weight = Goal;
  } else {
    Weight += Weight < Goal ? step : -step;
  }

  for (TBillBoardEntry& entry : Entries) {
    Ogre::SceneNode* node = entry.Node;
    if (entry.WhileShown && !ShowsAnything(*node)) continue;
    const Ogre::Vector3 toTarget = entry.Target->_getDerivedPosition() - node->_getDerivedPosition();
    switch (entry.Mode) {
      case kPointAtTarget:
        node->setOrientation(Ogre::Vector3::NEGATIVE_UNIT_Y.getRotationTo(toTarget, Ogre::Vector3::ZERO));
        break;

      case kAlignWithTargetUp: {
        node->setOrientation(entry.InitialOrientation);
        const Ogre::Quaternion world = node->_getDerivedOrientation();
        const Ogre::Vector3 a = world.zAxis();
        const Ogre::Vector3 b = world.yAxis();
        const Ogre::Quaternion targetWorld = entry.Target->_getDerivedOrientation();
        Ogre::Vector3 t = targetWorld.yAxis();
        if (Ogre::Math::ACos(t.dotProduct(a)).valueRadians() <= kMinUpAngle) t = -targetWorld.zAxis();
        const Ogre::Vector3 r = t.crossProduct(a).crossProduct(a);
        const Ogre::Quaternion turn = b.getRotationTo(r, a);
        node->rotate(Ogre::Quaternion::Slerp(Weight, Ogre::Quaternion::IDENTITY, turn, false),
                     Ogre::Node::TS_WORLD);
        break;
      }

      default: {  // kTurnAboutZ and any other value
        node->setOrientation(entry.InitialOrientation);
        const Ogre::Quaternion world = node->_getDerivedOrientation();
        const Ogre::Vector3 z = world.zAxis();
        const Ogre::Vector3 down = -world.yAxis();
        const Ogre::Vector3 r = toTarget.crossProduct(z).crossProduct(z);
        node->rotate(down.getRotationTo(r, z), Ogre::Node::TS_WORLD);
        break;
      }
    }
  }
}
