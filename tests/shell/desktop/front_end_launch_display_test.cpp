// The launches at the end of the application's life, on a private X server: "S" in the
// screensaver closes it and then opens the front end's settings dialog, waiting for it;
// the wallpaper's "Restart" starts a new wallpaper renderer that takes over.
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/window.h"
#include "shell/app/earth_wallpaper_application.h"
#include "shell/desktop/front_end_launcher.h"
#include "shell/desktop/wallpaper_tray.h"
#include "tests/support/isolated_test.h"
#include "support/private_xvfb.h"
#include "tests/shell/fake_power.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

namespace {

const std::string kTool = std::string(ORBIQUA_TEST_TOOLS_DIR) + "/fake_front_end";
const std::string kRenderer = std::string(ORBIQUA_BIN_DIR) + "/Orbiqua 3D Screensaver.exe";

bool WaitUntil(const std::function<bool()>& done, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class LaunchTestApplication : public CEarthWallpaperApplication {
 public:
  explicit LaunchTestApplication(const std::string& arguments) : CEarthWallpaperApplication(arguments) {
    SetPower(std::make_unique<FakePower>(&power));
  }
  std::string GetResourcePath() override { return ORBIQUA_BIN_DIR; }
  FakePowerState power;
};

class FrontEndLaunchDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CloseDisplayConnection();
    ASSERT_TRUE(xvfb_.Start(1280, 720, 1)) << "could not start a private Xvfb";
    ASSERT_FALSE(folder_.Path().empty());
    scratch_ = folder_.Path();
    for (const char* sub : {"state", "config", "run", "frontend"}) fs::create_directories(scratch_ / sub);
    fs::permissions(scratch_ / "run", fs::perms::owner_all);
    setenv("XDG_STATE_HOME", (scratch_ / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch_ / "run").c_str(), 1);
    record_ = scratch_ / "argv.txt";
    setenv("ORBIQUA_FAKE_RECORD", record_.c_str(), 1);
    ResetMessageQueue();
  }
  void TearDown() override {
    ResetMessageQueue();
    CloseDisplayConnection();
    xvfb_.Stop();
    unsetenv("ORBIQUA_FAKE_RECORD");
    unsetenv("ORBIQUA_FAKE_SLEEP_MS");
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
  std::string Log() { return platform::ReadWholeFile(scratch_ / "state" / "tolvane" / "Orbiqua.log"); }

  // Runs the body in a process of its own (the engine's objects exist once per process).
  template <typename Body>
  void Isolated(Body body) {
    test_support::RunIsolated(body);
  }

  PrivateXvfb xvfb_;
  test_support::ScratchFolder folder_{"orbiqua-launchx"};
  fs::path scratch_;
  fs::path record_;
};

TEST_F(FrontEndLaunchDisplayTest, SettingsKeyClosesTheScreensaverThenOpensTheSettingsAndWaitsForThem) {
  Isolated([&] {
    const fs::path frontEnd = scratch_ / "frontend" / "Orbiqua 3D Screensaver.scr";
    fs::create_symlink(kTool, frontEnd);
    setenv("ORBIQUA_FAKE_SLEEP_MS", "1000", 1);
    TLaunchPlaces places;
    places.FrontEndFolder = (scratch_ / "frontend").string();
    SetLaunchPlaces(places);

    LaunchTestApplication app("");
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const WindowHandle main = app.MainWindow();
    // "S" as the user presses it, again until the screensaver has drawn a frame and takes keys.
    std::atomic<bool> ended{false};
    std::thread user([&] {
      while (!ended.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        PostMessage(main, WM_KEYDOWN, 0x53, 0);
      }
    });
    const int code = app.RunAndLaunch();
    const bool frontEndEnded = fs::exists(record_.string() + ".ended");
    ended = true;
    user.join();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(IsWindow(main)) << "the screensaver closed first";
    EXPECT_TRUE(frontEndEnded) << "the renderer waits for the settings dialog to end";
    EXPECT_EQ(platform::ReadWholeFile(record_), frontEnd.string() + "\n") << "started without a switch";
    const std::string log = Log();
    const auto cleanup = log.find("FinalCleanup");
    const auto opening = log.find("Opening settings window: " + frontEnd.string() + " ... ");
    const auto succeeded = log.find("succeeded", opening);
    ASSERT_NE(cleanup, std::string::npos) << log;
    ASSERT_NE(opening, std::string::npos) << log;
    EXPECT_LT(cleanup, opening) << "the settings open once the windows are gone";
    EXPECT_NE(succeeded, std::string::npos) << log;
    SetLaunchPlaces(TLaunchPlaces());
  });
}

TEST_F(FrontEndLaunchDisplayTest, RestartHandsTheWallpaperToANewRenderer) {
  Isolated([&] {
    // The new renderer is the real program; it replaces this one in the same places.
    TLaunchPlaces places;
    places.ProgramPath = kRenderer;
    SetLaunchPlaces(places);
    LaunchTestApplication app("/w");
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const WindowHandle main = app.MainWindow();
    // The tray's "Restart" arrives as the menu's command.
    app.WindowProc(main, WM_COMMAND, kTrayCommandRestart, 0);
    EXPECT_FALSE(app.IsActive());
    const std::string log = Log();  // the new renderer waits for this one before it logs
    EXPECT_NE(log.find("Restarting \"" + kRenderer + "\" /w ... "), std::string::npos) << log;
    EXPECT_NE(log.find("succeeded"), std::string::npos) << log;
    const int code = app.RunAndLaunch();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(IsWindow(main));

    // The new wallpaper comes up once this one has let go, with its own window: the
    // renderer this process started (others may run on the machine, and are left alone).
    std::vector<ProcessInfo> renderers;
    ASSERT_TRUE(WaitUntil([&] {
      renderers = FindProcessesByName("Orbiqua 3D Screensaver.exe");
      renderers.erase(std::remove_if(renderers.begin(), renderers.end(),
                                     [](const ProcessInfo& p) { return p.parent != CurrentProcessId(); }),
                      renderers.end());
      return !renderers.empty();
    })) << "no renderer started by this process";
    const ProcessId pid = renderers.front().pid;
    std::string cmdline = platform::ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    EXPECT_EQ(cmdline, kRenderer + " /w ");
    EXPECT_TRUE(WaitUntil([&] { return FindWindow(kRendererWindowClass) != 0; })) << "no new wallpaper window";
    // Closed the way a window manager asks; it ends normally.
    const WindowHandle next = FindWindow(kRendererWindowClass);
    ASSERT_NE(next, 0u);
    PostMessage(next, WM_CLOSE, 0, 0);
    int status = -1;
    const bool exited = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!exited) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    SetLaunchPlaces(TLaunchPlaces());
  });
}

}  // namespace
