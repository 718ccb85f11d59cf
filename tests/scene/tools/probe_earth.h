// The scene root without its flying camera, for the probes that run it in X windows: the
// probe places the engine camera itself (near 1000, far 100000, 45 degrees high), there is
// no fog, and only the fade-in darkens the picture. It starts as the probes' start-up
// (probe_start.h) has it. Header only.
#pragma once

#include "scene/camera/atlas_controlled_camera.h"
#include "scene/root/earth.h"
#include "sky/scale/scale_controller.h"
#include "tests/scene/tools/probe_start.h"
#include "tests/shell/x_test_windows.h"

#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

  const std::vector<std::shared_ptr<Layer>>& Layers() const { return m_Layers; }

  // One frame in the first window, `step` milliseconds of the probes' timer after the last,
  // at full brightness (the fade-in long over).
  void RenderProbeFrame(uint64_t step = kProbeFrameMilliseconds) {
    StepProbeClock(*this, step);
    FadeInStart = Time - 10.0f;
    if (!SetCurrentWindow(Windows.front().Handle)) return;
    RenderWindowFrame(true);
  }
};

// Puts the scene root into a new X window of `width` x `height` at (x, y), on the resource
// folder, sets it up with the renderer's texture option, loads its layers and settles its
// clocks (probe_start.h); false when the setup fails. Says which on standard output:
// "setup=1" or "setup=0".
template <class Earth>
bool StartInWindow(Earth& earth, x_test_windows::Windows& windows, const std::string& folder, int x, int y,
                   unsigned width, unsigned height) {
  earth.SetResourcePath(folder);
  TWindowInfo info;
  info.Width = width;
  info.Height = height;
  info.Handle = windows.Create(x, y, width, height);
  earth.Windows.push_back(info);
  earth.CreateRenderWindows();
  earth.CreateCamera();
  TakeRendererTextureOption(earth);
  if (!earth.Setup(&earth.Options)) {
    std::printf("setup=0\n");
    return false;
  }
  std::printf("setup=1\n");
  earth.CreateLayers();
  SettleProbeScene(earth);
  return true;
}

// Sets the layer count of both cloud stacks as a change of the tuning tree would: 0 hides
// the clouds.
inline void SetCloudLayers(CEarth& earth, float layers) {
  for (const char* name : {"Clouds.NumLayers", "CloudsInverse.NumLayers"}) {
    std::lock_guard<std::recursive_mutex> lock(earth.Tuning.Mutex);
    earth.Tuning.GetValue(name).Value = layers;
    earth.Tuning.SetParameter(name, layers);
  }
}

// Shows the cloud cover as the content's tuning values lay it out (the layer counts the
// scene started with), or hides it.
inline void ShowClouds(CEarth& earth, bool shown) {
  static std::map<std::string, float> content;
  for (const char* name : {"Clouds.NumLayers", "CloudsInverse.NumLayers"}) {
    std::lock_guard<std::recursive_mutex> lock(earth.Tuning.Mutex);
    auto it = content.find(name);
    if (it == content.end()) it = content.emplace(name, earth.Tuning.GetValue(name).Value).first;
    const float layers = shown ? it->second : 0.0f;
    earth.Tuning.GetValue(name).Value = layers;
    earth.Tuning.SetParameter(name, layers);
  }
}

// A node of the probe's own that holds the engine camera, for the probe to place.
inline Ogre::SceneNode* HoldProbeCamera(ProbeEarth& earth, unsigned width, unsigned height) {
  Ogre::SceneNode* eye = earth.SceneManager->getRootSceneNode()->createChildSceneNode();
  if (earth.Camera->getParentSceneNode() != nullptr) earth.Camera->detachFromParent();
  eye->attachObject(earth.Camera);
  earth.Camera->setAspectRatio(static_cast<float>(width) / static_cast<float>(height));
  return eye;
}

// The unit direction towards the sun (the scene's light "Sun"; +Y without one) and a unit
// direction across it in the equator's plane (any perpendicular when the sun stands over a pole).
inline void SunAndSide(ProbeEarth& earth, Ogre::Vector3& toSun, Ogre::Vector3& side) {
  toSun = Ogre::Vector3::UNIT_Y;
  if (earth.SceneManager->hasLight("Sun")) {
    toSun = -earth.SceneManager->getLight("Sun")->getDerivedDirection().normalisedCopy();
  }
  side = Ogre::Vector3::UNIT_Z.crossProduct(toSun);
  side = side.squaredLength() > 1e-6f ? side.normalisedCopy() : toSun.perpendicular();
}

// Puts the probe's camera node at `position` looking at `target` with `up` as the top of the
// picture, the clip planes fitted to the altitude over the globe of `radius`, and the view
// scale (free zoom) following the altitude, as the layers fade their objects by it.
inline void PlaceProbeCamera(ProbeEarth& earth, Ogre::SceneNode* eye, float radius, const Ogre::Vector3& position,
                             const Ogre::Vector3& target, const Ogre::Vector3& up) {
  eye->setPosition(position);
  eye->setFixedYawAxis(true, up);
  eye->lookAt(target, Ogre::Node::TS_WORLD);
  const float altitude = std::max(position.length() - radius, 1.0f);
  earth.Camera->setNearClipDistance(std::clamp(altitude * 0.05f, 1.0f, 1000.0f));
  earth.Camera->setFarClipDistance(std::max(position.length() * 4.0f, radius * 4.0f));
  if (ScaleController* scale = earth.Context().scaleController) {
    scale->SetLevelMode(false);
    scale->SetScale(std::min(altitude / 20000.0f, 1.0f));
  }
}
