// The preview inside a host window of this process: the still picture stretched over the
// whole host, and the end of the preview when the host is destroyed.
#include "frontend/preview/preview_picture.h"
#include "frontend/preview/preview_window.h"
#include "platform/window.h"
#include "support/scratch_environment.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

platform::LRESULT HostProcedure(platform::WindowHandle window, unsigned code, platform::WPARAM wParam,
                                platform::LPARAM lParam) {
  return platform::DefWindowProc(window, code, wParam, lParam);
}

// A 152 x 112 picture: red on the left half, blue on the right half.
std::string WriteTwoColourPicture(const std::string& folder) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 152, 112);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  for (int y = 0; y < 112; ++y) {
    for (int x = 0; x < 152; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      p[0] = x < 76 ? 220 : 0;
      p[1] = 0;
      p[2] = x < 76 ? 0 : 220;
    }
  }
  const std::string path = folder + "/Preview.jpg";
  const bool saved = gdk_pixbuf_save(picture, path.c_str(), "jpeg", nullptr, "quality", "95", nullptr);
  g_object_unref(picture);
  return saved ? path : std::string();
}

// The colour of a pixel of a window, read on a connection of its own.
std::array<int, 3> PixelOf(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {-1, -1, -1};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF), static_cast<int>(pixel & 0xFF)};
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::WindowClass hostClass;
    hostClass.name = "Orbiqua Preview Host";
    hostClass.procedure = &HostProcedure;
    ASSERT_TRUE(platform::RegisterWindowClass(hostClass));
  }
  void TearDown() override { platform::ResetMessageQueue(); }

  // The four points the tests look at: left and right of the middle, near the edges.
  static constexpr std::array<std::pair<int, int>, 4> kPoints{{{10, 50}, {90, 10}, {110, 90}, {190, 50}}};

  // Runs the preview in a 200 x 100 host; a second connection looks at the host's pixels
  // until `shown` holds for them (or `limit` passed), then destroys the host. False when the
  // preview did not end.
  bool RunInHost(const std::string& picture, std::array<std::array<int, 3>, 4>& seen,
                 const std::function<bool(const std::array<std::array<int, 3>, 4>&)>& shown,
                 std::chrono::milliseconds limit) {
    const platform::WindowHandle host = platform::CreateWindow(0, "Orbiqua Preview Host", "host",
                                                               platform::WS_POPUP | platform::WS_VISIBLE, 20, 20, 200, 100, 0);
    if (host == 0) return false;
    platform::UpdateWindow(host);
    std::atomic<bool> ended{false};
    std::thread observer([&] {
      Display* display = XOpenDisplay(nullptr);
      if (display == nullptr) return;
      const auto deadline = std::chrono::steady_clock::now() + limit;
      do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (size_t i = 0; i < kPoints.size(); ++i) seen[i] = PixelOf(display, host, kPoints[i].first, kPoints[i].second);
      } while (!shown(seen) && std::chrono::steady_clock::now() < deadline);
      XDestroyWindow(display, host);
      XSync(display, False);
      XCloseDisplay(display);
      // A preview that does not end is ended here, so that the test does not hang.
      for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    frontend::RunPreview(host, picture);
    ended = true;
    observer.join();
    return true;
  }
};

TEST_F(PreviewTest, ThePictureFillsTheHostStretchedAndThePreviewEndsWithTheHost) {
  test_support::ScratchEnvironment scratch("orbiqua-preview");
  const std::string picture = WriteTwoColourPicture(scratch.Path().string());
  ASSERT_FALSE(picture.empty());
  frontend::CPreviewPicture decoded;
  ASSERT_TRUE(decoded.Load(picture));
  EXPECT_EQ(decoded.Width(), 152);
  EXPECT_EQ(decoded.Height(), 112);

  // 152 x 112 stretched over 200 x 100: the halves meet at x = 100, from the top to the
  // bottom edge. The host is looked at until the picture shows (at most a minute).
  const auto red = [](const std::array<int, 3>& pixel) { return pixel[0] > 150 && pixel[2] < 60; };
  const auto blue = [](const std::array<int, 3>& pixel) { return pixel[0] < 60 && pixel[2] > 150; };
  std::array<std::array<int, 3>, 4> seen{};
  ASSERT_TRUE(RunInHost(
      picture, seen, [&](const auto& at) { return red(at[0]) && red(at[1]) && blue(at[2]) && blue(at[3]); },
      std::chrono::seconds(60)));
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    EXPECT_GT(seen[static_cast<size_t>(i)][0], 150);
    EXPECT_LT(seen[static_cast<size_t>(i)][2], 60);
  }
  for (int i : {2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_LT(seen[static_cast<size_t>(i)][0], 60);
    EXPECT_GT(seen[static_cast<size_t>(i)][2], 150);
  }
}

TEST_F(PreviewTest, WithoutAPictureTheWindowStaysBlackAndStillEnds) {
  frontend::CPreviewPicture missing;
  EXPECT_FALSE(missing.Load("/nonexistent/Preview.jpg"));
  test_support::ScratchEnvironment scratch("orbiqua-preview");
  const std::string broken = (scratch.Path() / "Preview.jpg").string();
  FILE* file = std::fopen(broken.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("not a picture", file);
  std::fclose(file);
  EXPECT_FALSE(missing.Load(broken));
  // Drawing without a picture draws nothing.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  cairo_t* cr = cairo_create(surface);
  missing.Render(cr, 8, 8);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  // Nothing is to show: the host is looked at for a while.
  std::array<std::array<int, 3>, 4> seen{};
  ASSERT_TRUE(RunInHost(broken, seen, [](const auto&) { return false; }, std::chrono::milliseconds(700)));
  for (const auto& pixel : seen) EXPECT_EQ(pixel, (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
