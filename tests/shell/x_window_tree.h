// The windows of an X display found by their class, for the tests that look for the
// renderer's windows, and the pictures of a window's icon. Header only; the X names (None,
// True...) stay defined.
#pragma once

#include <X11/Xatom.h>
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

// The pictures of a window's _NET_WM_ICON: width, height and pixels (0xAARRGGBB) of each.
struct TIconPicture {
  unsigned long width = 0, height = 0;
  std::vector<unsigned long> argb;
};
inline std::vector<TIconPicture> IconPictures(Window window) {
  std::vector<TIconPicture> pictures;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return pictures;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const unsigned long* longs = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i + 2 <= count;) {
      TIconPicture picture;
      picture.width = longs[i];
      picture.height = longs[i + 1];
      i += 2;
      const unsigned long pixels = picture.width * picture.height;
      if (pixels == 0 || i + pixels > count) break;
      // Xlib hands 32-bit items over as longs, sign-extended.
      for (unsigned long k = 0; k < pixels; ++k) picture.argb.push_back(longs[i + k] & 0xFFFFFFFFul);
      i += pixels;
      pictures.push_back(std::move(picture));
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(d);
  return pictures;
}

}  // namespace x_test_windows
