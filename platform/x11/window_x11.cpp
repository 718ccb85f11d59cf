#include "platform/window.h"
#include "platform/x11/connection_x11.h"
#include "platform/x11/windows_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, WindowClass> classes;
  std::map<WindowHandle, x11::OwnWindow> windows;
  int cursorCounter = 0;
  Cursor blankCursor = None;
};

Registry& State() {
  static Registry registry;
  return registry;
}

std::vector<WindowHandle> OwnHandles() {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<WindowHandle> handles;
  for (const auto& entry : r.windows) handles.push_back(entry.first);
  return handles;
}

void SetAtomList(Display* display, Window window, const char* property, const std::vector<const char*>& names) {
  std::vector<Atom> atoms;
  for (const char* name : names) atoms.push_back(XInternAtom(display, name, False));
  XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void SetCardinal(Display* display, Window window, const char* property, unsigned long value) {
  XChangeProperty(display, window, XInternAtom(display, property, False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
}

void SetTitle(Display* display, Window window, const std::string& title) { x11::SetWindowTitle(display, window, title); }

void SetNoDecorations(Display* display, Window window) {
  // The Motif hints: flags (decorations given), functions, decorations (none), input mode, status.
  const unsigned long hints[5] = {2, 0, 0, 0, 0};
  const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
}

void SetPlacement(Display* display, Window window, int x, int y, int width, int height) {
  XSizeHints* size = XAllocSizeHints();
  if (size == nullptr) return;
  size->flags = USPosition | PPosition | USSize | PSize;
  size->x = x;
  size->y = y;
  size->width = width;
  size->height = height;
  XSetWMNormalHints(display, window, size);
  XFree(size);
}

void SetNoFocus(Display* display, Window window) {
  XWMHints* hints = XAllocWMHints();
  if (hints == nullptr) return;
  hints->flags = InputHint;
  hints->input = False;
  XSetWMHints(display, window, hints);
  XFree(hints);
}

bool CoversAMonitor(int x, int y, int width, int height) {
  const Rect r{x, y, x + width, y + height};
  for (const MonitorDescription& m : ListMonitors()) {
    if (m.rect == r) return true;
  }
  return false;
}

Cursor BlankCursor(Display* display, Window window) {
  Registry& r = State();
  if (r.blankCursor != None) return r.blankCursor;
  static const char bits[1] = {0};
  Pixmap pixmap = XCreateBitmapFromData(display, window, bits, 1, 1);
  XColor black{};
  r.blankCursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
  XFreePixmap(display, pixmap);
  return r.blankCursor;
}

void ApplyCursor(Display* display, Window window, bool hidden) {
  if (hidden) {
    XDefineCursor(display, window, BlankCursor(display, window));
  } else {
    XUndefineCursor(display, window);
  }
}

// Walks the window tree below `window`, bottom to top, parents before children, until
// `visit` answers true; answers the window it stopped at, or 0.
WindowHandle Walk(Display* display, Window window, const std::function<bool(Window)>& visit) {
  Window rootReturn = None, parentReturn = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &rootReturn, &parentReturn, &children, &count) == 0) return 0;
  WindowHandle found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    if (visit(children[i])) {
      found = children[i];
    } else {
      found = Walk(display, children[i], visit);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

namespace x11 {

bool FindOwnWindow(WindowHandle window, OwnWindow* out) {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.windows.find(window);
  if (it == r.windows.end()) return false;
  if (out != nullptr) *out = it->second;
  return true;
}

void SetOwnWindowMapped(WindowHandle window, bool mapped) {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.windows.find(window);
  if (it != r.windows.end()) it->second.mapped = mapped;
}

void ForgetOwnWindow(WindowHandle window) {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.windows.erase(window);
}

void ForgetAllOwnWindows() {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.windows.clear();
  r.blankCursor = None;
}

}  // namespace x11

bool RegisterWindowClass(const WindowClass& windowClass) {
  if (windowClass.name.empty() || windowClass.procedure == nullptr) return false;
  if (x11::Connection() == nullptr) return false;
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.classes[windowClass.name] = windowClass;
  return true;
}

WindowHandle CreateWindow(unsigned exStyle, const std::string& className, const std::string& title, unsigned style,
                          int x, int y, int width, int height, WindowHandle parent) {
  Display* display = x11::Connection();
  if (display == nullptr || width <= 0 || height <= 0) return 0;
  WindowClass windowClass;
  {
    Registry& r = State();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.classes.find(className);
    if (it == r.classes.end()) return 0;
    windowClass = it->second;
  }
  x11::PrepareEvents(display);
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const bool child = (style & WS_CHILD) != 0 && parent != 0 && parent != root;
  const bool desktopBackground = (style & WS_CHILD) != 0 && parent == root;
  const bool topLevel = !child;

  XSetWindowAttributes attributes{};
  unsigned long mask = CWEventMask | CWBorderPixel;
  attributes.border_pixel = BlackPixel(display, screen);
  if (windowClass.blackBackground) {
    attributes.background_pixel = BlackPixel(display, screen);
    mask |= CWBackPixel;
  } else {
    attributes.background_pixmap = None;
    mask |= CWBackPixmap;
  }
  attributes.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask;
  if (!desktopBackground) {
    attributes.event_mask |= KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  }

  Window window = None;
  const bool ok = x11::Guarded(display, [&] {
    window = XCreateWindow(display, child ? static_cast<Window>(parent) : root, x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent, mask,
                           &attributes);
  });
  if (!ok || window == None) return 0;

  SetTitle(display, window, title);
  if (!windowClass.icon.empty()) x11::SetIconProperty(display, window, windowClass.icon);
  if (topLevel) {
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    SetCardinal(display, window, "_NET_WM_PID", static_cast<unsigned long>(getpid()));
    SetPlacement(display, window, x, y, width, height);
    SetNoDecorations(display, window);
    std::vector<const char*> states;
    if (desktopBackground) {
      SetAtomList(display, window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DESKTOP"});
      states = {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                "_NET_WM_STATE_SKIP_PAGER"};
      SetCardinal(display, window, "_NET_WM_DESKTOP", 0xFFFFFFFFul);
      SetNoFocus(display, window);
      // No input region: clicks reach whatever lies below.
      XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    } else {
      SetAtomList(display, window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"});
      if ((style & WS_POPUP) != 0 && CoversAMonitor(x, y, width, height)) {
        states.push_back("_NET_WM_STATE_FULLSCREEN");
      }
      if ((exStyle & WS_EX_TOPMOST) != 0) states.push_back("_NET_WM_STATE_ABOVE");
    }
    if (!states.empty()) SetAtomList(display, window, "_NET_WM_STATE", states);
  }
  // The class goes last: whoever finds the window by its class finds its type, states and
  // the rest set already.
  XClassHint* hint = XAllocClassHint();
  if (hint != nullptr) {
    hint->res_name = const_cast<char*>(className.c_str());
    hint->res_class = const_cast<char*>(className.c_str());
    XSetClassHint(display, window, hint);
    XFree(hint);
  }

  int cursorCounter = 0;
  {
    Registry& r = State();
    std::lock_guard<std::mutex> lock(r.mutex);
    x11::OwnWindow own;
    own.className = className;
    own.procedure = windowClass.procedure;
    own.style = style;
    own.exStyle = exStyle;
    own.desktopBackground = desktopBackground;
    r.windows[window] = own;
    cursorCounter = r.cursorCounter;
  }
  if (cursorCounter < 0) ApplyCursor(display, window, true);
  windowClass.procedure(window, WM_CREATE, 0, 0);
  if ((style & WS_VISIBLE) != 0 && IsWindow(window)) {
    XMapWindow(display, window);
    if (desktopBackground) XLowerWindow(display, window);
    x11::SetOwnWindowMapped(window, true);
  }
  XSync(display, False);
  return window;
}

bool DestroyWindow(WindowHandle window) {
  x11::OwnWindow own;
  if (!x11::FindOwnWindow(window, &own)) return false;
  own.procedure(window, WM_DESTROY, 0, 0);
  x11::ForgetOwnWindow(window);
  if (Display* display = x11::Connection()) {
    x11::Guarded(display, [&] { XDestroyWindow(display, window); });
  }
  return true;
}

bool ShowWindow(WindowHandle window, ShowCommand command) {
  x11::OwnWindow own;
  if (!x11::FindOwnWindow(window, &own)) return false;
  Display* display = x11::Connection();
  if (display == nullptr) return false;
  const bool wasVisible = own.mapped;
  x11::Guarded(display, [&] {
    switch (command) {
      case SW_HIDE:
        XUnmapWindow(display, window);
        x11::SetOwnWindowMapped(window, false);
        break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
        XIconifyWindow(display, window, DefaultScreen(display));
        break;
      case SW_SHOWMAXIMIZED:
        // A borderless popup already covers its monitor; other windows ask the window
        // manager for the whole work area.
        if ((own.style & WS_POPUP) == 0 && !own.mapped) {
          SetAtomList(display, window, "_NET_WM_STATE",
                      {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
        }
        XMapWindow(display, window);
        x11::SetOwnWindowMapped(window, true);
        break;
      case SW_SHOW:
      case SW_SHOWNORMAL:
      case SW_SHOWNA:
        XMapWindow(display, window);
        if (own.desktopBackground) XLowerWindow(display, window);
        x11::SetOwnWindowMapped(window, true);
        break;
    }
  });
  return wasVisible;
}

void UpdateWindow(WindowHandle) {
  if (Display* display = x11::Connection()) XFlush(display);
}

bool CloseWindow(WindowHandle window) { return ShowWindow(window, SW_MINIMIZE) || IsWindow(window); }

bool IsWindow(WindowHandle window) { return x11::FindOwnWindow(window, nullptr); }

unsigned GetWindowStyle(WindowHandle window) {
  x11::OwnWindow own;
  if (!x11::FindOwnWindow(window, &own)) return 0;
  return own.style | (own.mapped ? WS_VISIBLE : 0u);
}

unsigned GetWindowExStyle(WindowHandle window) {
  x11::OwnWindow own;
  return x11::FindOwnWindow(window, &own) ? own.exStyle : 0u;
}

bool GetWindowRect(WindowHandle window, Rect& out) {
  Display* display = x11::Connection();
  if (display == nullptr || window == 0) return false;
  bool found = false;
  x11::Guarded(display, [&] {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return;
    int x = 0, y = 0;
    Window childReturn = None;
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &childReturn)) return;
    out = {x, y, x + attributes.width, y + attributes.height};
    found = true;
  });
  return found;
}

std::string GetWindowClassName(WindowHandle window) {
  Display* display = x11::Connection();
  if (display == nullptr || window == 0) return {};
  std::string name;
  x11::Guarded(display, [&] {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) != 0) {
      if (hint.res_class != nullptr) name = hint.res_class;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
  });
  return name;
}

std::string GetWindowText(WindowHandle window) {
  Display* display = x11::Connection();
  if (display == nullptr || window == 0) return {};
  std::string title;
  x11::Guarded(display, [&] {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 4096, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 8) {
      title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    if (title.empty()) title = x11::WindowNameAsUtf8(display, window);
  });
  return title;
}

WindowHandle FindWindow(const std::string& className, const std::string* title) {
  Display* display = x11::Connection();
  if (display == nullptr) return 0;
  WindowHandle found = 0;
  x11::Guarded(display, [&] {
    found = Walk(display, DefaultRootWindow(display), [&](Window w) {
      XClassHint hint{};
      bool match = false;
      if (XGetClassHint(display, w, &hint) != 0) {
        match = hint.res_class != nullptr && className == hint.res_class;
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
      }
      if (match && title != nullptr) {
        char* name = nullptr;
        match = XFetchName(display, w, &name) != 0 && name != nullptr && *title == name;
        if (name != nullptr) XFree(name);
      }
      return match;
    });
  });
  return found;
}

WindowHandle GetForegroundWindow() {
  Display* display = x11::Connection();
  if (display == nullptr) return 0;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus > PointerRoot ? focus : 0;
}

WindowHandle DesktopWindow() {
  Display* display = x11::Connection();
  return display != nullptr ? DefaultRootWindow(display) : 0;
}

bool IsDesktopCompositionAvailable() { return true; }

int ShowCursor(bool show) {
  Display* display = x11::Connection();
  int counter = 0;
  bool changed = false;
  {
    Registry& r = State();
    std::lock_guard<std::mutex> lock(r.mutex);
    const int before = r.cursorCounter;
    r.cursorCounter += show ? 1 : -1;
    counter = r.cursorCounter;
    changed = (before < 0) != (counter < 0);
  }
  if (changed && display != nullptr) {
    for (WindowHandle w : OwnHandles()) {
      x11::Guarded(display, [&] { ApplyCursor(display, w, counter < 0); });
    }
    XFlush(display);
  }
  return counter;
}

int OwnWindowCount() {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  return static_cast<int>(r.windows.size());
}

}  // namespace platform
