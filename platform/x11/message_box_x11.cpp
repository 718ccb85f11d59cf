#include "platform/message_box.h"
#include "platform/display.h"
#include "platform/x11/connection_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr double kFontSize = 14.0;
constexpr double kLineHeight = 20.0;
constexpr int kMargin = 20;
constexpr int kIconSize = 36;
constexpr int kMaxTextWidth = 520;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 30;

struct Layout {
  std::vector<std::string> lines;
  int textWidth = 0;
  int width = 0;
  int height = 0;
  int buttonX = 0;
  int buttonY = 0;
};

void SelectFont(cairo_t* cr) {
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontSize);
}

double TextWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents{};
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

// Breaks the text at its line ends and wraps long lines at blanks.
Layout MakeLayout(const std::string& text) {
  Layout layout;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  SelectFont(cr);
  std::istringstream paragraphs(text);
  std::string paragraph;
  while (std::getline(paragraphs, paragraph)) {
    std::istringstream words(paragraph);
    std::string word, line;
    bool any = false;
    while (words >> word) {
      any = true;
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (!line.empty() && TextWidth(cr, candidate) > kMaxTextWidth) {
        layout.lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
    }
    layout.lines.push_back(any ? line : std::string());
  }
  if (layout.lines.empty()) layout.lines.emplace_back();
  for (const std::string& line : layout.lines) {
    layout.textWidth = std::max(layout.textWidth, static_cast<int>(std::ceil(TextWidth(cr, line))));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  const int textHeight = static_cast<int>(layout.lines.size() * kLineHeight);
  layout.width = std::max(kMargin * 3 + kIconSize + layout.textWidth, 280);
  layout.height = kMargin + std::max(textHeight, kIconSize) + kMargin + kButtonHeight + kMargin;
  layout.buttonX = layout.width - kMargin - kButtonWidth;
  layout.buttonY = layout.height - kMargin - kButtonHeight;
  return layout;
}

void DrawIcon(cairo_t* cr, unsigned flags, double x, double y) {
  const double r = kIconSize / 2.0, cx = x + r, cy = y + r;
  const unsigned kind = flags & 0xF0;
  if (kind == MB_ICONERROR) {
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.80, 0.15, 0.15);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, cx - r / 2.5, cy - r / 2.5);
    cairo_line_to(cr, cx + r / 2.5, cy + r / 2.5);
    cairo_move_to(cr, cx + r / 2.5, cy - r / 2.5);
    cairo_line_to(cr, cx - r / 2.5, cy + r / 2.5);
    cairo_stroke(cr);
  } else if (kind == MB_ICONWARNING) {
    cairo_move_to(cr, cx, y);
    cairo_line_to(cr, x + kIconSize, y + kIconSize);
    cairo_line_to(cr, x, y + kIconSize);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.95, 0.70, 0.10);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 22);
    cairo_move_to(cr, cx - 3, y + kIconSize - 6);
    cairo_show_text(cr, "!");
  } else if (kind == MB_ICONINFORMATION) {
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.15, 0.40, 0.80);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_font_size(cr, 22);
    cairo_move_to(cr, cx - 3, cy + 8);
    cairo_show_text(cr, "i");
  }
}

void Draw(cairo_surface_t* surface, const Layout& layout, unsigned flags, bool pressed) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
  cairo_paint(cr);
  const bool icon = (flags & 0xF0) != 0;
  if (icon) DrawIcon(cr, flags, kMargin, kMargin);
  SelectFont(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  const double textX = icon ? kMargin * 2 + kIconSize : kMargin;
  double y = kMargin + kFontSize;
  for (const std::string& line : layout.lines) {
    cairo_move_to(cr, textX, y);
    cairo_show_text(cr, line.c_str());
    y += kLineHeight;
  }
  cairo_rectangle(cr, layout.buttonX + 0.5, layout.buttonY + 0.5, kButtonWidth - 1, kButtonHeight - 1);
  cairo_set_source_rgb(cr, pressed ? 0.80 : 0.88, pressed ? 0.80 : 0.88, pressed ? 0.80 : 0.88);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  const double okWidth = TextWidth(cr, "OK");
  cairo_move_to(cr, layout.buttonX + (kButtonWidth - okWidth) / 2, layout.buttonY + kButtonHeight / 2 + 5);
  cairo_show_text(cr, "OK");
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

void SetAtom(Display* display, Window window, const char* property, const char* value) {
  Atom atom = XInternAtom(display, value, False);
  XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atom), 1);
}

}  // namespace

int MessageBox(WindowHandle, const std::string& text, const std::string& caption, unsigned flags) {
  // Listing the monitors also prepares Xlib for threads before our own connection opens.
  const std::vector<MonitorDescription> monitors = ListMonitors();
  Display* display = monitors.empty() ? nullptr : XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
  }
  const Layout layout = MakeLayout(text);
  const Rect& area = monitors.front().rect;
  const int x = area.left + (area.Width() - layout.width) / 2;
  const int y = area.top + (area.Height() - layout.height) / 2;
  const int screen = DefaultScreen(display);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(display, screen);
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  Window window = XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(layout.width),
                                static_cast<unsigned>(layout.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixel | CWEventMask, &attributes);
  // The title before the class: whoever finds the box by its class finds it with its title.
  x11::SetWindowTitle(display, window, caption);
  XClassHint* hint = XAllocClassHint();
  if (hint != nullptr) {
    hint->res_name = const_cast<char*>(kMessageBoxClass);
    hint->res_class = const_cast<char*>(kMessageBoxClass);
    XSetClassHint(display, window, hint);
    XFree(hint);
  }
  SetAtom(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
  SetAtom(display, window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
  XSizeHints* size = XAllocSizeHints();
  if (size != nullptr) {
    size->flags = PPosition | PSize | PMinSize | PMaxSize;
    size->x = x;
    size->y = y;
    size->width = size->min_width = size->max_width = layout.width;
    size->height = size->min_height = size->max_height = layout.height;
    XSetWMNormalHints(display, window, size);
    XFree(size);
  }
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &deleteWindow, 1);
  XMapRaised(display, window);
  XFlush(display);

  cairo_surface_t* surface =
      cairo_xlib_surface_create(display, window, DefaultVisual(display, screen), layout.width, layout.height);
  bool pressed = false;
  bool done = false;
  auto inButton = [&](int px, int py) {
    return px >= layout.buttonX && px < layout.buttonX + kButtonWidth && py >= layout.buttonY &&
           py < layout.buttonY + kButtonHeight;
  };
  while (!done) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) Draw(surface, layout, flags, pressed);
        break;
      case KeyPress: {
        const KeySym sym = XLookupKeysym(&event.xkey, 0);
        done = sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space;
        break;
      }
      case ButtonPress:
        if (event.xbutton.button == Button1 && inButton(event.xbutton.x, event.xbutton.y)) {
          pressed = true;
          Draw(surface, layout, flags, pressed);
        }
        break;
      case ButtonRelease:
        if (event.xbutton.button == Button1 && pressed) {
          done = inButton(event.xbutton.x, event.xbutton.y);
          pressed = false;
          if (!done) Draw(surface, layout, flags, pressed);
        }
        break;
      case ClientMessage:
        done = static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
        break;
      case DestroyNotify:
        done = true;
        break;
      default:
        break;
    }
  }
  cairo_surface_destroy(surface);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return IDOK;
}

}  // namespace platform
