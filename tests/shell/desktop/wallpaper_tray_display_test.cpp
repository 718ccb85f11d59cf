// The wallpaper's tray icon, menu and desktop watch on a private X server: the test is
// the tray host (it owns _NET_SYSTEM_TRAY_S0 and embeds what asks to dock), clicks with
// XTest, and sets the desktop background property from a connection of its own.
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/popup_menu.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "shell/desktop/front_end_launcher.h"
#include "shell/desktop/language_table.h"
#include "shell/desktop/wallpaper_tray.h"
#include "support/private_xvfb.h"
#include "tests/shell/wallpaper_test_application.h"
#include "tests/support/scratch_environment.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace platform;

namespace {

constexpr char kTestClass[] = "Orbiqua Tray Test";

// A tray host: owns the tray selection, announces itself, and embeds the icons that ask
// to dock at (x, y) of its window.
class TestTrayHost {
 public:
  TestTrayHost() : display_(XOpenDisplay(nullptr)) {}
  ~TestTrayHost() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool Start() {
    if (display_ == nullptr) return false;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(display_, 0);
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 500, 500, 200, 40, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(display_, window_);
    const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(display_, selection, window_, CurrentTime);
    if (XGetSelectionOwner(display_, selection) != window_) return false;
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = DefaultRootWindow(display_);
    manager.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(display_, DefaultRootWindow(display_), False, StructureNotifyMask, &manager);
    XSync(display_, False);
    return true;
  }
  // The host goes away: its window (and the selection with it).
  void Stop() {
    if (window_ != 0) XDestroyWindow(display_, window_);
    window_ = 0;
    XSync(display_, False);
  }

  // The next dock request's icon window; 0 when none came.
  Window TakeDockRequest() {
    const Atom opcode = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0) {
        return static_cast<Window>(e.xclient.data.l[2]);
      }
    }
    return 0;
  }
  // Embeds the icon at (4, 4) of the host's window, 32 pixels square.
  void Embed(Window icon) {
    XReparentWindow(display_, icon, window_, 4, 4);
    XResizeWindow(display_, icon, 32, 32);
    XMapRaised(display_, icon);
    XSync(display_, False);
  }
  // Where the embedded icon's middle is on the screen.
  static int IconX() { return 500 + 4 + 16; }
  static int IconY() { return 500 + 4 + 16; }

  Display* display() { return display_; }

 private:
  Display* display_;
  Window window_ = 0;
};

class WallpaperTrayDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<test_support::ScratchEnvironment>("orbiqua-tray-display");
    ASSERT_FALSE(env_->Path().empty());
    scratch_ = env_->Path();
    env_->Folder("frontend");
    env_->Set("XDG_CONFIG_HOME", env_->Folder("config"));
    env_->Set("XDG_STATE_HOME", env_->Folder("state"));
    env_->Set("XDG_RUNTIME_DIR", env_->Folder("run"));
    CLocalization::Reset();
    CloseDisplayConnection();
    ASSERT_TRUE(xvfb_.Start(1024, 768, 1)) << "could not start a private Xvfb";
    ResetMessageQueue();
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    CancelPopupMenus();
    app_.reset();
    if (window_ != 0) DestroyWindow(window_);
    host_.reset();
    if (other_ != nullptr) XCloseDisplay(other_);
    SetLaunchPlaces(TLaunchPlaces());
    ResetMessageQueue();
    CloseDisplayConnection();
    xvfb_.Stop();
    env_.reset();
  }

  // The wallpaper application with its main window and its tray set up.
  void Open() {
    app_ = std::make_unique<WallpaperTestApplication>("/w");
    ASSERT_TRUE(RegisterWindowClass({kTestClass, ApplicationWindowProcedure, true, {}}));
    window_ = CreateWindow(0, kTestClass, "tray test", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, 0);
    ASSERT_NE(window_, 0u);
    app_->AttachTo(window_);
  }

  void StartHost() {
    host_ = std::make_unique<TestTrayHost>();
    ASSERT_TRUE(host_->Start());
  }

  // Waits (dispatching the application's messages) for the icon's dock request and embeds it.
  Window DockIcon() {
    Window icon = 0;
    EXPECT_TRUE(PumpUntil([&] { return (icon = host_->TakeDockRequest()) != 0; }));
    if (icon != 0) host_->Embed(icon);
    return icon;
  }

  // Dispatches messages until the condition holds (true) or 20 s passed (false).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      Message m;
      while (PeekMessage(m, true)) DispatchMessage(m);
      if (done()) return true;
      WaitMessage(20);
    }
    return false;
  }
  void Pump(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }

  void Click(int x, int y, unsigned button) {
    XTestFakeMotionEvent(other_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(other_, button, True, CurrentTime);
    XTestFakeButtonEvent(other_, button, False, CurrentTime);
    XSync(other_, False);
  }

  // The menu's window when one is shown: its rectangle on the screen.
  bool FindMenu(XWindowAttributes& out) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (!XQueryTree(other_, DefaultRootWindow(other_), &root, &parent, &children, &count)) return false;
    for (unsigned i = 0; i < count && !found; ++i) {
      XClassHint hint{};
      if (!XGetClassHint(other_, children[i], &hint)) continue;
      const bool menu = hint.res_class != nullptr && std::string(hint.res_class) == kPopupMenuClass;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
      if (menu && XGetWindowAttributes(other_, children[i], &out) && out.map_state == IsViewable) found = true;
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // Right-clicks the icon, waits for the menu and clicks the item with that command id
  // (0: a click outside the menu). Answers whether the menu showed.
  bool ChooseFromMenu(unsigned id) {
    Click(TestTrayHost::IconX(), TestTrayHost::IconY(), Button3);
    XWindowAttributes menu{};
    if (!PumpUntil([&] { return FindMenu(menu); })) return false;
    // The menu grabs the pointer once it is shown; give it the moment it needs.
    Pump(0.3);
    if (id == 0) {
      Click(10, 10, Button1);
      return true;
    }
    const std::vector<MenuItem> items = BuildTrayMenu(TTrayMenuState(), [](const std::string& t) { return t; });
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].id != id) continue;
      Click(menu.x + menu.width / 2, menu.y + MenuItemTop(items, i) + kMenuItemHeight / 2, Button1);
      return true;
    }
    return false;
  }

  // Waits for the next WM_COMMAND the menu posts.
  bool WaitForCommand(WPARAM id) {
    const std::size_t before = seen_;
    const bool ok = PumpUntil([&] { return app_->commands.size() > before; });
    if (!ok) return false;
    seen_ = app_->commands.size();
    return app_->commands.back() == id;
  }

  // A pixel of a window as the screen shows it (0xRRGGBB on the 24-bit test screen).
  unsigned long Pixel(Window window, int x, int y) {
    XSync(other_, False);
    XImage* image = XGetImage(other_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xFFFFFFFFul;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFFul;
    XDestroyImage(image);
    return p;
  }

  bool MainWindowShown() {
    XWindowAttributes a{};
    return XGetWindowAttributes(other_, window_, &a) && a.map_state == IsViewable;
  }

  void SetRootProperty(const char* name, unsigned long value) {
    const Atom atom = XInternAtom(other_, name, False);
    XChangeProperty(other_, DefaultRootWindow(other_), atom, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(other_, False);
  }

  // Runs frames until the condition holds or 10 s passed.
  bool FramesUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (app_->IsActive()) app_->FrameMove();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::unique_ptr<test_support::ScratchEnvironment> env_;
  fs::path scratch_;
  PrivateXvfb xvfb_;
  Display* other_ = nullptr;
  std::unique_ptr<TestTrayHost> host_;
  std::unique_ptr<WallpaperTestApplication> app_;
  WindowHandle window_ = 0;
  std::size_t seen_ = 0;
};

TEST_F(WallpaperTrayDisplayTest, IconDocksAndItsMenuDrivesTheWallpaper) {
  // A stand-in front end for "Settings...".
  const fs::path record = scratch_ / "frontend-arguments.txt";
  const fs::path frontEnd = scratch_ / "frontend" / "Orbiqua 3D Screensaver.scr";
  {
    std::ofstream script(frontEnd);
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << record.string() << "\"\n";
  }
  fs::permissions(frontEnd, fs::perms::owner_all);
  TLaunchPlaces places;
  places.FrontEndFolder = (scratch_ / "frontend").string();
  SetLaunchPlaces(places);

  StartHost();
  Open();
  const Window icon = DockIcon();
  ASSERT_NE(icon, 0u);
  EXPECT_TRUE(app_->Tray()->IsDocked());
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(other_, icon, &hint));
  EXPECT_STREQ(hint.res_class, kTrayIconClass);
  XFree(hint.res_name);
  XFree(hint.res_class);
  // The icon is drawn: a globe with sea and land, the host's background in the corner.
  EXPECT_TRUE(PumpUntil([&] {
    const unsigned long sea = Pixel(icon, 9, 17), land = Pixel(icon, 16, 16), corner = Pixel(icon, 0, 0);
    const auto blueMost = [](unsigned long p) { return (p & 0xFF) > ((p >> 8) & 0xFF) && (p & 0xFF) > (p >> 16); };
    const auto greenMost = [](unsigned long p) { return ((p >> 8) & 0xFF) > (p & 0xFF) && ((p >> 8) & 0xFF) > (p >> 16); };
    return blueMost(sea) && greenMost(land) && corner == 0;
  }));

  // Stop, then Start, each arriving as the menu's WM_COMMAND.
  ASSERT_TRUE(ChooseFromMenu(kTrayCommandStop));
  ASSERT_TRUE(WaitForCommand(kTrayCommandStop));
  EXPECT_FALSE(app_->IsActive());
  EXPECT_TRUE(PumpUntil([&] { return !MainWindowShown(); }));

  // A dismissed menu sends 0 and changes nothing.
  ASSERT_TRUE(ChooseFromMenu(0));
  ASSERT_TRUE(WaitForCommand(0));
  EXPECT_FALSE(app_->IsActive());

  ASSERT_TRUE(ChooseFromMenu(kTrayCommandStart));
  ASSERT_TRUE(WaitForCommand(kTrayCommandStart));
  EXPECT_TRUE(app_->IsActive());
  EXPECT_TRUE(PumpUntil([&] { return MainWindowShown(); }));

  // "Settings..." reaches the front end's launch.
  ASSERT_TRUE(ChooseFromMenu(kTrayCommandSettings));
  ASSERT_TRUE(WaitForCommand(kTrayCommandSettings));
  EXPECT_TRUE(PumpUntil([&] { return platform::ReadWholeFile(record) == "/c\n"; })) << platform::ReadWholeFile(record);
  EXPECT_TRUE(app_->IsActive());

  // "Exit" closes.
  ASSERT_TRUE(ChooseFromMenu(kTrayCommandExit));
  ASSERT_TRUE(WaitForCommand(kTrayCommandExit));
  EXPECT_TRUE(PumpUntil([&] { return app_->closeMessages == 1; }));
  EXPECT_FALSE(app_->IsActive());

  // At exit the icon goes away.
  app_->Close();
  XSync(other_, False);
  XWindowAttributes a{};
  EXPECT_TRUE(PumpUntil([&] {
    XSync(other_, False);
    return !XGetWindowAttributes(other_, icon, &a);
  }));
}

TEST_F(WallpaperTrayDisplayTest, GreyItemsDoNothingAndEscapeDismisses) {
  StartHost();
  Open();
  ASSERT_NE(DockIcon(), 0u);
  // "Start" is grey while the wallpaper runs: a click on it leaves the menu open.
  ASSERT_TRUE(ChooseFromMenu(kTrayCommandStart));
  Pump(0.5);
  XWindowAttributes menu{};
  EXPECT_TRUE(FindMenu(menu));
  EXPECT_TRUE(app_->commands.empty());
  const KeyCode escape = XKeysymToKeycode(other_, XK_Escape);
  XTestFakeKeyEvent(other_, escape, True, CurrentTime);
  XTestFakeKeyEvent(other_, escape, False, CurrentTime);
  XSync(other_, False);
  ASSERT_TRUE(WaitForCommand(0));
  EXPECT_TRUE(app_->IsActive());
  EXPECT_TRUE(PumpUntil([&] { return !FindMenu(menu); }));
}

TEST_F(WallpaperTrayDisplayTest, ANewTrayHostGetsTheIconBack) {
  // No host at first: the wallpaper runs on without the icon.
  Open();
  EXPECT_FALSE(app_->Tray()->IsDocked());
  EXPECT_TRUE(app_->IsActive());

  // A host starts: "TaskbarCreated" makes the icon dock.
  StartHost();
  ASSERT_NE(DockIcon(), 0u);
  EXPECT_TRUE(app_->Tray()->IsDocked());

  // The host restarts: the icon docks with the new one.
  host_->Stop();
  EXPECT_TRUE(PumpUntil([&] { return !app_->Tray()->IsDocked(); }));
  host_.reset();
  StartHost();
  const Window icon = DockIcon();
  ASSERT_NE(icon, 0u);
  EXPECT_TRUE(PumpUntil([&] { return app_->Tray()->IsDocked(); }));
  // And its menu still works.
  ASSERT_TRUE(ChooseFromMenu(kTrayCommandStop));
  ASSERT_TRUE(WaitForCommand(kTrayCommandStop));
  EXPECT_FALSE(app_->IsActive());
}

TEST_F(WallpaperTrayDisplayTest, ANewDesktopBackgroundStopsTheWallpaper) {
  SetRootProperty("_XROOTPMAP_ID", 0x100001);
  Open();
  EXPECT_EQ(app_->KnownBackground(), "0x100001");

  // Another property of the root window signals the watch but is no new background.
  SetRootProperty("_ORBIQUA_TEST_OTHER", 7);
  SetRootProperty("_XROOTPMAP_ID", 0x100001);
  for (int i = 0; i < 20; ++i) {
    app_->FrameMove();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(app_->IsActive());
  EXPECT_TRUE(app_->notifications.Shown().empty());

  // A new background: stopped within a frame, window hidden, the balloon shown.
  SetRootProperty("_XROOTPMAP_ID", 0x200002);
  ASSERT_TRUE(FramesUntil([&] { return !app_->IsActive(); }));
  EXPECT_TRUE(PumpUntil([&] { return !MainWindowShown(); }));
  EXPECT_EQ(app_->notifications.Shown(),
            std::vector<std::string>{"Orbiqua 3D Animated Wallpaper|Wallpaper has been stopped.|3000"});
  EXPECT_EQ(app_->KnownBackground(), "0x200002");

  // It stays stopped; another background set meanwhile does not stop it again once started.
  SetRootProperty("_XROOTPMAP_ID", 0x300003);
  app_->WindowProc(window_, WM_COMMAND, kTrayCommandStart, 0);
  EXPECT_TRUE(app_->IsActive());
  EXPECT_TRUE(PumpUntil([&] { return MainWindowShown(); }));
  for (int i = 0; i < 20; ++i) {
    app_->FrameMove();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(app_->IsActive());
  EXPECT_EQ(app_->notifications.Shown().size(), 1u);

  // The background removed counts as a change too.
  XDeleteProperty(other_, DefaultRootWindow(other_), XInternAtom(other_, "_XROOTPMAP_ID", False));
  XSync(other_, False);
  ASSERT_TRUE(FramesUntil([&] { return !app_->IsActive(); }));
  EXPECT_EQ(app_->KnownBackground(), "");
}

}  // namespace
