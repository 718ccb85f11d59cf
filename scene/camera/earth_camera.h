// The camera bases of the globe scene. CEarthCamera owns the scene node that carries the
// engine camera and declares the interface through which the scene root talks to its
// camera; operations that a camera does not support only log their name.
// CEarthAnimableCamera adds a timed animation (the eased rotation to north).
#pragma once

#include "engine/scene_objects/power_manager_object.h"
#include "engine/tuning/tuning_listener.h"
#include "services/time/scene_clock.h"

#include <OgreQuaternion.h>
#include <OgreVector.h>

namespace Ogre {
class Camera;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CEarthCamera : public CPowerManagerObject, public CTuningControlListener {
 public:
  // Creates the camera node ("CameraNode<n>") under the root node of `sceneManager`, or of
  // the engine's first scene manager when none is given.
  explicit CEarthCamera(TuningControl* tuning, Ogre::SceneManager* sceneManager = nullptr);
  // Detaches the engine camera when it hangs on the camera node and destroys the node.
  ~CEarthCamera() override;

  virtual void OnCameraAttached() = 0;
  virtual void SetCamera(Ogre::Camera* camera);
  // Hangs `camera` on the camera node (at the node's origin, unturned) and places it at once.
  virtual void AttachCamera(Ogre::Camera* camera);
  virtual void DetachCamera();
  virtual bool IsCameraAttached() const;
  // Once per frame.
  virtual void Update() = 0;
  virtual void Rotate(float x, float y, float z);
  virtual void Pan(float x, float y);
  virtual void Pan(float x, float y, bool flag);
  virtual void EndPan(bool flick);
  virtual void LookAt(const Ogre::Vector3& point);
  virtual void LookAt(float latitude, float longitude);
  virtual void LookAtAnimated(const Ogre::Vector3& point, float duration);
  virtual void StopRotation();
  virtual void RotateToNorth(bool animate);
  // Places the camera for a view scale.
  virtual void SetTrajectoryPosition(float factor) = 0;
  // Whether the camera reports itself moving (text mipmap bias).
  virtual bool IsMoving() = 0;
  virtual void SetPan(Ogre::Quaternion pan);
  // Near and far clip distance.
  virtual Ogre::Vector2 GetClipPlanes() = 0;
  // Unit direction from the globe's centre to the point the camera circles.
  virtual Ogre::Vector3 GetTargetDirection();
  // The two factors the scene root stores after a change of the scale.
  virtual float GetValueB();
  virtual float GetValueA();
  // World orientation of the camera node.
  virtual Ogre::Quaternion GetOrientation();
  // Brightness of the view, 0 (black) to 1.
  virtual float GetFadeFactor();

  Ogre::Camera* Camera = nullptr;        // not owned
  Ogre::SceneNode* CameraNode = nullptr;  // owned
  float FadeFactor = 1.0f;
};

class CEarthAnimableCamera : public CEarthCamera {
 public:
  enum TAnimationKind : int { kNoAnimation = 0, kRotationToNorth = 2 };

  explicit CEarthAnimableCamera(TuningControl* tuning, Ogre::SceneManager* sceneManager = nullptr);

  // Stops the animation first.
  void DetachCamera() override;
  virtual void StopAnimation();
  // The time a rotation takes: its angle over a quarter turn per second, 0.3 to 2 seconds.
  virtual float GetRotationDuration(const Ogre::Quaternion& rotation);
  virtual float GetRotationDuration(float angle);

  SceneClock AnimationClock;
  int AnimationKind = kNoAnimation;
  float AnimationDuration = 0.0f;
  float AnimationStart = 0.0f;
};
