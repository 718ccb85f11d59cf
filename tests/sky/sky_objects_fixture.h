// A scene for the display tests of the atmosphere, the clouds and the water: the test
// engine's scene manager, a tuning tree, a scale controller, the lighting and scattering
// effects, a camera, and small scene packs written in code ("atmosphere.SSS",
// "clouds.SSS") in a folder of the group "General". The packs' materials are the script
// material "Test/Surface", so that nothing depends on the built content.
#pragma once

#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/tuning/tuning_grammar.h"
#include "services/log/log_line.h"
#include "services/context/context.h"
#include "services/math/pi.h"
#include "sky/effects/lighting_effect.h"
#include "sky/scale/scale_controller.h"
#include "sky/scattering/scattering_effect.h"
#include "support/headless_engine.h"
#include "support/scene_pack_writer.h"
#include "tests/engine/test_engine.h"

#include <OgreCamera.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sky_objects {

// A sphere of `radius` with `slices` x `slices / 2` quads as one pack mesh (position, normal,
// texture coordinates), its first vertex at the north pole.
inline void AddSphere(test_support::ScenePackWriter& pack, const std::string& name, float radius,
                      const std::string& material, int slices = 16) {
  const int stacks = slices / 2;
  std::vector<float> floats;
  for (int j = 0; j <= stacks; ++j) {
    const float lat = math::kHalfPiF - math::kPiF * j / stacks;
    for (int i = 0; i <= slices; ++i) {
      const float lon = -math::kPiF + math::kTwoPiF * i / slices;
      const float n[3] = {std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat)};
      floats.insert(floats.end(), {radius * n[0], radius * n[1], radius * n[2], n[0], n[1], n[2],
                                   static_cast<float>(i) / slices, static_cast<float>(j) / stacks});
    }
  }
  std::vector<uint32_t> indices;
  for (int j = 0; j < stacks; ++j) {
    for (int i = 0; i < slices; ++i) {
      const uint32_t a = j * (slices + 1) + i, b = a + 1, c = a + slices + 1, d = c + 1;
      indices.insert(indices.end(), {a, d, c, a, b, d});
    }
  }
  auto& object = pack.AddGeomObject(name);
  // Position, normal and one texture set.
  test_support::ScenePackWriter::AddMesh(object, 0, material, 0x112, (slices + 1) * (stacks + 1), floats, indices);
}

class SkyObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = &test_engine::Get();
    if (ManualTextureLoader::getSingletonPtr() == nullptr) new ManualTextureLoader();
    folder_ = test_support::MakeScratchFolder("sky-objects");
    WritePacks();
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(folder_, "FileSystem", "General");
    scene_ = engine_->Root->createSceneManager();
    camera_ = scene_->createCamera("SkyObjectsCamera");
    cameraNode_ = scene_->getRootSceneNode()->createChildSceneNode();
    cameraNode_->attachObject(camera_);
    Load("EarthRadius 18600");
  }
  void TearDown() override {
    lighting_.reset();
    scattering_.reset();
    scale_.reset();
    engine_->Root->destroySceneManager(scene_);
    Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(folder_, "General");
    std::filesystem::remove_all(folder_);
  }
  // What the packs hold; tests may override before SetUp's writing by changing the flags.
  virtual void WritePacks() {
    test_support::ScenePackWriter atmosphere;
    AddSphere(atmosphere, "bb2_Atmosphere01", 19000.0f, "Test/Surface");
    ASSERT_TRUE(atmosphere.WriteTo(folder_ + "/atmosphere.SSS"));
    test_support::ScenePackWriter clouds;
    AddSphere(clouds, "Clouds_layers", 2.0f, "Test/Surface");
    ASSERT_TRUE(clouds.WriteTo(folder_ + "/clouds.SSS"));
  }

  void Load(const std::string& line) { ASSERT_TRUE(tuning_.GetLoader().Load(line, TuningControl::LoadFile)) << line; }
  void Change(const std::string& name, float value) {
    std::lock_guard<std::recursive_mutex> lock(tuning_.Mutex);
    tuning_.GetValue(name).Value = value;
    tuning_.SetParameter(name, value);
  }

  // The context as the scene root fills it before the layers load.
  const TContext* Context() {
    if (!scale_) {
      scale_ = std::make_unique<ScaleController>(&tuning_);
      scale_->Init();
      lighting_ = std::make_unique<CLightingEffect>(&tuning_);
      scattering_ = std::make_unique<CScatteringEffect>(nullptr, &tuning_, scale_.get());
      context_.tuning = &tuning_;
      context_.camera = camera_;
      context_.sceneManager = scene_;
      context_.scaleController = scale_.get();
      context_.lighting = lighting_.get();
      context_.scattering = scattering_.get();
      context_.useScattering = true;
    }
    return &context_;
  }
  void PlaceCamera(const Ogre::Vector3& position) {
    cameraNode_->setPosition(position);
    cameraNode_->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    cameraNode_->_update(true, false);
  }
  void ScaleFrame() { scale_->Update(); }

  test_engine::Engine* engine_ = nullptr;
  std::string folder_;
  Ogre::SceneManager* scene_ = nullptr;
  Ogre::Camera* camera_ = nullptr;
  Ogre::SceneNode* cameraNode_ = nullptr;
  TuningControl tuning_;
  std::unique_ptr<ScaleController> scale_;
  std::unique_ptr<CLightingEffect> lighting_;
  std::unique_ptr<CScatteringEffect> scattering_;
  TContext context_;
};

}  // namespace sky_objects
