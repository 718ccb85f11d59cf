// A headless scene for the camera tests: the view-scale engine, a scene manager with the
// engine camera, a scale controller of five points and the context record the camera reads.
// Header only.
#pragma once

#include "scene/camera/atlas_controlled_camera.h"
#include "services/context/context.h"
#include "sky/scale/scale_controller.h"
#include "support/view_scale_fixture.h"

#include <OgreCamera.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

namespace camera_test {

class CameraScene {
 public:
  explicit CameraScene(const std::string& name) : Env(name) {
    Scene = Env.Engine.Root().createSceneManager();
    EngineCamera = Scene->createCamera("DefaultCamera");
  }

  void Load(const std::string& line) { ASSERT_TRUE(Env.Load(line)) << line; }
  void Change(const std::string& name, float value) { Env.Change(name, value); }

  // The scale controller with the five default points 1, 0.75, 0.5, 0.25 and 0 (unless the
  // tuning sets others).
  void StartController() {
    if (!Env.Tuning.HasParameter("Scale.NumPoints")) {
      ASSERT_TRUE(Env.LoadFivePoints());
    }
    Controller = std::make_unique<ScaleController>(&Env.Tuning);
    Controller->Init();
    Context.tuning = &Env.Tuning;
    Context.scaleController = Controller.get();
    Context.camera = EngineCamera;
    Context.sceneManager = Scene;
  }

  // Creates the camera the way the scene root does.
  AtlasControlledCamera& CreateCamera(bool continuous = false) {
    if (!Controller) StartController();
    Camera = CreateFlyingCamera(&Context, Scene->getRootSceneNode(), EngineCamera, continuous);
    return *Camera;
  }

  // One frame of `seconds`: the global clock, the scene time, the scale, the camera.
  void Frame(float seconds) {
    Env.Advance(seconds);
    Context.sceneTime += seconds;
    Controller->Update();
    Camera->Update();
  }

  test_support::ViewScaleEngine Env;
  Ogre::SceneManager* Scene = nullptr;
  Ogre::Camera* EngineCamera = nullptr;
  std::unique_ptr<ScaleController> Controller;
  TContext Context;
  std::unique_ptr<AtlasControlledCamera> Camera;
};

}  // namespace camera_test
