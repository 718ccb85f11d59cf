// The engine start-up and the per-frame work of the application base, in plain X windows.
// The engine root lives until the process ends: every test needs a process of its own
// (as ctest runs them) and skips itself when an earlier test of the process made a root.
#include "engine/base_application.h"
#include "engine/scene_objects/fader.h"
#include "services/time/global_timer.h"
#include "engine/materials/material_reloader.h"
#include "services/log/program_log.h"
#include "tests/shell/x_test_windows.h"

#include <OgreException.h>
#include <OgreFrameListener.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The application base with the smallest scene root: no scene, windows selected by handle.
class TestApp : public BaseApplication {
 public:
  bool SetCurrentWindow(platform::WindowHandle handle) override {
    CurrentWindow = nullptr;
    for (TWindowInfo& info : Windows) {
      if (info.Handle == handle) CurrentWindow = &info;
    }
    return CurrentWindow != nullptr;
  }
  void createScene() override { ++ScenesCreated; }
  int ScenesCreated = 0;
};

struct Refuser : Ogre::FrameListener {
  bool frameStarted(const Ogre::FrameEvent&) override { return false; }
};

// Throws from the frame events it is told to, and counts the events it sees.
struct Thrower : Ogre::FrameListener {
  bool frameStarted(const Ogre::FrameEvent&) override {
    ++Started;
    if (OnStart) throw Ogre::Exception(0, "no start", "Thrower");  // the short form: fields left unset
    return true;
  }
  bool frameRenderingQueued(const Ogre::FrameEvent&) override {
    if (OnQueued) throw std::runtime_error("queue \x01 broken");
    return true;
  }
  bool frameEnded(const Ogre::FrameEvent&) override {
    ++Ended;
    return true;
  }
  bool OnStart = false;
  bool OnQueued = false;
  int Started = 0;
  int Ended = 0;
};

class BaseApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Ogre::Root::getSingletonPtr() != nullptr) GTEST_SKIP() << "needs a process of its own";
    state_ = fs::temp_directory_path() / ("orbiqua-base-" + std::to_string(getpid()));
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    CreateProgramLog();
    windows_ = std::make_unique<x_test_windows::Windows>();
    app_ = std::make_unique<TestApp>();
    app_->SetResourcePath(ORBIQUA_BIN_DIR);
  }
  void TearDown() override { fs::remove_all(state_); }

  TWindowInfo& AddWindow() {
    TWindowInfo info;
    info.Width = 120;
    info.Height = 90;
    info.Handle = windows_->Create(10 + 130 * static_cast<int>(app_->Windows.size()), 10, info.Width, info.Height);
    app_->Windows.push_back(info);
    app_->CreateRenderWindows();
    app_->CreateCamera();
    return app_->Windows.back();
  }

  fs::path state_;
  std::unique_ptr<x_test_windows::Windows> windows_;
  std::unique_ptr<TestApp> app_;  // kept: the engine outlives the test
};

TEST_F(BaseApplicationTest, StartsTheEngineInTheWindowsAppendedBeforeAndAfter) {
  app_->Options["FSAA"] = "4";
  TWindowInfo& first = AddWindow();
  TWindowInfo& second = AddWindow();
  EXPECT_EQ(first.RenderWindow, nullptr);  // nothing before the engine runs
  ASSERT_TRUE(app_->Setup(&app_->Options));
  EXPECT_EQ(app_->ScenesCreated, 1);
  ASSERT_NE(first.RenderWindow, nullptr);
  EXPECT_EQ(first.RenderWindow->getName(), "window 1");
  EXPECT_EQ(second.RenderWindow->getName(), "window 2");
  EXPECT_FALSE(first.RenderWindow->isAutoUpdated());
  ASSERT_NE(first.Viewport, nullptr);
  EXPECT_EQ(first.Viewport->getCamera(), app_->Camera);
  EXPECT_EQ(first.Viewport->getVisibilityMask(), 3u);
  EXPECT_EQ(app_->Camera->getName(), "DefaultCamera");
  EXPECT_EQ(app_->Camera->getNearClipDistance(), 1000.0f);
  EXPECT_EQ(app_->Camera->getFarClipDistance(), 100000.0f);
  // The tuning had no background colour when the camera was made: black, and the
  // parameters now exist with 0.
  EXPECT_EQ(first.Viewport->getBackgroundColour(), Ogre::ColourValue(0, 0, 0, 1));
  EXPECT_TRUE(app_->Tuning.HasParameter("BackgroundColor.r"));
  EXPECT_EQ(app_->Tuning.GetValue("BackgroundColor.b").Value, 0.0f);

  TWindowInfo& third = AddWindow();
  ASSERT_NE(third.RenderWindow, nullptr);
  EXPECT_EQ(third.RenderWindow->getName(), "window 3");
  ASSERT_NE(third.Viewport, nullptr);
  // Asked again, nothing new is made.
  Ogre::RenderWindow* window = first.RenderWindow;
  app_->CreateRenderWindows();
  app_->CreateCamera();
  EXPECT_EQ(first.RenderWindow, window);
  EXPECT_EQ(first.RenderWindow->getNumViewports(), 1u);

  // The engine-wide objects of the start-up.
  EXPECT_NE(CGlobalTimer::getSingletonPtr(), nullptr);
  EXPECT_NE(MaterialReloader::getSingletonPtr(), nullptr);
  ASSERT_NE(app_->Fader, nullptr);
  EXPECT_TRUE(app_->Fader->Material);
  EXPECT_TRUE(app_->LogListener.Lines.size() > 10u);
  // The windows were made with the options' FSAA and vertical sync.
  const auto made = std::count_if(app_->LogListener.Lines.begin(), app_->LogListener.Lines.end(), [](const std::string& l) {
    return l.find("_createRenderWindow") != std::string::npos && l.find("FSAA=4 ") != std::string::npos &&
           l.find("vsync=True") != std::string::npos;
  });
  EXPECT_EQ(made, 3);
}

TEST_F(BaseApplicationTest, RendersTheCurrentWindowAndFiresTheFrameEventsOnlyForTheFirst) {
  TWindowInfo& first = AddWindow();
  TWindowInfo& second = AddWindow();
  ASSERT_TRUE(app_->Setup(&app_->Options));
  app_->CurrentWindow = nullptr;
  EXPECT_FALSE(app_->RenderWindowFrame(true));

  ASSERT_TRUE(app_->SetCurrentWindow(first.Handle));
  EXPECT_TRUE(app_->RenderWindowFrame(true));
  ASSERT_TRUE(app_->SetCurrentWindow(second.Handle));
  EXPECT_TRUE(app_->RenderWindowFrame(false));

  // A frame-started listener that answers false stops the frame before anything is drawn.
  Refuser refuser;
  Ogre::Root::getSingleton().addFrameListener(&refuser);
  ASSERT_TRUE(app_->SetCurrentWindow(first.Handle));
  const size_t frames = first.RenderWindow->getStatistics().triangleCount;
  EXPECT_FALSE(app_->RenderWindowFrame(true));
  EXPECT_EQ(first.RenderWindow->getStatistics().triangleCount, frames);
  Ogre::Root::getSingleton().removeFrameListener(&refuser);
}

// Whatever a frame's steps throw, the frames go on: the later steps still run (the frame
// ends), and each different failure is logged once, readably.
TEST_F(BaseApplicationTest, AFrameThatThrowsIsLoggedOnceAndTheFramesGoOn) {
  TWindowInfo& window = AddWindow();
  ASSERT_TRUE(app_->Setup(&app_->Options));
  ASSERT_TRUE(app_->SetCurrentWindow(window.Handle));
  Thrower thrower;
  thrower.OnStart = true;
  thrower.OnQueued = true;
  Ogre::Root::getSingleton().addFrameListener(&thrower);
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_NO_THROW(EXPECT_TRUE(app_->RenderWindowFrame(true))) << frame;
  }
  Ogre::Root::getSingleton().removeFrameListener(&thrower);
  EXPECT_EQ(thrower.Started, 5);
  EXPECT_EQ(thrower.Ended, 5);
  const auto count = [this](const std::string& line) {
    return std::count(app_->LogListener.Lines.begin(), app_->LogListener.Lines.end(), line);
  };
  EXPECT_EQ(count("Frame: the frame's start failed: no start; the frames go on."), 1);
  EXPECT_EQ(count("Frame: the queued frame failed: queue \\x01 broken; the frames go on."), 1);
}

// The start-up gives the engine's stand-in material the fallback's programs.
TEST_F(BaseApplicationTest, TheStartUpInstallsTheFallbackMaterial) {
  AddWindow();
  ASSERT_TRUE(app_->Setup(&app_->Options));
  const Ogre::Pass* pass = Ogre::MaterialManager::getSingleton().getDefaultMaterial()->getTechnique(0)->getPass(0);
  ASSERT_TRUE(pass->hasFragmentProgram());
  EXPECT_EQ(pass->getFragmentProgram()->getName(), "Orbiqua/FallbackFP");
}

TEST_F(BaseApplicationTest, AStalledFrameLeavesTheSceneClockAlone) {
  AddWindow();
  ASSERT_TRUE(app_->Setup(&app_->Options));
  CGlobalTimer& timer = CGlobalTimer::getSingleton();
  const float time = timer.Time;
  timer.Last -= 1.5f;  // as if 1.5 s passed since the last update
  Ogre::FrameEvent evt;
  evt.timeSinceLastFrame = 1.5f;
  app_->UpdateFrame(evt);
  EXPECT_EQ(timer.Time, time);
  EXPECT_EQ(timer.Delta, 0.0f);
  EXPECT_FLOAT_EQ(app_->FrameTime, 0.1f);

  evt.timeSinceLastFrame = 0.02f;
  app_->UpdateFrame(evt);
  EXPECT_FLOAT_EQ(app_->FrameTime, 0.02f);
  EXPECT_GE(timer.Time, time);
}

TEST_F(BaseApplicationTest, BrightnessAndTheMaterialReloaderFollowTheFrame) {
  AddWindow();
  ASSERT_TRUE(app_->Setup(&app_->Options));
  Ogre::FrameEvent evt;
  app_->Brightness = 0.5f;
  app_->UpdateFrame(evt);
  EXPECT_TRUE(app_->Fader->IsVisible());
  app_->Brightness = 1.0f;
  app_->UpdateFrame(evt);
  EXPECT_FALSE(app_->Fader->IsVisible());

  // Switched off, the reloader looks at nothing; switched on, it builds its list.
  EXPECT_TRUE(MaterialReloader::getSingleton().WatchList.empty());
  app_->Tuning.GetValue("Debug.UpdateMaterials").Value = 1.0f;
  app_->UpdateFrame(evt);
  EXPECT_FALSE(MaterialReloader::getSingleton().WatchList.empty());
}

TEST_F(BaseApplicationTest, TheLogListenerKeepsTheNewestLines) {
  AddWindow();
  ASSERT_TRUE(app_->Setup(&app_->Options));
  for (int i = 0; i < 1500; ++i) LogMessage("line " + std::to_string(i));
  EXPECT_EQ(app_->LogListener.Lines.size(), 1001u);
  EXPECT_EQ(app_->LogListener.Lines.back(), "line 1499");
  EXPECT_EQ(app_->LogListener.Lines.front(), "line 499");
}

}  // namespace
