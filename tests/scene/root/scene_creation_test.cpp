// Scene creation: the view scale, the fog and the camera that the scene root makes, the
// shell's options, and the frame update of the view.
#include "scene/root/earth.h"

#include "engine/database/objects_db.h"
#include "scene/camera/atlas_controlled_camera.h"
#include "services/time/global_timer.h"
#include "sky/fog/fog_ranges.h"
#include "sky/scale/scale_controller.h"
#include "support/headless_engine.h"
#include "support/view_scale_fixture.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

// Runs `check` on a scene root made with these options over a headless engine with a zoom
// map, an engine camera and a global clock at 12.5 seconds.
void WithScene(const std::map<std::string, std::string>& options, const std::function<void(CEarth&)>& check) {
  const std::string folder = test_support::MakeScratchFolder("scene-creation");
  {
    test_support::HeadlessEngine engine(folder + "/engine");
    test_support::InstallZoomMap(engine.Root(), folder);
    CEarth earth;
    earth.Root = &engine.Root();
    earth.createSceneManager();
    earth.Camera = earth.SceneManager->createCamera("DefaultCamera");
    auto* timer = new CGlobalTimer([] { return 12500ul; }, [] {});  // deleted with the scene root
    timer->Time = 12.5f;
    for (const auto& option : options) earth.Options[option.first] = option.second;
    earth.createScene();
    check(earth);
  }
  std::filesystem::remove_all(folder);
}

TEST(SceneCreationTest, MakesTheViewScaleTheFogAndAFlyingCamera) {
  WithScene({}, [](CEarth& earth) {
    const TContext& context = earth.Context();
    ASSERT_NE(context.scaleController, nullptr);
    ASSERT_NE(context.fog, nullptr);
    ASSERT_EQ(context.fog->Ranges.size(), 1u);
    EXPECT_EQ(context.fog->Ranges[0]->Name, "Default");
    EXPECT_TRUE(context.scaleController->LevelMode);
    EXPECT_TRUE(earth.Tuning.HasParameter("Scale.NumPoints"));
    AtlasControlledCamera* camera = earth.GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->Automatic);
    EXPECT_TRUE(camera->IsCameraAttached());
    EXPECT_EQ(camera->ClockA.Speed, 0.675f);
    EXPECT_EQ(camera->ClockB.Speed, 0.675f);
    EXPECT_EQ(camera->HeadingNode->getParentSceneNode(), earth.SceneManager->getRootSceneNode());
    EXPECT_EQ(earth.SceneManager->getAmbientLight(), Ogre::ColourValue::White);
    EXPECT_FALSE(context.shrinkTextures);

    // A frame moves the scale, the camera and the fog; after the fade-in the camera's fade
    // is the picture's brightness.
    earth.FadingIn = false;
    earth.UpdateScene();
    EXPECT_EQ(earth.SceneManager->getFogMode(), Ogre::FOG_LINEAR);
    const float altitude = earth.Camera->getDerivedPosition().length() - 18600.0f;
    EXPECT_NEAR(earth.SceneManager->getFogStart(), altitude, 1.0f);
    EXPECT_NEAR(earth.SceneManager->getFogEnd(), altitude + 15000.0f, 1.0f);
    EXPECT_EQ(earth.Brightness, camera->GetFadeFactor());
  });
}

TEST(SceneCreationTest, ReadsTheShellsOptions) {
  const struct {
    std::map<std::string, std::string> options;
    bool fadingIn;
    bool showRirodoz;
    bool continuous;
    bool shrink;
  } cases[] = {
      {{}, true, false, true, false},
      {{{"DisableFadeIn", "true"}, {"ShowRirodoz", "yes"}, {"SwitchView", "1"}, {"ShrinkTextures", "on"}},
       false, true, false, true},
      {{{"DisableFadeIn", "abc"}, {"ShowRirodoz", "false"}, {"SwitchView", "maybe"}}, true, false, true, false},
      {{{"DisableFadeIn", "0"}, {"SwitchView", "true"}, {"EnableSounds", "true"}}, true, false, false, false},
  };
  for (const auto& c : cases) {
    WithScene(c.options, [&](CEarth& earth) {
      EXPECT_EQ(earth.FadingIn, c.fadingIn);
      EXPECT_EQ(earth.Context().showRirodoz, c.showRirodoz);
      EXPECT_EQ(earth.GetCamera()->Continuous, c.continuous) << "the camera follows SwitchView";
      EXPECT_EQ(earth.Context().shrinkTextures, c.shrink);
      // Missing options are read as empty ones.
      EXPECT_EQ(earth.Options.count("SwitchView"), 1u);
      // Without an audio device there is no sound manager.
      EXPECT_EQ(earth.SoundManager, nullptr);
    });
  }
}

// The objects database exists from scene creation on (with the shell's language and no
// file), and the italic font's paddings default to the regular ones.
TEST(SceneCreationTest, MakesTheObjectsDatabaseAndTheFontPaddingDefaults) {
  const std::string values = test_support::MakeScratchFolder("scene-creation-values") + "/values.txt";
  std::ofstream(values) << "FontPaddingY 20 1 <0, > (0)\n";
  WithScene({{"Language", "de"}, {"values.txt", values}}, [](CEarth& earth) {
    ASSERT_NE(CObjectsDB::getSingletonPtr(), nullptr);
    EXPECT_EQ(CObjectsDB::getSingleton().Language(), "de");
    EXPECT_EQ(earth.Tuning.GetValue("FontPaddingY").Value, 20.0f);
    EXPECT_EQ(earth.Tuning.GetValue("FontPaddingX").Value, 12.0f);
    EXPECT_EQ(earth.Tuning.GetValue("FontPaddingItalicY").Value, 20.0f);
    EXPECT_EQ(earth.Tuning.GetValue("FontPaddingItalicX").Value, 12.0f);
  });
  EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr) << "the scene root releases the database it made";
  std::filesystem::remove_all(std::filesystem::path(values).parent_path());
}

TEST(SceneCreationTest, BothSceneClocksStartFromTheApplicationsTime) {
  WithScene({}, [](CEarth& earth) {
    // Without the engine's timer the application's time stays as it was (0).
    EXPECT_EQ(earth.GetSceneClock().Elapsed, earth.Time);
    EXPECT_EQ(earth.GetSteadyClock().Elapsed, earth.Time);
    EXPECT_EQ(earth.GetSceneClock().LastTime, 12.5f);
    EXPECT_TRUE(earth.GetSteadyClock().HasTime);
    EXPECT_EQ(earth.FadeInStart, earth.Time);
  });
}

}  // namespace
