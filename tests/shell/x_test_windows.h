// Plain X windows for engine tests: the engine's render windows live inside them, and their
// pixels are read back with XGetImage.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace x_test_windows {

struct TColour {
  int R = -1, G = -1, B = -1;
};

class Windows {
 public:
  Windows() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no X display");
  }
  ~Windows() {
    for (Window w : windows_) XDestroyWindow(display_, w);
    XCloseDisplay(display_);
  }
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // A mapped top-level window at (x, y).
  unsigned long Create(int x, int y, unsigned width, unsigned height) {
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display_, screen);
    attributes.override_redirect = True;
    const Window w = XCreateWindow(display_, RootWindow(display_, screen), x, y, width, height, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(display_, w);
    XSync(display_, False);
    windows_.push_back(w);
    return w;
  }

  // The colour of one pixel of the window, as the screen shows it.
  TColour Pixel(unsigned long window, int x, int y) {
    XSync(display_, False);
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    TColour c;
    if (image == nullptr) return c;
    const unsigned long p = XGetPixel(image, 0, 0);
    c.R = static_cast<int>((p & image->red_mask) >> Shift(image->red_mask));
    c.G = static_cast<int>((p & image->green_mask) >> Shift(image->green_mask));
    c.B = static_cast<int>((p & image->blue_mask) >> Shift(image->blue_mask));
    XDestroyImage(image);
    return c;
  }

 private:
  static int Shift(unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++s;
    }
    return s;
  }

  Display* display_;
  std::vector<Window> windows_;
};

}  // namespace x_test_windows

// Xlib's short macro names collide with the test framework's and the engine's names.
#undef None
#undef Bool
#undef Status
#undef Success
#undef Always
#undef True
#undef False
