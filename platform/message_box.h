// A small modal message box: the text, an icon mark and an OK button, drawn with cairo
// in a dialog window of its own on the X display; on standard error when there is no
// display.
#pragma once

#include "platform/messages.h"

#include <string>

namespace platform {

enum : unsigned {
  MB_OK = 0x0,
  MB_ICONERROR = 0x10,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};

enum : int { IDOK = 1 };

// The class (WM_CLASS) of the message box's window.
constexpr const char kMessageBoxClass[] = "Orbiqua Message";

// Shows the box and waits until it is closed (OK, Return, Escape, Space or the window's
// close button). `owner` is accepted for the shape of the call; the box is centred on the
// first monitor. Safe to call from any thread: it uses a connection of its own. Answers IDOK.
int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned flags);

}  // namespace platform
