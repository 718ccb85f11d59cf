// Scene nodes that turn every frame toward a target node (the camera's node), with a
// blend weight that eases toward a goal value.
#pragma once

#include "engine/scene_objects/power_manager_object.h"

#include <OgreQuaternion.h>
#include <OgreSceneNode.h>

#include <cstdint>
#include <vector>

struct TBillBoardEntry {
  Ogre::SceneNode* Node = nullptr;  // the node that is turned
  Ogre::Node* Target = nullptr;     // the node it faces; owners may replace it
  Ogre::Quaternion InitialOrientation = Ogre::Quaternion::IDENTITY;  // when added
  int32_t Mode = 0;
  // Turned only while one of the node's objects shows (it is turned again in the frame it
  // shows): a node with child nodes is always turned.
  bool WhileShown = false;
};

class CBillBoard : public CPowerManagerObject {
 public:
  // Facing modes.
  enum : int32_t {
    // The node's -Y axis points at the target.
    kPointAtTarget = 0,
    // The node turns about its own Z axis only, toward the target.
    kTurnAboutZ = 1,
    // The node turns about its own Z axis toward the target's up axis (or its viewing
    // direction when that up axis lies along the node's Z axis), blended by the weight.
    kAlignWithTargetUp = 2,
  };

  CBillBoard() = default;
  ~CBillBoard() override = default;

  // Adds `node` facing `target` in `mode`, keeping the node's current orientation as its
  // initial one; with `whileShown`, only while one of its objects shows (the owner decides
  // what shows before the frame's Update). Ignored for a null node or target, and (with a
  // log line) for a node that is already on the list.
  void Add(Ogre::SceneNode* node, Ogre::Node* target, int32_t mode, bool whileShown = false);

  // The per-frame step with the global timer's last frame time (none without a timer).
  void Update();
  // The per-frame step: eases the weight by `frameTime` seconds and turns every node.
  void Update(float frameTime);

  bool IsChanging() override;
  bool IsActive() override { return false; }

  std::vector<TBillBoardEntry> Entries;
  float TimeScale = 1.0f;       // multiplies the frame time
  float Goal = 1.0f;            // the weight eases toward it
  float Weight = 1.0f;
  float TransitionTime = 0.3f;  // seconds to cover a weight difference of 1
};
