// The windows of an X display found by their class, for the tests that look for the
// renderer's windows. Header only; the X names (None, True...) stay defined.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace x_test_windows {

// Every window of the display whose class is `windowClass`, through a connection of its own.
inline std::vector<Window> WindowsOfClass(const std::string& windowClass) {
  std::vector<Window> found;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return found;
  std::vector<Window> pending{DefaultRootWindow(d)};
  while (!pending.empty()) {
    const Window w = pending.back();
    pending.pop_back();
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) continue;
    for (unsigned i = 0; i < n; ++i) {
      XClassHint hint{};
      if (XGetClassHint(d, children[i], &hint) != 0) {
        if (hint.res_class != nullptr && windowClass == hint.res_class) found.push_back(children[i]);
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
      }
      pending.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(d);
  return found;
}

}  // namespace x_test_windows
