// The scene root's own tuning, its effects, its keys and its queued mouse input, on a
// headless engine.
#include "scene/root/earth.h"

#include "scene/camera/atlas_controlled_camera.h"
#include "scene/root/mipmap_bias.h"
#include "services/math/pi.h"
#include "services/time/global_timer.h"
#include "sky/effects/height_params_effect.h"
#include "sky/effects/lighting_effect.h"
#include "sky/effects/surface_smoothing_effect.h"
#include "sky/scale/scale_controller.h"
#include "support/headless_engine.h"
#include "support/view_scale_fixture.h"

#include <OISKeyboard.h>
#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float kDeg = math::kRadiansPerDegreeF;

// A scene root made on a headless engine (zoom map, engine camera, global clock) from a
// tuning file of `lines`, then handed to `check`.
void WithScene(const std::vector<std::string>& lines, const std::function<void(CEarth&, test_support::HeadlessEngine&)>& check) {
  const std::string folder = test_support::MakeScratchFolder("scene-tuning");
  {
    test_support::HeadlessEngine engine(folder + "/engine");
    test_support::InstallZoomMap(engine.Root(), folder);
    std::ofstream values(folder + "/values.txt");
    values << "; scene tuning test\n";
    for (const std::string& line : lines) values << line << "\n";
    values.close();
    CEarth earth;
    earth.Options["values.txt"] = folder + "/values.txt";
    earth.Root = &engine.Root();
    earth.createSceneManager();
    earth.Camera = earth.SceneManager->createCamera("DefaultCamera");
    new CGlobalTimer([] { return 0ul; }, [] {});  // deleted with the scene root
    earth.createScene();
    check(earth, engine);
  }
  std::filesystem::remove_all(folder);
}

bool LoggedWithPrefix(const test_support::HeadlessEngine& engine, const std::string& start) {
  return std::any_of(engine.Lines().begin(), engine.Lines().end(),
                     [&](const std::string& line) { return line.compare(0, start.size(), start) == 0; });
}

// Takes the engine camera off the flying camera and points it from `position` at `target`.
void AimCamera(CEarth& earth, const Ogre::Vector3& position, const Ogre::Vector3& target) {
  earth.GetCamera()->DetachCamera();
  Ogre::SceneNode* node = earth.SceneManager->getRootSceneNode()->createChildSceneNode();
  if (earth.Camera->isAttached()) earth.Camera->getParentSceneNode()->detachObject(earth.Camera);
  node->attachObject(earth.Camera);
  node->setPosition(position);
  node->lookAt(target, Ogre::Node::TS_WORLD);
  node->_update(true, false);
}

OIS::KeyEvent Key(int code) { return OIS::KeyEvent(nullptr, static_cast<OIS::KeyCode>(code), 0); }

// ---- effects -------------------------------------------------------------------------------

TEST(SceneEffectsTest, LightingComesWithTheSceneAndTheSurfaceEffectsWithTheLayers) {
  WithScene({}, [](CEarth& earth, test_support::HeadlessEngine&) {
    const TContext& context = earth.Context();
    ASSERT_NE(context.lighting, nullptr);
    EXPECT_EQ(context.surfaceSmoothing, nullptr);
    EXPECT_EQ(context.heightParams, nullptr);

    earth.CreateLayers();
    ASSERT_NE(context.surfaceSmoothing, nullptr);
    ASSERT_NE(context.heightParams, nullptr);
    EXPECT_TRUE(context.useScattering);
    EXPECT_EQ(context.surfaceSmoothing->SmoothingParams, Ogre::Vector4::ZERO);

    // The frame update recomputes them after the camera moved.
    earth.FadingIn = false;
    earth.UpdateScene();
    EXPECT_EQ(context.surfaceSmoothing->SmoothingParams.z, context.earthSphere.getRadius());
    EXPECT_GT(context.surfaceSmoothing->HidingParams.w, 0.0f) << "the camera's near clip distance";
    EXPECT_EQ(context.heightParams->LightmapParams, Ogre::Vector4(0, 1, 0, 0)) << "the wonders are not shown";
  });
}

// ---- tuning --------------------------------------------------------------------------------

TEST(SceneTuningTest, EarthRadiusComesFromTheTuningAndNeverBecomesZero) {
  const struct {
    const char* Line;
    float Radius;
    bool Logged;
  } cases[] = {{nullptr, 18600.0f, false},
               {"EarthRadius 12000", 12000.0f, false},
               {"EarthRadius 0", 18600.0f, true},
               {"EarthRadius -5", 18600.0f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line ? c.Line : "missing");
    std::vector<std::string> lines;
    if (c.Line != nullptr) lines.push_back(c.Line);
    WithScene(lines, [&](CEarth& earth, test_support::HeadlessEngine& engine) {
      EXPECT_EQ(earth.Context().earthSphere.getRadius(), c.Radius);
      EXPECT_EQ(LoggedWithPrefix(engine, "void CEarth::AddToTuning()"), c.Logged);
      EXPECT_TRUE(earth.Tuning.HasParameter("EarthRadius"));
    });
  }
  // A change while the scene runs.
  WithScene({}, [](CEarth& earth, test_support::HeadlessEngine&) {
    std::lock_guard<std::recursive_mutex> lock(earth.Tuning.Mutex);
    earth.Tuning.GetValue("EarthRadius").Value = 15000.0f;
    earth.Tuning.SetParameter("EarthRadius", 15000.0f);
    EXPECT_EQ(earth.Context().earthSphere.getRadius(), 15000.0f);
  });
}

TEST(SceneTuningTest, MissingValuesAreSeededAndLabelSettingsRead) {
  WithScene({"FontScaling.h768 80"}, [](CEarth& earth, test_support::HeadlessEngine&) {
    const struct {
      const char* Name;
      float Value;
    } seeded[] = {{"MipmapBias.WeatherStill", -0.7f}, {"MipmapBias.WeatherMoving", 0.0f},
                  {"MipmapBias.Base", 0.0f},         {"FontScaling.h1200", 72.0f},
                  {"FontScaling.MinHeight", 1200.0f}, {"Objects.AlphaPlane.FarAngle", 0.0f}};
    for (const auto& s : seeded) {
      ASSERT_TRUE(earth.Tuning.HasParameter(s.Name)) << s.Name;
      EXPECT_FLOAT_EQ(earth.Tuning.GetValue(s.Name).Value, s.Value) << s.Name;
    }
  });
  WithScene({"MipmapBias.WeatherStill 0.25"}, [](CEarth& earth, test_support::HeadlessEngine&) {
    EXPECT_FLOAT_EQ(earth.Tuning.GetValue("MipmapBias.WeatherStill").Value, 0.25f);
  });
}

// ---- mipmap bias ---------------------------------------------------------------------------

TEST(MipmapBiasTest, GroupsMatchWholeMaterialNames) {
  const struct {
    const char* Name;
    int Group;
  } cases[] = {{"Font", 1},          {"Font/Italic", 1},    {"EarthText12", 1},  {"MyFont", 0},
               {"bb2_Points 01", 2}, {"bb2_Points 012", 0}, {"Buildings", 3},    {"OldBuild", 0},
               {"Weather_Rain", 4},  {"Rotation", 5},       {"Stars.Big", 6},    {"Animal_Cat", 7},
               {"TreeCrown2", 8},    {"Tree", 0},           {"Continent_Asia", 0}, {"", 0}};
  for (const auto& c : cases) {
    for (int group = 0; group < kMipmapBiasGroups; ++group) {
      EXPECT_EQ(InMipmapBiasGroup(c.Name, group), group == c.Group) << "'" << c.Name << "' in group " << group;
    }
  }
  EXPECT_FALSE(InMipmapBiasGroup("Font", -1));
  EXPECT_FALSE(InMipmapBiasGroup("Font", kMipmapBiasGroups));
}

// ---- text shade ----------------------------------------------------------------------------

TEST(TextShadeTest, FollowsTheSunlightAtTheViewCentre) {
  WithScene({"Atmosphere.Lighting.TextShadeColor.r 1", "Atmosphere.Lighting.TextShadeStrength 0.5"},
            [](CEarth& earth, test_support::HeadlessEngine&) {
    const float R = earth.Context().earthSphere.getRadius();
    const Ogre::Vector3 sun = Ogre::Vector3::UNIT_Y;  // without the sun's light
    // Looking at a point at `angle` from the subsolar point (about the X axis).
    const struct {
      const char* What;
      float Angle;  // degrees
      bool Misses;
      float Level;  // o: 0 white, 1 the full shade at strength 0.5
    } views[] = {
        {"the subsolar point", 0.0f, false, 0.0f},
        {"60 degrees off", 60.0f, false, 0.25f},  // k = 0.5, (1 - k)^2
        {"the night side", 120.0f, false, 1.0f},
        {"into space", 0.0f, true, 0.0f},
    };
    for (const auto& v : views) {
      SCOPED_TRACE(v.What);
      const Ogre::Vector3 n = Ogre::Quaternion(Ogre::Radian(v.Angle * kDeg), Ogre::Vector3::UNIT_X) * sun;
      if (v.Misses) {
        AimCamera(earth, n * 2.0f * R, n * 4.0f * R);
      } else {
        AimCamera(earth, n * 2.0f * R, Ogre::Vector3::ZERO);
      }
      earth.UpdateTextShade();
      const float o = v.Level * 0.5f;
      const Ogre::ColourValue& c = earth.GetTextShadeColour();
      EXPECT_NEAR(c.r, 1.0f, 1e-5f);
      EXPECT_NEAR(c.g, 1.0f - o, 1e-4f);
      EXPECT_NEAR(c.b, 1.0f - o, 1e-4f);
      EXPECT_EQ(c.a, 1.0f);
    }

    // The scene's sunlight, once the sun gives it, sets the direction.
    Ogre::Light* light = earth.SceneManager->createLight("Sun");
    light->setType(Ogre::Light::LT_DIRECTIONAL);
    Ogre::SceneNode* lightNode = earth.SceneManager->getRootSceneNode()->createChildSceneNode();
    lightNode->attachObject(light);
    lightNode->setDirection(Ogre::Vector3::UNIT_Z, Ogre::Node::TS_WORLD);  // shining towards +Z
    lightNode->_update(true, false);
    AimCamera(earth, Ogre::Vector3(0, 0, -2.0f * R), Ogre::Vector3::ZERO);  // the sunlit side
    earth.UpdateTextShade();
    EXPECT_NEAR(earth.GetTextShadeColour().g, 1.0f, 1e-4f);
    AimCamera(earth, Ogre::Vector3(0, 0, 2.0f * R), Ogre::Vector3::ZERO);  // the dark side
    earth.UpdateTextShade();
    EXPECT_NEAR(earth.GetTextShadeColour().g, 0.5f, 1e-4f);
  });
}

// ---- keys and input ------------------------------------------------------------------------

TEST(SceneKeysTest, DebugKeysThroughSyntheticKeyEvents) {
  WithScene({"Scale.NumPoints 5", "Scale.1 1", "Scale.2 0.75", "Scale.3 0.5", "Scale.4 0.25", "Scale.5 0"}, [](CEarth& earth, test_support::HeadlessEngine&) {
    ScaleController& scale = *earth.Context().scaleController;
    CGlobalTimer& timer = CGlobalTimer::getSingleton();
    AtlasControlledCamera& camera = *earth.GetCamera();
    earth.UpdateScene();

    // The digits choose a level and change nothing else.
    EXPECT_TRUE(earth.keyPressed(Key(6)));
    EXPECT_EQ(scale.CurrentLevel, 4u);
    EXPECT_FALSE(earth.IsChanging());
    EXPECT_TRUE(earth.Tuning.HasParameter("Tuning.EnableDraw"));
    // The grave accent asks for a level beyond the points and counts as any other key.
    earth.keyPressed(Key(41));
    EXPECT_TRUE(earth.IsChanging());
    earth.UpdateScene();

    const struct {
      int Code;
      float Speed;  // of the global clock afterwards
    } speeds[] = {{20, 10.0f}, {20, 1.0f}, {34, 0.0f}, {34, 1.0f}, {78, 2.0f}, {78, 4.0f}, {74, 2.0f}, {55, 1.0f}};
    for (const auto& s : speeds) {
      earth.keyPressed(Key(s.Code));
      EXPECT_EQ(timer.Speed, s.Speed) << "scan code " << s.Code;
      EXPECT_FALSE(earth.IsChanging());
    }

    // L: the north lock, only outside automatic flights.
    earth.keyPressed(Key(38));
    EXPECT_FALSE(camera.NorthLock);
    // C: automatic flights off (and level mode with them), continuous from the tuning.
    {
      std::lock_guard<std::recursive_mutex> lock(earth.Tuning.Mutex);
      earth.Tuning.GetParameter("Camera.Atlas.WallpaperMode.Continuous", 0.0f).Value = 1.0f;
    }
    earth.keyPressed(Key(46));
    EXPECT_FALSE(camera.Automatic);
    EXPECT_TRUE(camera.Continuous);
    EXPECT_FALSE(scale.LevelMode);
    earth.keyPressed(Key(38));
    EXPECT_TRUE(camera.NorthLock);
    earth.keyPressed(Key(38));
    EXPECT_FALSE(camera.NorthLock);
    earth.keyPressed(Key(46));
    EXPECT_TRUE(camera.Automatic);
    EXPECT_TRUE(scale.LevelMode);

    // P does nothing; any other key marks the scene changed; a release does too.
    earth.keyPressed(Key(25));
    EXPECT_FALSE(earth.IsChanging());
    earth.keyPressed(Key(OIS::KC_A));
    EXPECT_TRUE(earth.IsChanging());
    earth.UpdateScene();
    earth.keyReleased(Key(OIS::KC_1));
    EXPECT_TRUE(earth.IsChanging());
  });
}

TEST(SceneInputTest, QueuedPansReplayToTheCameraOfTheirWindow) {
  WithScene({}, [](CEarth& earth, test_support::HeadlessEngine&) {
    AtlasControlledCamera& camera = *earth.GetCamera();
    camera.Automatic = false;
    camera.SpaceView = false;
    camera.TrajectoryFactor = 0.0f;  // the lowest point's speeds: 1 by default
    earth.Pan(3.0f, 4.0f);
    EXPECT_TRUE(earth.IsChanging());
    earth.ApplyInputCommands(0);
    EXPECT_EQ(earth.QueuedInputCount(), 1u);
    EXPECT_EQ(camera.PanH, 0.0f);
    earth.ApplyInputCommands(-1);
    EXPECT_EQ(earth.QueuedInputCount(), 0u);
    EXPECT_EQ(camera.PanH, -3.0f);
    EXPECT_EQ(camera.PanV, -4.0f);
    EXPECT_TRUE(camera.Panning);

    // A flagged end of a pan, then a rotation, for window 1.
    TPanCommand end;
    end.IsPan = false;
    end.Flagged = true;
    end.Flag = false;
    end.WindowIndex = 1;
    earth.QueuePan(end);
    TRotateCommand rotate;
    rotate.X = 50.0f;
    rotate.WindowIndex = 1;
    earth.QueueRotate(rotate);
    earth.ApplyInputCommands(1);
    EXPECT_FALSE(camera.Panning);
    EXPECT_EQ(camera.LastPanH, 0.0f) << "no flick";
    EXPECT_FLOAT_EQ(camera.RotateInput, 0.5f);
  });
}

TEST(SceneInputTest, FreeZoomSetsTheScaleAndTheCameraFactors) {
  WithScene({}, [](CEarth& earth, test_support::HeadlessEngine&) {
    earth.Context().scaleController->SetLevelMode(false);
    earth.SetScale(0.4f);
    EXPECT_FLOAT_EQ(earth.GetScale(), 0.4f);
    EXPECT_EQ(earth.Context().cameraValueA, 1.0f);
    EXPECT_EQ(earth.Context().cameraValueB, 1.0f);
    EXPECT_TRUE(earth.IsChanging());
  });
}

}  // namespace
