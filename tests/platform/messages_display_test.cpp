// The message queue on a real X display: posting from other threads, registered
// messages from other connections and processes, closing, the session's end by signal,
// finding windows and their titles.
#include "platform/messages.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace platform;

namespace {

std::vector<Message> g_Received;

LRESULT RecordingProcedure(WindowHandle window, unsigned code, WPARAM wParam, LPARAM lParam) {
  g_Received.push_back({window, code, wParam, lParam});
  return DefWindowProc(window, code, wParam, lParam);
}

const char kTestClass[] = "Orbiqua Queue Test";

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageQueue();
    g_Received.clear();
    ASSERT_TRUE(RegisterWindowClass({kTestClass, RecordingProcedure, true, {}})) << "no display";
    window_ = CreateWindow(0, kTestClass, "queue test", WS_POPUP | WS_VISIBLE, 10, 10, 64, 48, 0);
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
    ResetMessageQueue();
  }

  // Waits (up to `seconds`) for a message with that code, dispatching what comes.
  bool DispatchUntil(unsigned code, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      WaitMessage(100);
      Message m;
      while (PeekMessage(m, true)) {
        if (m.code == WM_QUIT) return false;
        DispatchMessage(m);
        if (m.code == code) return true;
      }
    }
    return false;
  }

  WindowHandle window_ = 0;
};

TEST_F(MessagesTest, PostFromAnotherThreadWakesAWaitingLoop) {
  ResetMessageQueue();
  std::thread poster([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PostMessage(window_, WM_USER + 7, 42, -3);
  });
  const auto start = std::chrono::steady_clock::now();
  bool got = false;
  Message m;
  while (!got && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    ASSERT_TRUE(WaitMessage(-1) || true);
    while (PeekMessage(m, true)) {
      if (m.code == WM_USER + 7) {
        got = true;
        break;
      }
    }
  }
  poster.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(m.window, window_);
  EXPECT_EQ(m.wParam, 42u);
  EXPECT_EQ(m.lParam, -3);
  // The wait ended because of the post, long before the test's limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(MessagesTest, WaitMessageTimesOutWhenNothingComes) {
  ResetMessageQueue();
  Message m;
  while (PeekMessage(m, true)) {
  }
  EXPECT_FALSE(WaitMessage(50));
}

TEST_F(MessagesTest, RegisteredMessageFromAnotherConnectionArrives) {
  const unsigned code = RegisterWindowMessage("OrbiquaTestReloadMessage");
  ASSERT_GE(code, kRegisteredMessageBase);
  EXPECT_EQ(RegisterWindowMessage("OrbiquaTestReloadMessage"), code);

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(other, "OrbiquaTestReloadMessage", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1234;
  event.xclient.data.l[1] = -5;
  ASSERT_NE(XSendEvent(other, window_, False, NoEventMask, &event), 0);
  XFlush(other);

  ASSERT_TRUE(DispatchUntil(code, 20.0));
  XCloseDisplay(other);
  const Message& m = g_Received.back();
  EXPECT_EQ(m.window, window_);
  EXPECT_EQ(m.wParam, 1234u);
  EXPECT_EQ(m.lParam, -5);
}

// Another process finds the window by its class (among the top-level windows and their
// children) and posts to it: a registered message, then a close.
TEST_F(MessagesTest, AnotherProcessFindsTheWindowAndPostsToIt) {
  const char kChildClass[] = "Orbiqua Queue Child";
  ASSERT_TRUE(RegisterWindowClass({kChildClass, RecordingProcedure, true, {}}));
  const WindowHandle child = CreateWindow(0, kChildClass, "child", WS_CHILD | WS_VISIBLE, 2, 2, 16, 16, window_);
  ASSERT_NE(child, 0u);
  EXPECT_EQ(FindWindow(kChildClass), child);

  auto send = [](const std::vector<std::string>& args) {
    std::vector<char*> argv;
    const std::string tool = std::string(ORBIQUA_TEST_TOOLS_DIR) + "/orbiqua_send_message";
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  const unsigned code = RegisterWindowMessage("OrbiquaTestSettingsChanged");
  ASSERT_EQ(send({kChildClass, "OrbiquaTestSettingsChanged", "7", "-1"}), 0);
  ASSERT_TRUE(DispatchUntil(code, 20.0));
  EXPECT_EQ(g_Received.back().window, child);
  EXPECT_EQ(g_Received.back().wParam, 7u);
  EXPECT_EQ(g_Received.back().lParam, -1);

  ASSERT_EQ(send({kTestClass, "close"}), 0);
  ASSERT_TRUE(DispatchUntil(WM_CLOSE, 20.0));
  EXPECT_EQ(g_Received.back().window, window_);
  // The default handling of WM_CLOSE destroyed the window (and told it so).
  EXPECT_FALSE(IsWindow(window_));
  bool destroyed = false;
  for (const Message& m : g_Received) destroyed = destroyed || (m.window == window_ && m.code == WM_DESTROY);
  EXPECT_TRUE(destroyed);

  EXPECT_EQ(send({"Orbiqua No Such Class", "close"}), 2);
}

TEST_F(MessagesTest, WindowManagerCloseBecomesWmClose) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
  XSendEvent(other, window_, False, NoEventMask, &event);
  XFlush(other);
  XCloseDisplay(other);
  ASSERT_TRUE(DispatchUntil(WM_CLOSE, 20.0));
  EXPECT_FALSE(IsWindow(window_));
}

TEST_F(MessagesTest, QuitComesOutOnlyAfterTheOtherMessages) {
  ResetMessageQueue();
  PostQuitMessage(3);
  PostMessage(window_, WM_USER + 1, 0, 0);
  PostMessage(window_, WM_USER + 2, 0, 0);
  std::vector<unsigned> order;
  Message m;
  while (PeekMessage(m, true)) {
    order.push_back(m.code);
    if (m.code == WM_QUIT) break;
  }
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[order.size() - 3], static_cast<unsigned>(WM_USER + 1));
  EXPECT_EQ(order[order.size() - 2], static_cast<unsigned>(WM_USER + 2));
  EXPECT_EQ(order.back(), static_cast<unsigned>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessage(m, false) && m.code == WM_QUIT) << "WM_QUIT comes out once";
}

TEST_F(MessagesTest, SendMessageCallsTheProcedureAtOnce) {
  g_Received.clear();
  SendMessage(window_, WM_USER + 3, 9, 8);
  ASSERT_EQ(g_Received.size(), 1u);
  EXPECT_EQ(g_Received[0].code, static_cast<unsigned>(WM_USER + 3));
  EXPECT_EQ(g_Received[0].wParam, 9u);
}

TEST_F(MessagesTest, MessagesToADestroyedWindowAreDropped) {
  PostMessage(window_, WM_USER + 4, 0, 0);
  DestroyWindow(window_);
  g_Received.clear();
  Message m;
  while (PeekMessage(m, true)) EXPECT_EQ(DispatchMessage(m), 0);
  for (const Message& r : g_Received) EXPECT_NE(r.code, static_cast<unsigned>(WM_USER + 4));
}

TEST_F(MessagesTest, TheSessionsEndReachesTheLoopAsACall) {
  std::vector<int> signals;
  SetTerminationHandler([&](int signal) {
    signals.push_back(signal);
    PostMessage(window_, WM_CLOSE, 0, 0);
  });
  // What the window's creation queued goes first.
  Message m;
  while (PeekMessage(m, true)) DispatchMessage(m);
  // A signal while the loop waits wakes it; the handler runs on the loop's thread.
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  while (signals.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    WaitMessage(10000);
    while (PeekMessage(m, false) && m.code != WM_CLOSE && PeekMessage(m, true)) DispatchMessage(m);
  }
  sender.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the wait was not woken";
  EXPECT_EQ(signals, std::vector<int>{SIGTERM});
  ASSERT_TRUE(DispatchUntil(WM_CLOSE, 5.0));
  EXPECT_FALSE(IsWindow(window_));

  raise(SIGHUP);
  PeekMessage(m, false);
  EXPECT_EQ(signals, (std::vector<int>{SIGTERM, SIGHUP}));

  // Without a handler both signals end the process again.
  SetTerminationHandler(nullptr);
  struct sigaction action {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

// A window property as raw bytes with its type's name, read through another connection.
std::pair<std::string, std::string> Property(Window window, const char* name) {
  std::pair<std::string, std::string> result;
  Display* other = XOpenDisplay(nullptr);
  if (other == nullptr) return result;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(other, window, XInternAtom(other, name, False), 0, 1024, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    result.second.assign(reinterpret_cast<const char*>(data), count);
    if (char* typeName = XGetAtomName(other, type)) {
      result.first = typeName;
      XFree(typeName);
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(other);
  return result;
}

TEST_F(MessagesTest, TitlesAreUtf8InNetWmNameAndLatin1OrCompoundTextInWmName) {
  const std::string title = "Orbiqua 3D Animated Wallpaper \xC2\xA9 Tolvane";
  const WindowHandle latin = CreateWindow(0, kTestClass, title, WS_POPUP, 0, 0, 32, 32, 0);
  ASSERT_NE(latin, 0u);
  EXPECT_EQ(Property(latin, "_NET_WM_NAME"), std::make_pair(std::string("UTF8_STRING"), title));
  // Tools that read WM_NAME see the copyright sign, not its two UTF-8 bytes.
  EXPECT_EQ(Property(latin, "WM_NAME"),
            std::make_pair(std::string("STRING"), std::string("Orbiqua 3D Animated Wallpaper \xA9 Tolvane")));
  EXPECT_EQ(GetWindowText(latin), title);

  // Beyond Latin-1, WM_NAME is compound text that reads back as the title.
  const std::string cyrillic = "\xD0\x97\xD0\xB5\xD0\xBC\xD0\xBB\xD1\x8F \xC2\xA9";
  const WindowHandle other = CreateWindow(0, kTestClass, cyrillic, WS_POPUP, 0, 0, 32, 32, 0);
  ASSERT_NE(other, 0u);
  EXPECT_EQ(Property(other, "WM_NAME").first, "COMPOUND_TEXT");
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XTextProperty name{};
  ASSERT_NE(XGetWMName(display, other, &name), 0);
  char** list = nullptr;
  int count = 0;
  ASSERT_GE(Xutf8TextPropertyToTextList(display, &name, &list, &count), Success);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(list[0]), cyrillic);
  XFreeStringList(list);
  XFree(name.value);

  // A window of another program with only a Latin-1 WM_NAME reads as UTF-8.
  const Window foreign = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
  XStoreName(display, foreign, "caf\xE9");
  XSync(display, False);
  EXPECT_EQ(GetWindowText(foreign), "caf\xC3\xA9");
  XDestroyWindow(display, foreign);
  XCloseDisplay(display);
  DestroyWindow(latin);
  DestroyWindow(other);
}

}  // namespace
