// The watch of the desktop background: the root window's background pixmap property
// (_XROOTPMAP_ID), which every program that sets a desktop background updates.
//
// The watch has its own connection to the X server. Any property change on the root window
// signals it (as any change of a watched registry key signals its event); whether the
// background itself changed is told by comparing its text before and after.
#pragma once

#include <memory>
#include <string>

typedef struct _XDisplay Display;

namespace platform {

class DesktopBackgroundWatch {
 public:
  DesktopBackgroundWatch();
  ~DesktopBackgroundWatch();
  DesktopBackgroundWatch(const DesktopBackgroundWatch&) = delete;
  DesktopBackgroundWatch& operator=(const DesktopBackgroundWatch&) = delete;

  // Opens the connection from $DISPLAY and starts watching the root window. False without
  // a display.
  bool Open();
  void Close();
  bool IsOpen() const { return display_ != nullptr; }

  // Zero wait: whether a property of the root window changed since the last call (the
  // signal is consumed, so the watch is armed again at once).
  bool Signalled();

  // The desktop background's text: the background pixmap's id in hexadecimal ("0x1a00007"),
  // empty when no background is set or the watch is not open.
  std::string CurrentBackground();

 private:
  Display* display_ = nullptr;
  unsigned long root_ = 0;
};

// The same text for a display given by the caller (the background as the watch reads it).
std::string ReadDesktopBackground(Display* display);

}  // namespace platform
