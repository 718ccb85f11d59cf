// The message box: it shows on the display with its caption and stays until it is
// answered, by the OK button or by the window's close button.
#include "platform/message_box.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace platform;

namespace {

// Waits for the box's window to appear; 0 when it does not within the time.
WindowHandle WaitForBox() {
  for (int i = 0; i < 400; ++i) {
    if (WindowHandle w = FindWindow(kMessageBoxClass)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

TEST(MessageBoxTest, StaysUntilOkIsClicked) {
  auto answer = std::async(std::launch::async, [] {
    return MessageBox(0, "Can't find the resource file! Please reinstall screensaver.", "Error!", MB_ICONERROR);
  });
  const WindowHandle box = WaitForBox();
  ASSERT_NE(box, 0u);
  EXPECT_EQ(GetWindowText(box), "Error!");
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "closed on its own";

  Rect r;
  ASSERT_TRUE(GetWindowRect(box, r));
  // The OK button sits in the lower right corner.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XTestFakeMotionEvent(display, -1, r.right - 20 - 44, r.bottom - 20 - 15, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(answer.get(), IDOK);
  XCloseDisplay(display);
  for (int i = 0; i < 100 && FindWindow(kMessageBoxClass) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(FindWindow(kMessageBoxClass), 0u);
}

TEST(MessageBoxTest, TheCloseButtonAnswersToo) {
  auto answer = std::async(std::launch::async, [] {
    return MessageBox(0, "First line.\n\nA second paragraph that is long enough to be wrapped onto more than one "
                         "line of the box, so that the layout has work to do.",
                      "Orbiqua 3D Animated Wallpaper", MB_ICONWARNING);
  });
  const WindowHandle box = WaitForBox();
  ASSERT_NE(box, 0u);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = box;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, box, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(answer.get(), IDOK);
}

}  // namespace
