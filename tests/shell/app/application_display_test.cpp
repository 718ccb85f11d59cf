// The application on X displays: one window per monitor in screensaver mode, black
// windows where the settings say so, the wallpaper's desktop window, and closing the
// loop, in this process and with the real renderer program (by a message, by the
// session's end, by a display that goes away).
#include "platform/autostart.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "shell/app/earth_wallpaper_application.h"
#include "shell/desktop/wallpaper_tray.h"
#include "shell/instance/instance_startup.h"
#include "shell/instance/resource_path.h"
#include "services/log/program_log.h"
#include "tests/support/isolated_test.h"
#include "support/private_xvfb.h"
#include "tests/shell/fake_power.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/shell/x_window_tree.h"
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace platform;

namespace {

struct MonitorChoice {
  int curMonitor = 0;
  int multiMonitor = 1;
  int blackScreens = 1;
};

// The application with chosen monitor settings and a fake machine power.
class TestApplication : public CEarthWallpaperApplication {
 public:
  TestApplication(const std::string& arguments, MonitorChoice choice)
      : CEarthWallpaperApplication(arguments), choice_(choice) {
    SetPower(std::make_unique<FakePower>(&power));
  }
  HRESULT LoadSettings() override {
    CEarthWallpaperApplication::LoadSettings();
    m_Settings.GetValue("CurMonitor") = Node::Value::FromInt(choice_.curMonitor);
    m_Settings.GetValue("EnableMultiMonitorMode") = Node::Value::FromInt(choice_.multiMonitor);
    m_Settings.GetValue("ShowBlackScreens") = Node::Value::FromInt(choice_.blackScreens);
    return S_OK;
  }
  // The archives are where the programs are built.
  std::string GetResourcePath() override { return ORBIQUA_BIN_DIR; }
  FakePowerState power;

 private:
  MonitorChoice choice_;
};

// Every window of the renderer's class on the display, through a connection of its own.
std::vector<Window> RendererWindows() { return x_test_windows::WindowsOfClass(kRendererWindowClass); }

// The names of the atoms in a window's atom-list property.
std::vector<std::string> AtomList(Window window, const char* property) {
  std::vector<std::string> names;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return names;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, XInternAtom(d, property, False), 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(d, atoms[i]);
      if (name != nullptr) {
        names.emplace_back(name);
        XFree(name);
      }
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(d);
  return names;
}

using x_test_windows::IconPictures;
using x_test_windows::TIconPicture;

bool Has(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& s : list) {
    if (s == item) return true;
  }
  return false;
}

// How many of a 5 x 5 grid of sample points inside the rectangle show black on screen.
int BlackSamples(const Rect& r) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return -1;
  XSync(d, False);
  int black = 0;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const int x = r.left + (r.Width() * (2 * i + 1)) / 10;
      const int y = r.top + (r.Height() * (2 * j + 1)) / 10;
      XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
      if (image == nullptr) continue;
      if ((XGetPixel(image, 0, 0) & 0xFFFFFF) == 0) ++black;
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return black;
}

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() / ("orbiqua-app-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(scratch_ / "state");
    fs::create_directories(scratch_ / "config");
    fs::create_directories(scratch_ / "run");
    fs::permissions(scratch_ / "run", fs::perms::owner_all);
    setenv("XDG_STATE_HOME", (scratch_ / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch_ / "run").c_str(), 1);
    ResetMessageQueue();
  }
  void TearDown() override {
    ResetMessageQueue();
    while (ShowCursor(true) < 0) {
    }
    while (ShowCursor(false) >= 0) {
    }
    ShowCursor(true);
    CloseDisplayConnection();
    DestroyProgramLog();
    xvfb_.Stop();
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  void UseThreeMonitors() {
    CloseDisplayConnection();
    ASSERT_TRUE(xvfb_.Start(3840, 1080, 3)) << "could not start a private Xvfb";
  }

  std::string Log() { return platform::ReadWholeFile(scratch_ / "state" / "tolvane" / "Orbiqua.log"); }

  // Runs the test's body in a process of its own (the engine's objects exist once per
  // process) and expects it to pass there.
  template <typename Body>
  void Isolated(Body body) {
    test_support::RunIsolated([&] {
      body();
      TearDown();
    });
  }

  fs::path scratch_;
  PrivateXvfb xvfb_;
};

TEST_F(ApplicationTest, ScreensaverOpensAWindowOnEveryMonitorThatAllShowTheScene) {
  Isolated([&] {
    UseThreeMonitors();
    TestApplication app("", {0, 1, 1});
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(app.MonitorCount(), 3u);
    EXPECT_EQ(app.FrameRateCap(), 25.0f) << "Xvfb reports 0 Hz";
    for (unsigned i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const TMonitorInfo& record = app.Monitor(i);
      ASSERT_NE(record.Window, 0u);
      Rect r;
      ASSERT_TRUE(GetWindowRect(record.Window, r));
      EXPECT_EQ(r, (Rect{1280 * static_cast<int>(i), 0, 1280 * static_cast<int>(i + 1), 1080}));
      EXPECT_EQ(GetWindowClassName(record.Window), kRendererWindowClass);
      EXPECT_EQ(Has(AtomList(record.Window, "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"), i != 0)
          << "only the other monitors' windows are top-most";
    }
    EXPECT_EQ(app.MainWindow(), app.Monitor(0).Window);
    EXPECT_EQ(RendererWindows().size(), 3u);
    // Every window shows the scene: each has its record at the scene root, in monitor order.
    ASSERT_EQ(app.Earth().Windows.size(), 3u);
    unsigned i = 0;
    for (const TWindowInfo& info : app.Earth().Windows) {
      EXPECT_EQ(info.Handle, app.Monitor(i).Window);
      EXPECT_EQ(info.Width, 1280u);
      EXPECT_EQ(info.Height, 1080u);
      EXPECT_TRUE(info.FullScreen);
      ++i;
    }
    EXPECT_TRUE(app.IsSceneStarted());
    EXPECT_TRUE(app.IsActive());
    EXPECT_TRUE(app.IsReady());
    EXPECT_EQ(ShowCursor(true), 0) << "the pointer was hidden once";
    ShowCursor(false);
    const std::string log = Log();
    EXPECT_NE(log.find("Monitor 2 found. l: 2560 r: 3840 t: 0 b: 1080 0 Hz"), std::string::npos) << log;
    EXPECT_NE(log.find("Creating primary window: [l: 0, r: 1280, t: 0, b: 1080]"), std::string::npos) << log;
    EXPECT_NE(log.find("Creating secondary window: [l: 1280, r: 2560, t: 0, b: 1080]"), std::string::npos) << log;
  });
}

TEST_F(ApplicationTest, WithoutMultiMonitorModeTheOtherWindowsStayBlack) {
  Isolated([&] {
    UseThreeMonitors();
    // A white window of another program lies under everything first.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XSetWindowAttributes white{};
    white.background_pixel = WhitePixel(other, DefaultScreen(other));
    white.override_redirect = True;
    const Window under = XCreateWindow(other, DefaultRootWindow(other), 0, 0, 3840, 1080, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWBackPixel | CWOverrideRedirect, &white);
    XMapWindow(other, under);
    XSync(other, False);
    const Rect second{1280, 0, 2560, 1080};
    ASSERT_EQ(BlackSamples(second), 0) << "the white window should show";
    TestApplication app("", {1, 0, 1});
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(RendererWindows().size(), 3u);
    // The main window is on the chosen monitor; only it shows the scene.
    EXPECT_EQ(app.MainWindow(), app.Monitor(1).Window);
    ASSERT_EQ(app.Earth().Windows.size(), 1u);
    EXPECT_EQ(app.Earth().Windows.front().Handle, app.Monitor(1).Window);
    // Frames render the main window only; the others keep their black background.
    for (int f = 0; f < 3; ++f) app.FrameMove();
    for (unsigned i = 0; i < 3; i += 2) {
      Rect r;
      ASSERT_TRUE(GetWindowRect(app.Monitor(i).Window, r));
      EXPECT_EQ(BlackSamples(r), 25) << "monitor " << i;
    }
    XCloseDisplay(other);
  });
}

TEST_F(ApplicationTest, WithoutBlackScreensOnlyTheChosenMonitorGetsAWindow) {
  Isolated([&] {
    UseThreeMonitors();
    TestApplication app("", {2, 0, 0});
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_EQ(app.Monitor(0).Window, 0u);
    EXPECT_EQ(app.Monitor(1).Window, 0u);
    ASSERT_NE(app.Monitor(2).Window, 0u);
    EXPECT_EQ(RendererWindows().size(), 1u);
    Rect r;
    ASSERT_TRUE(GetWindowRect(app.MainWindow(), r));
    EXPECT_EQ(r, (Rect{2560, 0, 3840, 1080}));
  });
}

TEST_F(ApplicationTest, AChosenMonitorBeyondTheLastBecomesTheFirst) {
  Isolated([&] {
    UseThreeMonitors();
    TestApplication app("", {5, 0, 0});
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_EQ(app.MainWindow(), app.Monitor(0).Window);
  });
}

TEST_F(ApplicationTest, TheWallpaperIsOneDesktopWindowBehindEverything) {
  Isolated([&] {
    UseThreeMonitors();
    TestApplication app("/w", {1, 1, 1});
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::vector<Window> windows = RendererWindows();
    ASSERT_EQ(windows.size(), 1u) << "the other monitors get no window in wallpaper mode";
    EXPECT_EQ(windows[0], app.MainWindow());
    Rect r;
    ASSERT_TRUE(GetWindowRect(app.MainWindow(), r));
    EXPECT_EQ(r, (Rect{1280, 0, 2560, 1080}));
    EXPECT_TRUE(Has(AtomList(app.MainWindow(), "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DESKTOP"));
    const std::vector<std::string> states = AtomList(app.MainWindow(), "_NET_WM_STATE");
    EXPECT_TRUE(Has(states, "_NET_WM_STATE_BELOW"));
    EXPECT_TRUE(Has(states, "_NET_WM_STATE_STICKY"));
    EXPECT_TRUE(Has(states, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(Has(states, "_NET_WM_STATE_SKIP_PAGER"));
    ASSERT_EQ(app.Earth().Windows.size(), 1u);
    EXPECT_FALSE(app.Earth().Windows.front().FullScreen);
    EXPECT_EQ(ShowCursor(true), 1) << "the wallpaper leaves the pointer alone";
    ShowCursor(false);
    EXPECT_FALSE(app.power.screensaverFlag);
  });
}

// Every window of the renderer carries the program's icon, the globe drawn for the
// packaging, at each size it was drawn in: the screensaver's window on every monitor and the
// wallpaper's desktop window.
void ExpectProgramIcon(const std::vector<Window>& windows) {
  const std::vector<std::string> files = ProgramIconFiles(ORBIQUA_BIN_DIR);
  ASSERT_EQ(files.size(), 2u) << "the build draws the icon into packaging/icons";
  const platform::Icon icon = LoadIconFiles(files);
  ASSERT_EQ(icon.size(), 2u);
  EXPECT_EQ(icon[0].width, 48);
  EXPECT_EQ(icon[1].width, 128);
  for (const Window window : windows) {
    SCOPED_TRACE(window);
    const std::vector<TIconPicture> pictures = IconPictures(window);
    ASSERT_EQ(pictures.size(), icon.size());
    for (size_t i = 0; i < icon.size(); ++i) {
      EXPECT_EQ(pictures[i].width, static_cast<unsigned long>(icon[i].width));
      EXPECT_EQ(pictures[i].height, static_cast<unsigned long>(icon[i].height));
      EXPECT_TRUE(std::equal(pictures[i].argb.begin(), pictures[i].argb.end(), icon[i].argb.begin(),
                             icon[i].argb.end()))
          << "picture " << i << " is not the packaged icon";
    }
    // A globe on a clear background: opaque in the middle, clear in the corner.
    const TIconPicture& large = pictures.back();
    EXPECT_EQ(large.argb[large.width * (large.height / 2) + large.width / 2] >> 24, 0xFFu);
    EXPECT_EQ(large.argb[0] >> 24, 0u);
  }
}

TEST_F(ApplicationTest, EveryScreensaverWindowCarriesTheProgramIcon) {
  Isolated([&] {
    UseThreeMonitors();
    TestApplication app("", {0, 1, 1});
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::vector<Window> windows = RendererWindows();
    ASSERT_EQ(windows.size(), 3u);
    ExpectProgramIcon(windows);
  });
}

TEST_F(ApplicationTest, TheWallpaperWindowCarriesTheProgramIcon) {
  Isolated([&] {
    UseThreeMonitors();
    TestApplication app("/w", {0, 1, 1});
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::vector<Window> windows = RendererWindows();
    ASSERT_EQ(windows.size(), 1u);
    ExpectProgramIcon(windows);
  });
}

TEST_F(ApplicationTest, ACloseFromAnotherThreadEndsTheLoopWithExitCodeZero) {
  Isolated([&] {
    TestApplication app("", {0, 1, 1});
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_TRUE(app.power.screensaverFlag);
    const WindowHandle main = app.MainWindow();
    std::thread closer([main] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      PostMessage(main, WM_CLOSE, 0, 0);
    });
    const auto start = std::chrono::steady_clock::now();
    const int code = app.Run();
    closer.join();
    EXPECT_EQ(code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(app.IsActive());
    EXPECT_FALSE(app.IsReady());
    EXPECT_FALSE(app.power.screensaverFlag) << "the running flag is cleared at close";
    const std::string log = Log();
    const auto deleting = log.find("Deleting resources...");
    const auto completed = log.find("Deleting resources completed");
    const auto cleanup = log.find("FinalCleanup");
    ASSERT_NE(deleting, std::string::npos) << log;
    ASSERT_NE(completed, std::string::npos) << log;
    ASSERT_NE(cleanup, std::string::npos) << log;
    EXPECT_LT(deleting, completed);
    EXPECT_LT(completed, cleanup);
  });
}

// The real program, started as the screensaver front end starts it, closed by a message
// from another process.
class RendererProgramTest : public ApplicationTest {
 protected:
  pid_t Start(const std::vector<std::string>& args) {
    const std::string program = std::string(ORBIQUA_BIN_DIR) + "/Orbiqua 3D Screensaver.exe";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  // The exit code, or -1 when the process did not end within the time.
  static int WaitForExit(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  // True once the program's log holds `part` (within the time).
  bool WaitForLog(const std::string& part, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (Log().find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Log().find(part) != std::string::npos;
  }

  static std::vector<Window> WaitForWindows(size_t count, int seconds) {
    std::vector<Window> windows;
    for (int i = 0; i < seconds * 20 && windows.size() < count; ++i) {
      windows = RendererWindows();
      if (windows.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return windows;
  }
};

TEST_F(RendererProgramTest, ScreensaverCoversEveryMonitorAndEndsWithZeroOnClose) {
  UseThreeMonitors();
  const pid_t pid = Start({});
  ASSERT_GT(pid, 0);
  const std::vector<Window> windows = WaitForWindows(3, 60);
  ASSERT_EQ(windows.size(), 3u);
  std::vector<Rect> rects;
  Window main = None;
  for (Window w : windows) {
    Rect r;
    ASSERT_TRUE(GetWindowRect(w, r));
    rects.push_back(r);
    if (r.left == 0) main = w;
  }
  for (int m = 0; m < 3; ++m) {
    bool covered = false;
    for (const Rect& r : rects) covered = covered || r == Rect{1280 * m, 0, 1280 * (m + 1), 1080};
    EXPECT_TRUE(covered) << "monitor " << m;
  }
  ASSERT_NE(main, None);
  ASSERT_TRUE(PostMessage(main, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForExit(pid, 60), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("FinalCleanup"), std::string::npos) << log;
  EXPECT_TRUE(RendererWindows().empty());
}

TEST_F(RendererProgramTest, WallpaperClosesLikeAWindowManagerAsksIt) {
  const pid_t pid = Start({"/w"});
  ASSERT_GT(pid, 0);
  const std::vector<Window> windows = WaitForWindows(1, 60);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(Has(AtomList(windows[0], "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DESKTOP"));
  const std::string tool = std::string(ORBIQUA_TEST_TOOLS_DIR) + "/orbiqua_send_message";
  ASSERT_TRUE(PrivateXvfb::Run({tool, kRendererWindowClass, "delete"}));
  EXPECT_EQ(WaitForExit(pid, 60), 0);
}

// The session ends the wallpaper (SIGTERM at logout, SIGHUP with its terminal) right
// after the tray's start-at-logon item was ticked: the wallpaper closes in order and the
// choice is kept. The log opens with the build's identifier.
TEST_F(RendererProgramTest, TheSessionsEndRightAfterTheStartAtLogonChoiceKeepsIt) {
  const std::string program = std::string(ORBIQUA_BIN_DIR) + "/Orbiqua 3D Screensaver.exe";
  const std::string tool = std::string(ORBIQUA_TEST_TOOLS_DIR) + "/orbiqua_send_message";
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    std::error_code ec;
    fs::remove(AutostartEntryPath(kAutostartValueName), ec);
    const pid_t pid = Start({"/w"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitForWindows(1, 60).size(), 1u);
    // The menu's command as its thread posts it; the server has it when the tool ends.
    ASSERT_TRUE(PrivateXvfb::Run({tool, kRendererWindowClass, std::to_string(WM_COMMAND),
                                  std::to_string(kTrayCommandAutostart)}));
    kill(pid, signal);
    EXPECT_EQ(WaitForExit(pid, 60), 0);
    std::vector<std::string> command;
    ASSERT_TRUE(ReadAutostartValue(kAutostartValueName, command)) << "the choice was lost";
    ASSERT_EQ(command.size(), 2u);
    EXPECT_TRUE(fs::equivalent(command[0], program, ec)) << command[0];
    EXPECT_EQ(command[1], "/w");
    const std::string log = Log();
    EXPECT_NE(log.find(signal == SIGTERM ? "Closing on SIGTERM" : "Closing on SIGHUP"), std::string::npos) << log;
    EXPECT_NE(log.find("FinalCleanup"), std::string::npos) << log;
    EXPECT_NE(log.find(": Build Hash: " + BuildHashText() + "\n"), std::string::npos) << log;
  }
}

// The X server goes away under a running wallpaper: the renderer logs it and ends.
TEST_F(RendererProgramTest, ALostDisplayIsLoggedBeforeTheProgramEnds) {
  CloseDisplayConnection();
  ASSERT_TRUE(xvfb_.Start(1280, 1024, 1)) << "could not start a private Xvfb";
  const pid_t pid = Start({"/w"});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(WaitForWindows(1, 60).size(), 1u);
  // The engine opens a connection of its own for drawing after the window is there: the
  // server goes once that one is up too (before, the engine could not open the display at
  // all, which is another fault than losing it).
  ASSERT_TRUE(WaitForLog("GL_VERSION = ", 60)) << Log();
  xvfb_.Stop();
  EXPECT_EQ(WaitForExit(pid, 60), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("Lost the connection to the X server"), std::string::npos) << log;
}

}  // namespace
