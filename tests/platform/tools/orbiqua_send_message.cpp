// Sends a message to the first window of a class, from a process of its own.
//   orbiqua_send_message CLASS close|delete|NAME [WPARAM [LPARAM]]
// "close" posts WM_CLOSE, "delete" asks the window to close as a window manager does,
// any other word posts the registered message of that name. Exit code 0 when sent,
// 2 when no such window exists, 1 on other failures.
#include "platform/messages.h"
#include "platform/window.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CLASS close|delete|NAME [WPARAM [LPARAM]]\n", argv[0]);
    return 1;
  }
  const std::string className = argv[1];
  const std::string what = argv[2];
  const platform::WPARAM wParam = argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 0;
  const platform::LPARAM lParam = argc > 4 ? std::strtoll(argv[4], nullptr, 0) : 0;
  const platform::WindowHandle window = platform::FindWindow(className);
  if (window == 0) return 2;
  if (what == "delete") {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent ? 0 : 1;
  }
  const unsigned code = what == "close" ? static_cast<unsigned>(platform::WM_CLOSE) : platform::RegisterWindowMessage(what);
  if (code == 0) return 1;
  return platform::PostMessage(window, code, wParam, lParam) ? 0 : 1;
}
