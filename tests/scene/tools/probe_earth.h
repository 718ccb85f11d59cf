// The scene root without its flying camera, for the probes that run it in X windows: the
// probe places the engine camera itself (near 1000, far 100000, 45 degrees high), there is
// no fog, and only the fade-in darkens the picture. Header only.
#pragma once

#include "scene/camera/atlas_controlled_camera.h"
#include "scene/root/earth.h"
#include "tests/shell/x_test_windows.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <mutex>
#include <string>

struct ProbeEarth : CEarth {
  void createScene() override {
    CEarth::createScene();
    if (m_Camera) m_Camera->DetachCamera();
    m_Camera.reset();
    if (Camera != nullptr) {
      Camera->setNearClipDistance(1000.0f);
      Camera->setFarClipDistance(100000.0f);
      Camera->setFOVy(Ogre::Degree(45.0f));
    }
    m_Fog.reset();
    m_Context.fog = nullptr;
    SceneManager->setFog(Ogre::FOG_NONE);
  }

  // One frame in the first window, at full brightness (the fade-in long over).
  void RenderProbeFrame() {
    FadeInStart = Time - 10.0f;
    if (!SetCurrentWindow(Windows.front().Handle)) return;
    RenderWindowFrame(true);
  }

  // A tuning value changed as the tuning file's reload changes it: its links follow.
  void SetTuning(const std::string& name, float value) {
    std::lock_guard<std::recursive_mutex> lock(Tuning.Mutex);
    Tuning.GetValue(name).Value = value;
    Tuning.SetParameter(name, value);
  }
};

// Runs the scene root on the resource folder in one new X window of the given size and
// loads its layers; false when its setup fails.
inline bool StartProbeEarth(ProbeEarth& earth, x_test_windows::Windows& windows, const std::string& folder,
                            unsigned width, unsigned height) {
  earth.SetResourcePath(folder);
  TWindowInfo info;
  info.Width = width;
  info.Height = height;
  info.Handle = windows.Create(0, 0, width, height);
  earth.Windows.push_back(info);
  earth.CreateRenderWindows();
  earth.CreateCamera();
  if (!earth.Setup(&earth.Options)) return false;
  earth.CreateLayers();
  return true;
}

// A node of the probe's own that holds the engine camera, for the probe to place.
inline Ogre::SceneNode* HoldProbeCamera(ProbeEarth& earth, unsigned width, unsigned height) {
  Ogre::SceneNode* eye = earth.SceneManager->getRootSceneNode()->createChildSceneNode();
  if (earth.Camera->getParentSceneNode() != nullptr) earth.Camera->detachFromParent();
  eye->attachObject(earth.Camera);
  earth.Camera->setAspectRatio(static_cast<float>(width) / static_cast<float>(height));
  return eye;
}
