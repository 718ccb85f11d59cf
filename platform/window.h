// Windows on the X display: classes, creation, showing, finding.
//
// A window class is a name and a procedure; the name becomes the window's WM_CLASS, so
// that other processes can find the window by it. Styles map to window-manager hints:
//   WS_POPUP        a top-level window without decorations at the given rectangle
//   WS_CHILD        a child of the parent; with the desktop window (DesktopWindow()) as
//                   parent it becomes the desktop's background window: of type
//                   _NET_WM_WINDOW_TYPE_DESKTOP, below all others, on every desktop, kept
//                   out of taskbars and pagers, never focused, clicks passing through
//   WS_VISIBLE      mapped at once
//   WS_EX_TOPMOST   kept above other windows
//   WS_EX_LAYERED   accepted, no effect (the X server composes as it likes)
#pragma once

#include "platform/display.h"
#include "platform/messages.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

using WindowProcedure = LRESULT (*)(WindowHandle window, unsigned code, WPARAM wParam, LPARAM lParam);

enum : unsigned {
  WS_POPUP = 0x1u,
  WS_CHILD = 0x2u,
  WS_VISIBLE = 0x4u,
};
enum : unsigned {
  WS_EX_TOPMOST = 0x1u,
  WS_EX_LAYERED = 0x2u,
};

// ShowWindow commands.
enum ShowCommand : int {
  SW_HIDE,
  SW_SHOW,
  SW_SHOWNORMAL,
  SW_SHOWNA,  // shown without taking the focus
  SW_SHOWMAXIMIZED,
  SW_SHOWMINIMIZED,
  SW_MINIMIZE,
};

// One picture of a window icon: width x height pixels of 0xAARRGGBB (not premultiplied),
// rows from the top.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};
// A window icon: the same picture at several sizes, for the window manager to choose from.
using Icon = std::vector<IconImage>;

// Reads PNG files into an icon, one picture per file that can be read, in the given order.
// Empty when none can be read.
Icon LoadIconFiles(const std::vector<std::string>& paths);

// Gives a window of ours its icon (_NET_WM_ICON, every picture of it). False for a window
// that is not ours, or an empty icon.
bool SetWindowIcon(WindowHandle window, const Icon& icon);

struct WindowClass {
  std::string name;                  // WM_CLASS of its windows
  WindowProcedure procedure = nullptr;
  bool blackBackground = true;       // the server fills uncovered parts black
  Icon icon;                         // every window of the class gets it; none when empty
};

// Registers a class (a class of the same name is replaced). False without a display, a
// name or a procedure.
bool RegisterWindowClass(const WindowClass& windowClass);

// Creates a window of a registered class at (x, y) with the given size, in the parent's
// coordinates (the screen's for top-level windows). 0 on failure.
WindowHandle CreateWindow(unsigned exStyle, const std::string& className, const std::string& title,
                          unsigned style, int x, int y, int width, int height, WindowHandle parent);

// Sends WM_DESTROY to the window's procedure, then destroys it. False for a window that
// is not ours.
bool DestroyWindow(WindowHandle window);

// Shows, hides, maximises (over its current size) or minimises a window of ours. Answers
// whether it was visible before.
bool ShowWindow(WindowHandle window, ShowCommand command);

// Sends what was asked of the server so far.
void UpdateWindow(WindowHandle window);

// Minimises a window.
bool CloseWindow(WindowHandle window);

// True for a window of ours that has not been destroyed.
bool IsWindow(WindowHandle window);

// The style and extended style a window of ours was made with (0 for others).
unsigned GetWindowStyle(WindowHandle window);
unsigned GetWindowExStyle(WindowHandle window);

// A window's rectangle in screen coordinates (any window on the display).
bool GetWindowRect(WindowHandle window, Rect& out);

// The class of any window on the display (its WM_CLASS class part); empty when none.
std::string GetWindowClassName(WindowHandle window);

// The title of any window (UTF-8); empty when none.
std::string GetWindowText(WindowHandle window);

// The first window of that class among the top-level windows and their children
// (depth first, top-level windows in stacking order from the bottom), with that title
// when `title` is given. 0 when none.
WindowHandle FindWindow(const std::string& className, const std::string* title = nullptr);

// The window that has the keyboard focus, 0 when none.
WindowHandle GetForegroundWindow();

// The desktop (the screen's root window), the parent of the desktop background window.
WindowHandle DesktopWindow();

// Whether desktop composition is available: always, on X11 (the desktop background
// window needs no compositor).
bool IsDesktopCompositionAvailable();

// Shows or hides the mouse pointer over every window of ours, with a display counter:
// the pointer is hidden while the counter is below 0. Answers the new counter.
int ShowCursor(bool show);

// Closes the connection to the X server (our windows go with it); the next call that
// needs the display opens a new one from $DISPLAY.
void CloseDisplayConnection();

// What to do when the connection to the X server is lost (the server ended or was
// killed): `handler` runs once, on whichever thread noticed it, and the process then ends
// with exit code 1 (nothing can be drawn or told any more). Without a handler the loss is
// written to standard error.
void SetDisplayLostHandler(std::function<void()> handler);

// The number of windows of ours that exist.
int OwnWindowCount();

}  // namespace platform
