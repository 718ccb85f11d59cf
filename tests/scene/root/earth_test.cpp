// The scene root before the engine runs: choosing the window to draw, the queued
// camera input, the start-up fade-in and the base's bookkeeping.
#include "scene/root/earth.h"
#include "services/log/program_log.h"

#include <OISKeyboard.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

TWindowInfo Window(platform::WindowHandle handle, std::uint32_t width, std::uint32_t height, float scale) {
  TWindowInfo info;
  info.Handle = handle;
  info.Width = width;
  info.Height = height;
  info.ContentScale = scale;
  return info;
}

TEST(EarthTest, StartsEmptyWithEnglishAndAFadeToCome) {
  CEarth earth;
  EXPECT_TRUE(earth.Windows.empty());
  EXPECT_EQ(earth.CurrentWindow, nullptr);
  EXPECT_EQ(earth.Language, "en");
  EXPECT_EQ(earth.Brightness, 0.0f);
  EXPECT_TRUE(earth.FadingIn);
  EXPECT_EQ(earth.SoundManager, nullptr);
  EXPECT_EQ(earth.QueuedInputCount(), 0u);
  EXPECT_EQ(earth.Context().earth, &earth);
  EXPECT_FALSE(earth.IsChanging());
  EXPECT_FALSE(earth.IsActive());
}

class SetCurrentWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orbiqua-earth-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    setenv("XDG_STATE_HOME", dir_.c_str(), 1);
    logPath_ = CreateProgramLog();
  }
  void TearDown() override {
    DestroyProgramLog();
    fs::remove_all(dir_);
  }
  std::string Log() {
    DestroyProgramLog();
    std::ifstream in(logPath_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
  std::string logPath_;
};

TEST_F(SetCurrentWindowTest, SelectsAKnownWindowAndTakesItsScale) {
  CEarth earth;
  earth.Windows.push_back(Window(0x100, 1280, 1024, 1.0f));
  earth.Windows.push_back(Window(0x200, 1920, 1080, 1.5f));
  ASSERT_TRUE(earth.SetCurrentWindow(0x200));
  ASSERT_NE(earth.CurrentWindow, nullptr);
  EXPECT_EQ(earth.CurrentWindow->Handle, 0x200u);
  EXPECT_EQ(GlobalUIScale, 1.5f);
  EXPECT_EQ(earth.Context().windowScale, 1.5f);
  ASSERT_TRUE(earth.SetCurrentWindow(0x100));
  EXPECT_EQ(GlobalUIScale, 1.0f);
  EXPECT_EQ(earth.Context().windowScale, 1.0f);
  // A window added later leaves the selection in place.
  TWindowInfo* selected = earth.CurrentWindow;
  earth.Windows.push_back(Window(0x300, 800, 600, 1.0f));
  EXPECT_EQ(earth.CurrentWindow, selected);
  EXPECT_EQ(earth.CurrentWindow->Handle, 0x100u);
}

TEST_F(SetCurrentWindowTest, AnUnknownWindowSelectsNoneAndIsLogged) {
  CEarth earth;
  earth.Windows.push_back(Window(0x100, 1280, 1024, 1.0f));
  ASSERT_TRUE(earth.SetCurrentWindow(0x100));
  EXPECT_FALSE(earth.SetCurrentWindow(0x2AB));
  EXPECT_EQ(earth.CurrentWindow, nullptr);
  EXPECT_FALSE(earth.RenderWindowFrame(true)) << "nothing to draw without a current window";
  // The next known window works again.
  EXPECT_TRUE(earth.SetCurrentWindow(0x100));
  const std::string log = Log();
  EXPECT_NE(log.find("CEarth::SetCurrentWindow("), std::string::npos) << log;
  EXPECT_NE(log.find(": No window found. (2AB)"), std::string::npos) << log;
}

TEST(EarthTest, WithoutTheEngineAFrameDrawsNothing) {
  CEarth earth;
  earth.Windows.push_back(Window(0x100, 1280, 1024, 1.0f));
  ASSERT_TRUE(earth.SetCurrentWindow(0x100));
  EXPECT_FALSE(earth.RenderWindowFrame(true));
  EXPECT_FALSE(earth.RenderWindowFrame(false));
  Ogre::FrameEvent evt{};
  EXPECT_TRUE(earth.frameRenderingQueued(evt)) << "a window without a render window is not closed";
  earth.Windows.clear();
  EXPECT_FALSE(earth.frameRenderingQueued(evt)) << "no windows: the frame loop ends";
}

TEST(EarthTest, InputIsReplayedPerWindowInQueueOrder) {
  CEarth earth;
  TPanCommand pan;
  pan.WindowIndex = 1;
  earth.QueuePan(pan);
  pan.WindowIndex = -1;
  earth.QueuePan(pan);
  TRotateCommand rotate;
  rotate.WindowIndex = 1;
  earth.QueueRotate(rotate);
  rotate.WindowIndex = 0;
  earth.QueueRotate(rotate);
  ASSERT_EQ(earth.QueuedInputCount(), 4u);
  earth.ApplyInputCommands(1);
  EXPECT_EQ(earth.QueuedInputCount(), 2u);
  earth.ApplyInputCommands(1);
  EXPECT_EQ(earth.QueuedInputCount(), 2u);
  earth.ApplyInputCommands(-1);
  EXPECT_EQ(earth.QueuedInputCount(), 1u);
  earth.ApplyInputCommands(0);
  EXPECT_EQ(earth.QueuedInputCount(), 0u);
  earth.ApplyInputCommands(0);  // empty queues do nothing
}

TEST(EarthTest, TheFadeInRisesOverFiveSecondsThenEnds) {
  const struct {
    float t;
    float brightness;
    bool fading;
  } steps[] = {{0.0f, 0.0f, true}, {2.5f, 0.5f, true}, {4.99f, 0.998f, true}, {5.0f, 1.0f, false}};
  CEarth earth;
  earth.FadeInStart = 10.0f;
  for (const auto& s : steps) {
    earth.Time = 10.0f + s.t;
    EXPECT_TRUE(earth.UpdateScene());
    EXPECT_NEAR(earth.Brightness, s.brightness, 1e-3f) << "t = " << s.t;
    EXPECT_EQ(earth.FadingIn, s.fading) << "t = " << s.t;
  }
  // After the fade the scene root leaves the brightness to the camera.
  earth.Brightness = 0.7f;
  earth.Time = 30.0f;
  earth.UpdateScene();
  EXPECT_EQ(earth.Brightness, 0.7f);
}

TEST(EarthTest, KeyReleaseMarksTheSceneChangedUntilTheNextUpdate) {
  CEarth earth;
  earth.FadingIn = false;
  const OIS::KeyEvent key(nullptr, OIS::KC_A, 'a');
  earth.keyReleased(key);
  EXPECT_TRUE(earth.IsChanging());
  earth.UpdateScene();
  EXPECT_FALSE(earth.IsChanging());
}

TEST(EarthTest, MusicCallsWithoutSoundDoNothing) {
  CEarth earth;
  earth.PlayMusic(true);
  earth.PlayMusic(false);
  earth.PauseSound();
  earth.ResumeSound();
  EXPECT_FALSE(earth.IsSoundEnabled());
  earth.SetVolume(50);
  EXPECT_EQ(earth.GetVolume(), 0) << "no sound manager keeps no volume";
}

class CountingCallback : public CFrameCallback {
 public:
  explicit CountingCallback(std::vector<std::pair<CountingCallback*, void*>>* calls) : calls_(calls) {}
  void OnFrame(void* argument) override { calls_->emplace_back(this, argument); }

 private:
  std::vector<std::pair<CountingCallback*, void*>>* calls_;
};

TEST(BaseApplicationTest, FrameCallbacksRunInOrderAndGoByCallback) {
  std::vector<std::pair<CountingCallback*, void*>> calls;
  CountingCallback a(&calls), b(&calls);
  int x = 0, y = 0, z = 0;
  CEarth earth;
  earth.AddFrameCallback(&x, &a);
  earth.AddFrameCallback(&y, &b);
  earth.AddFrameCallback(&z, &a);
  Ogre::FrameEvent evt{};
  EXPECT_TRUE(earth.RunFrameCallbacks(evt));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], std::make_pair(&a, static_cast<void*>(&x)));
  EXPECT_EQ(calls[1], std::make_pair(&b, static_cast<void*>(&y)));
  EXPECT_EQ(calls[2], std::make_pair(&a, static_cast<void*>(&z)));
  earth.RemoveFrameCallback(&a);
  calls.clear();
  earth.RunFrameCallbacks(evt);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, &b);
}

TEST(BaseApplicationTest, ResourcePathEndsInASeparator) {
  // Setup starts the engine; the engine start-up display tests cover it.
  CEarth earth;
  earth.SetResourcePath("/opt/orbiqua");
  EXPECT_EQ(earth.ResourcePath, "/opt/orbiqua/");
  // Without an engine, windows get no render window and no viewport.
  earth.Windows.push_back(Window(0x100, 640, 480, 1.0f));
  earth.CreateRenderWindows();
  earth.CreateCamera();
  EXPECT_EQ(earth.Windows.front().RenderWindow, nullptr);
  EXPECT_EQ(earth.Windows.front().Viewport, nullptr);
}

TEST(BaseApplicationTest, ALongFrameRefreshesTheTime) {
  CEarth earth;
  earth.Time = 20.0f;
  earth.FadeInStart = 25.0f;
  Ogre::FrameEvent evt{};
  evt.timeSinceLastFrame = 1.5f;
  earth.UpdateFrame(evt);
  EXPECT_EQ(earth.FrameTime, 0.1f);
  EXPECT_EQ(earth.FadeInStart, 10.0f) << "a fade that lies ahead of a reset clock counts as done";
}

}  // namespace
