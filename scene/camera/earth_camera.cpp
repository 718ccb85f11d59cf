#include "scene/camera/earth_camera.h"

#include "engine/unique_names.h"
#include "services/log/log_line.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

namespace {
Ogre::SceneManager* FirstSceneManager() {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  if (root == nullptr || root->getSceneManagers().empty()) return nullptr;
  return root->getSceneManagers().begin()->second;
}
}  // namespace

CEarthCamera::CEarthCamera(TuningControl* tuning, Ogre::SceneManager* sceneManager) : CTuningControlListener(tuning) {
  if (sceneManager == nullptr) sceneManager = FirstSceneManager();
  if (sceneManager == nullptr) {
    LogMessage(FormatString("%s: No scene manager for the camera node.", __PRETTY_FUNCTION__));
    return;
  }
  CameraNode = sceneManager->getRootSceneNode()->createChildSceneNode(MakeUniqueName("CameraNode"));
}

CEarthCamera::~CEarthCamera() {
  if (CameraNode == nullptr) return;
  if (Camera != nullptr && Camera->getParentSceneNode() == CameraNode) CameraNode->detachObject(Camera);
  CameraNode->getCreator()->destroySceneNode(CameraNode);
}

void CEarthCamera::SetCamera(Ogre::Camera* camera) { AttachCamera(camera); }

void CEarthCamera::AttachCamera(Ogre::Camera* camera) {
  Camera = camera;
  if (Camera == nullptr || CameraNode == nullptr) return;
  if (Camera->isAttached()) Camera->getParentSceneNode()->detachObject(Camera);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Camera->setPosition(Ogre::Vector3::ZERO);
  Camera->setOrientation(Ogre::Quaternion::IDENTITY);
#pragma GCC diagnostic pop
  CameraNode->attachObject(Camera);
  OnCameraAttached();
  Update();
}

void CEarthCamera::DetachCamera() {
  if (IsCameraAttached()) CameraNode->detachObject(Camera);
}

bool CEarthCamera::IsCameraAttached() const {
  return Camera != nullptr && CameraNode != nullptr && Camera->getParentSceneNode() == CameraNode;
}

void CEarthCamera::Rotate(float, float, float) { LogMessage(__PRETTY_FUNCTION__); }

void CEarthCamera::Pan(float, float) { LogMessage(__PRETTY_FUNCTION__); }

void CEarthCamera::Pan(float, float, bool) { LogMessage(__PRETTY_FUNCTION__); }

void CEarthCamera::EndPan(bool) { LogMessage(__PRETTY_FUNCTION__); }

void CEarthCamera::LookAt(const Ogre::Vector3&) {
  LogMessage(__PRETTY_FUNCTION__);
}

void CEarthCamera::LookAt(float, float) { LogMessage(__PRETTY_FUNCTION__); }

void CEarthCamera::LookAtAnimated(const Ogre::Vector3&, float) {
  LogMessage(__PRETTY_FUNCTION__);
}

void CEarthCamera::StopRotation() { LogMessage(__PRETTY_FUNCTION__); }

void CEarthCamera::RotateToNorth(bool) { LogMessage(__PRETTY_FUNCTION__); }

void CEarthCamera::SetPan(Ogre::Quaternion) { LogMessage(__PRETTY_FUNCTION__); }

Ogre::Vector3 CEarthCamera::GetTargetDirection() { return Ogre::Vector3::ZERO; }

float CEarthCamera::GetValueB() { return 1.0f; }

float CEarthCamera::GetValueA() { return 1.0f; }

Ogre::Quaternion CEarthCamera::GetOrientation() {
  return CameraNode != nullptr ? CameraNode->_getDerivedOrientation() : Ogre::Quaternion::IDENTITY;
}

float CEarthCamera::GetFadeFactor() { return FadeFactor; }

CEarthAnimableCamera::CEarthAnimableCamera(TuningControl* tuning, Ogre::SceneManager* sceneManager)
    : CEarthCamera(tuning, sceneManager) {}

void CEarthAnimableCamera::DetachCamera() {
  StopAnimation();
  CEarthCamera::DetachCamera();
}

void CEarthAnimableCamera::StopAnimation() { AnimationKind = kNoAnimation; }

float CEarthAnimableCamera::GetRotationDuration(const Ogre::Quaternion& rotation) {
  Ogre::Radian angle;
  Ogre::Vector3 axis;
  rotation.ToAngleAxis(angle, axis);
  return GetRotationDuration(angle.valueRadians());
}

float CEarthAnimableCamera::GetRotationDuration(float angle) {
  return std::clamp(std::fabs(angle) / Ogre::Math::HALF_PI, 0.3f, 2.0f);
}
