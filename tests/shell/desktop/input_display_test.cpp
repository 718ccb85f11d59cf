// Real X input on a private server: keys pressed with XTest, pointer moves, and the
// settings-changed message sent from another connection, through the platform's message
// loop into the application's window procedures.
#include "platform/messages.h"
#include "platform/window.h"
#include "shell/desktop/language_table.h"
#include "support/private_xvfb.h"
#include "tests/shell/input_test_application.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace platform;

namespace {

constexpr char kTestClass[] = "Orbiqua Input Test";

class InputDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CLocalization::Reset();
    CloseDisplayConnection();
    ASSERT_TRUE(xvfb_.Start(800, 600, 1)) << "could not start a private Xvfb";
    ResetMessageQueue();
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    if (window_ != 0) DestroyWindow(window_);
    if (other_ != nullptr) XCloseDisplay(other_);
    ResetMessageQueue();
    CloseDisplayConnection();
    xvfb_.Stop();
  }

  // The application with a focused window under the pointer.
  void Open(const std::string& arguments = "") {
    app_ = std::make_unique<InputTestApplication>(arguments);
    app_->SetFirstFrameDone(true);
    ASSERT_TRUE(RegisterWindowClass({kTestClass, ApplicationWindowProcedure, true, {}}));
    window_ = CreateWindow(0, kTestClass, "input test", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0);
    ASSERT_NE(window_, 0u);
    ASSERT_TRUE(PumpUntil([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(other_, window_, &a) && a.map_state == IsViewable;
    }));
    XSetInputFocus(other_, window_, RevertToParent, CurrentTime);
    XTestFakeMotionEvent(other_, -1, 200, 150, CurrentTime);
    XSync(other_, False);
    Pump(0.3);
    Reset();
  }

  // Dispatches messages until the condition holds (true) or 10 s passed (false).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      Message m;
      while (PeekMessage(m, true)) DispatchMessage(m);
      if (done()) return true;
      WaitMessage(20);
    }
    return false;
  }
  // Dispatches messages for a while.
  void Pump(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }
  void Reset() {
    app_->SetActive(true);
    app_->closeMessages = 0;
    app_->helpRequests = 0;
    app_->ClearSettingsOnExit();
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(other_, XKeysymToKeycode(other_, sym), down ? True : False, CurrentTime);
    XSync(other_, False);
  }
  bool WaitForClose() { return PumpUntil([&] { return app_->closeMessages > 0; }); }

  PrivateXvfb xvfb_;
  Display* other_ = nullptr;
  std::unique_ptr<InputTestApplication> app_;
  WindowHandle window_ = 0;
};

TEST_F(InputDisplayTest, HotkeysAndClosingKeys) {
  Open();
  // "M" is consumed; releasing it closes.
  Key(XK_m, true);
  Pump(0.5);
  EXPECT_EQ(app_->closeMessages, 0);
  EXPECT_TRUE(app_->IsActive());
  Key(XK_m, false);
  EXPECT_TRUE(WaitForClose());
  EXPECT_FALSE(app_->IsActive());

  // F1 shows the help; releasing it closes.
  Reset();
  Key(XK_F1, true);
  ASSERT_TRUE(PumpUntil([&] { return app_->helpRequests == 1; }));
  EXPECT_EQ(app_->closeMessages, 0);
  Key(XK_F1, false);
  EXPECT_TRUE(WaitForClose());

  // "S" asks for the settings and closes.
  Reset();
  Key(XK_s, true);
  EXPECT_TRUE(WaitForClose());
  EXPECT_TRUE(app_->SettingsOnExit());
  Key(XK_s, false);
  Pump(0.3);

  // With Ctrl held "S" closes without the settings.
  Key(XK_Control_L, true);
  Pump(0.3);
  Reset();
  Key(XK_s, true);
  EXPECT_TRUE(WaitForClose());
  EXPECT_FALSE(app_->SettingsOnExit());
  Key(XK_s, false);
  Key(XK_Control_L, false);
  Pump(0.3);

  // Print Screen does nothing until released.
  Reset();
  Key(XK_Print, true);
  Pump(0.5);
  EXPECT_EQ(app_->closeMessages, 0);
  Key(XK_Print, false);
  EXPECT_TRUE(WaitForClose());
}

TEST_F(InputDisplayTest, ClicksAndPointerMoves) {
  Open();
  XTestFakeButtonEvent(other_, 1, True, CurrentTime);
  XSync(other_, False);
  EXPECT_TRUE(WaitForClose());
  XTestFakeButtonEvent(other_, 1, False, CurrentTime);
  XSync(other_, False);
  Pump(0.3);

  // With the default setting the pointer may move.
  Reset();
  XTestFakeMotionEvent(other_, -1, 250, 160, CurrentTime);
  XSync(other_, False);
  Pump(0.5);
  EXPECT_EQ(app_->closeMessages, 0);

  // Allowed to close: the first move sets the reference, the next closes.
  app_->SetIntSetting("DisableOnMouseActivate", 0);
  XTestFakeMotionEvent(other_, -1, 260, 160, CurrentTime);
  XSync(other_, False);
  Pump(0.5);
  EXPECT_EQ(app_->closeMessages, 0);
  XTestFakeMotionEvent(other_, -1, 261, 160, CurrentTime);
  XSync(other_, False);
  EXPECT_TRUE(WaitForClose());
}

TEST_F(InputDisplayTest, SettingsChangedMessageFromAnotherConnectionReloadsTheSettings) {
  Open();
  const unsigned code = RegisterWindowMessage("TolvaneReloadRegInfoMessage");
  ASSERT_NE(code, 0u);
  app_->SetReloadMessage(code);
  const int loads = app_->settingsLoads;

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(other_, "TolvaneReloadRegInfoMessage", False);
  event.xclient.format = 32;
  ASSERT_NE(XSendEvent(other_, window_, False, NoEventMask, &event), 0);
  XSync(other_, False);
  EXPECT_TRUE(PumpUntil([&] { return app_->settingsLoads == loads + 1; }));
  EXPECT_EQ(app_->closeMessages, 0);
}

}  // namespace
