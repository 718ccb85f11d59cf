// What the window and message code of platform/ share: the table of our own windows
// and the hook that turns X events into messages. Nothing outside platform/ includes this.
#pragma once

#include "platform/window.h"

#include <X11/Xlib.h>

#include <string>

namespace platform {
namespace x11 {

struct OwnWindow {
  std::string className;
  WindowProcedure procedure = nullptr;
  unsigned style = 0;
  unsigned exStyle = 0;
  bool desktopBackground = false;
  bool mapped = false;
};

// A copy of the entry of one of our windows; false when the window is not ours.
bool FindOwnWindow(WindowHandle window, OwnWindow* out);

// Updates the mapped state of one of our windows.
void SetOwnWindowMapped(WindowHandle window, bool mapped);

// Forgets one of our windows (it was destroyed).
void ForgetOwnWindow(WindowHandle window);

// Forgets every window (the connection that held them was closed).
void ForgetAllOwnWindows();

// Prepares the shared connection for our windows' events (once per connection).
void PrepareEvents(Display* display);

// Writes _NET_WM_ICON of a window: every picture of the icon, as the property wants it.
void SetIconProperty(Display* display, Window window, const Icon& icon);

}  // namespace x11
}  // namespace platform
