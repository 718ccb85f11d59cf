// A surface to draw on over one window of this process, for a thread other than the one
// that runs the windows: a child window that covers the window, made on an X connection
// of its own that only the overlay's user touches. While it exists it hides whatever is
// drawn into the window below it (for instance by the 3D engine); destroying it removes
// the child window and the window below shows again.
#pragma once

#include "platform/messages.h"

#include <functional>
#include <memory>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _XDisplay Display;

namespace platform {

class WindowOverlay {
 public:
  // Covers `window` at its present size, black until something is drawn. Null without a
  // display, or when the window does not exist.
  static std::unique_ptr<WindowOverlay> Create(WindowHandle window);
  ~WindowOverlay();
  WindowOverlay(const WindowOverlay&) = delete;
  WindowOverlay& operator=(const WindowOverlay&) = delete;

  // The size of the overlay (that of the covered window when it was made).
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The overlay's own window.
  WindowHandle Handle() const { return child_; }

  // A cairo surface that draws onto the overlay; owned by the overlay.
  cairo_surface_t* Surface() const { return surface_; }

  // Takes the events waiting on the overlay's connection; true when part of the overlay
  // was uncovered and lost what was drawn there, so that all of it must be drawn again.
  bool TakeExposure();

  // Runs `paint`, which draws on Surface(), and sends the drawing to the server. False,
  // with nothing drawn, once the overlay is gone: the window below was destroyed, and the
  // overlay with it.
  bool Paint(const std::function<void()>& paint);
  bool Gone() const { return gone_; }

 private:
  WindowOverlay() = default;

  Display* display_ = nullptr;
  WindowHandle child_ = 0;
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool gone_ = false;
};

}  // namespace platform
