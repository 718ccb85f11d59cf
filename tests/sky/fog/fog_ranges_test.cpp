// Fog ranges: their tuning keys per scale point and the distances they hand on, shifted
// by the camera's altitude over the globe.
#include "sky/fog/fog_ranges.h"

#include "services/context/context.h"
#include "sky/scale/scale_controller.h"
#include "support/view_scale_fixture.h"

#include <OgreCamera.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Unlike a fixture that loads scale points in SetUp, this one starts from the default tuning, and
// a test that wants its own points loads them before Start. Start must also come before a
// CFogRanges is made, as it fills the Context passed to it.
class FogRangesTest : public ::testing::Test {
 protected:
  void Load(const std::string& line) { ASSERT_TRUE(Env.Load(line)) << line; }
  void Start() {
    Controller = std::make_unique<ScaleController>(&Env.Tuning);
    Controller->Init();
    Scene = Env.Engine.Root().createSceneManager();
    Camera = Scene->createCamera("fog camera");
    Node = Scene->getRootSceneNode()->createChildSceneNode();
    Node->attachObject(Camera);
    Context.tuning = &Env.Tuning;
    Context.scaleController = Controller.get();
    Context.camera = Camera;
    Context.sceneManager = Scene;
  }
  // The camera at `distance` from the globe's centre, the scale at `scale`, one frame.
  void Frame(float distance, float scale, CFogRanges& fog) {
    // Only the distance from the centre counts for the altitude, so the direction is arbitrary.
    Node->setPosition(0.0f, -distance, 0.0f);
    Node->_update(true, false);
    // The scale is set by hand, then the controller updates for it, and the fog comes last because
    // it reads both the blend and the camera's position.
    Controller->Scale = scale;
    Controller->Update();
    fog.Update();
  }

  test_support::ViewScaleEngine Env{"fog-ranges"};
  std::unique_ptr<ScaleController> Controller;
  Ogre::SceneManager* Scene = nullptr;
  Ogre::Camera* Camera = nullptr;
  Ogre::SceneNode* Node = nullptr;
  TContext Context;
};

TEST_F(FogRangesTest, TheDefaultRangeSetsLinearFogShiftedByTheAltitude) {
  Start();
  CFogRanges fog(&Context);
  fog.Add("Default", LinearSceneFog(Scene));
  // The altitude is 20000 - 18600 = 1400. The untuned range runs from 0 to 15000, so the fog
  // starts at 1400 and ends at 16400.
  Frame(20000.0f, 1.0f, fog);
  EXPECT_EQ(Scene->getFogMode(), Ogre::FOG_LINEAR);
  EXPECT_EQ(Scene->getFogColour(), Ogre::ColourValue::White);
  EXPECT_EQ(Scene->getFogDensity(), 0.0f);
  EXPECT_FLOAT_EQ(Scene->getFogStart(), 1400.0f);
  EXPECT_FLOAT_EQ(Scene->getFogEnd(), 16400.0f);
  // None of these keys was loaded by the test: adding a range brings them into the tuning for each
  // scale point.
  for (const char* key : {"Atmosphere.Scattering.01.Fog.DefaultStart", "Atmosphere.Scattering.02.Fog.DefaultStart",
                          "Atmosphere.Scattering.01.Fog.DefaultEnd", "Atmosphere.Scattering.02.Fog.DefaultEnd"}) {
    EXPECT_TRUE(Env.Tuning.HasParameter(key)) << key;
  }

  // Inside the sphere the altitude is negative and not clamped.
  Frame(18000.0f, 1.0f, fog);
  // 18000 - 18600 = -600, which is added to 0 and to 15000.
  EXPECT_FLOAT_EQ(Scene->getFogStart(), -600.0f);
  EXPECT_FLOAT_EQ(Scene->getFogEnd(), 14400.0f);
}

TEST_F(FogRangesTest, EachRangeBlendsItsOwnDistancesByTheScale) {
  Load("Scale.NumPoints 3");
  Load("Scale.1 1");
  Load("Scale.2 0.5");
  Load("Scale.3 0");
  Load("Atmosphere.Scattering.01.Fog.DefaultStart 1000");
  Load("Atmosphere.Scattering.02.Fog.DefaultStart 200");
  Load("Atmosphere.Scattering.03.Fog.DefaultStart 0");
  Load("Atmosphere.Scattering.01.Fog.DefaultEnd 40000");
  Load("Atmosphere.Scattering.02.Fog.DefaultEnd 8000");
  Load("Atmosphere.Scattering.03.Fog.DefaultEnd 2000");
  // The one tuned value of the second range; its other distances keep the defaults of 0 and 15000.
  Load("Atmosphere.Scattering.02.Fog.CloudsEnd 500");
  Start();
  CFogRanges fog(&Context);
  std::vector<std::pair<float, float>> clouds;
  fog.Add("Default", LinearSceneFog(Scene));
  fog.Add("Clouds", [&](float start, float end) { clouds.emplace_back(start, end); });
  // Fatal, because the next line indexes the second range, which also shows that ranges stay in
  // the order they were added.
  ASSERT_EQ(fog.Ranges.size(), 2u);
  EXPECT_EQ(fog.Ranges[1]->Name, "Clouds");
  EXPECT_FALSE(Env.Tuning.HasParameter("Atmosphere.Scattering.04.Fog.DefaultStart"));
  EXPECT_TRUE(Env.Tuning.HasParameter("Atmosphere.Scattering.03.Fog.CloudsStart"));

  // Between two points the distances blend linearly: 0.75 is halfway from 1 to 0.5, so the start
  // is (1000 + 200) / 2 = 600 and the end (40000 + 8000) / 2 = 24000. A scale of 2 lies beyond the
  // first point and takes its values.
  const struct {
    float scale;
    float start;
    float end;
  } cases[] = {{1.0f, 1000.0f, 40000.0f}, {0.75f, 600.0f, 24000.0f}, {0.5f, 200.0f, 8000.0f},
               {0.25f, 100.0f, 5000.0f},  {0.0f, 0.0f, 2000.0f},     {2.0f, 1000.0f, 40000.0f}};
  for (const auto& c : cases) {
    Frame(18600.0f + 500.0f, c.scale, fog);
    EXPECT_FLOAT_EQ(Scene->getFogStart(), 500.0f + c.start) << c.scale;
    EXPECT_FLOAT_EQ(Scene->getFogEnd(), 500.0f + c.end) << c.scale;
  }
  // One call per frame, so the index of a recorded pair is the index of its case.
  ASSERT_EQ(clouds.size(), std::size(cases));
  // Case 2 sits on the second point: 500 of altitude plus 0 and plus the tuned 500. Case 0 has the
  // default end, 500 + 15000.
  EXPECT_FLOAT_EQ(clouds[2].first, 500.0f);
  EXPECT_FLOAT_EQ(clouds[2].second, 1000.0f);
  EXPECT_FLOAT_EQ(clouds[0].second, 15500.0f);
}

}  // namespace
