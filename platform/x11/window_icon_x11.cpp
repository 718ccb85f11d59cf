// Window icons: PNG files read with cairo, written as _NET_WM_ICON.
#include "platform/window.h"
#include "platform/x11/connection_x11.h"
#include "platform/x11/windows_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo.h>

namespace platform {

namespace {

// Larger pictures are left out: the property of one 512 x 512 picture is already 1 MiB
// (a "long" per pixel), more than a window manager wants to read.
constexpr int kLargestIconSide = 256;

// cairo's ARGB32 is premultiplied; the property's pixels are not.
uint32_t Unpremultiplied(uint32_t pixel) {
  const uint32_t alpha = pixel >> 24;
  if (alpha == 0) return 0;
  if (alpha == 255) return pixel;
  auto channel = [&](int shift) { return (((pixel >> shift) & 0xFF) * 255 + alpha / 2) / alpha; };
  return alpha << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

bool ReadPng(const std::string& path, IconImage& out) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  bool ok = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_surface_flush(image);
    const cairo_format_t format = cairo_image_surface_get_format(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    ok = (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) && width > 0 && height > 0 &&
         width <= kLargestIconSide && height <= kLargestIconSide;
    if (ok) {
      out.width = width;
      out.height = height;
      out.argb.resize(static_cast<size_t>(width) * height);
      const unsigned char* data = cairo_image_surface_get_data(image);
      const int stride = cairo_image_surface_get_stride(image);
      for (int y = 0; y < height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
          out.argb[static_cast<size_t>(y) * width + x] =
              format == CAIRO_FORMAT_RGB24 ? (0xFF000000u | row[x]) : Unpremultiplied(row[x]);
        }
      }
    }
  }
  cairo_surface_destroy(image);
  return ok;
}

}  // namespace

namespace x11 {

void SetIconProperty(Display* display, Window window, const Icon& icon) {
  // Width, height, then the pixels, for each picture; format 32 means C longs.
  std::vector<unsigned long> data;
  for (const IconImage& image : icon) {
    if (image.width <= 0 || image.height <= 0 ||
        image.argb.size() != static_cast<size_t>(image.width) * image.height) {
      continue;
    }
    data.push_back(static_cast<unsigned long>(image.width));
    data.push_back(static_cast<unsigned long>(image.height));
    data.insert(data.end(), image.argb.begin(), image.argb.end());
  }
  if (data.empty()) return;
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

}  // namespace x11

Icon LoadIconFiles(const std::vector<std::string>& paths) {
  Icon icon;
  for (const std::string& path : paths) {
    IconImage image;
    if (ReadPng(path, image)) icon.push_back(std::move(image));
  }
  return icon;
}

bool SetWindowIcon(WindowHandle window, const Icon& icon) {
  if (icon.empty() || !x11::FindOwnWindow(window, nullptr)) return false;
  Display* display = x11::Connection();
  if (display == nullptr) return false;
  const bool ok = x11::Guarded(display, [&] { x11::SetIconProperty(display, window, icon); });
  XFlush(display);
  return ok;
}

}  // namespace platform
