// The splash screen on a private X server: the logo centred on black and the running
// spinner in every window it was given, drawn by its own task while the calling thread is
// busy, and gone once it is stopped; the application's start-up showing it during a slowed
// load and stopping it once the scene has started; and the start-up, finding its archives as
// the renderer does, drawing the logo of the start-up archive beside the programs.
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "shell/app/earth_wallpaper_application.h"
#include "shell/desktop/splash_screen.h"
#include "tests/support/isolated_test.h"
#include "support/private_xvfb.h"
#include "tests/shell/fake_power.h"
#include "tests/support/zip_reader.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <OgreArchive.h>
#include <OgreLog.h>
#include <OgreLogManager.h>
#include <OgreZip.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <unistd.h>
// libjpeg's header needs the standard types first.
#include <cstddef>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

namespace {

constexpr unsigned long kLogoColour = 0xFF8000;  // the test logo: one orange block

// A picture of part of the screen, read through a connection of its own.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<unsigned long> pixels;  // 0xRRGGBB

  unsigned long At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  int CountIf(const std::function<bool(unsigned long)>& test) const {
    int n = 0;
    for (unsigned long p : pixels) n += test(p) ? 1 : 0;
    return n;
  }
  bool operator==(const Capture& o) const { return pixels == o.pixels; }
};

Capture Grab(const TSplashRect& r) {
  Capture c;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return c;
  XImage* image = XGetImage(d, DefaultRootWindow(d), r.X, r.Y, r.Width, r.Height, AllPlanes, ZPixmap);
  if (image != nullptr) {
    c.width = r.Width;
    c.height = r.Height;
    for (int y = 0; y < r.Height; ++y) {
      for (int x = 0; x < r.Width; ++x) c.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return c;
}

// The children of a window, through a connection of its own.
std::vector<Window> Children(WindowHandle window) {
  std::vector<Window> found;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return found;
  Window root = None, parent = None, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, window, &root, &parent, &children, &n) != 0) {
    found.assign(children, children + n);
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(d);
  return found;
}

bool WaitUntil(const std::function<bool()>& done, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool NearColour(unsigned long pixel, unsigned long colour, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((colour >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}
bool IsDot(unsigned long p) { return NearColour(p, kSpinnerDotColour & 0xFFFFFF, 24); }
bool IsBlack(unsigned long p) { return p == 0; }

std::string PngOf(int width, int height, unsigned long colour) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(s);
  return bytes;
}

LRESULT PlainProcedure(WindowHandle w, unsigned m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

class SplashDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CloseDisplayConnection();
    ASSERT_TRUE(xvfb_.Start(2560, 720, 2)) << "could not start a private Xvfb";
    ASSERT_FALSE(folder_.Path().empty());
    scratch_ = folder_.Path();
    ResetMessageQueue();
  }
  void TearDown() override {
    ResetMessageQueue();
    CloseDisplayConnection();
    xvfb_.Stop();
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  // A black window of ours, shown.
  WindowHandle MakeWindow(int x, int width, int height) {
    WindowClass wc;
    wc.name = "Splash Test Window";
    wc.procedure = PlainProcedure;
    if (!RegisterWindowClass(wc)) return 0;
    const WindowHandle w = CreateWindow(0, wc.name, "splash", WS_POPUP | WS_VISIBLE, x, 0, width, height, 0);
    Message m;
    while (PeekMessage(m, true)) DispatchMessage(m);
    return w;
  }

  PrivateXvfb xvfb_;
  test_support::ScratchFolder folder_{"orbiqua-splash"};
  fs::path scratch_;
};

TEST_F(SplashDisplayTest, LogoAndRunningSpinnerInEveryWindowUntilStopped) {
  // Two windows of different sizes, one per monitor; a 480 x 160 logo.
  const fs::path zip = scratch_ / "StartupResources.dat";
  test_support::ZipWriter writer;
  writer.Add("logo.png", PngOf(480, 160, kLogoColour));
  ASSERT_TRUE(writer.Write(zip.string()));
  Ogre::ZipArchiveFactory factory;
  Ogre::Archive* archive = factory.createInstance(zip.string(), true);
  archive->load();

  const WindowHandle big = MakeWindow(0, 1280, 720);
  const WindowHandle small = MakeWindow(1280, 640, 360);
  ASSERT_NE(big, 0u);
  ASSERT_NE(small, 0u);
  std::mutex mutex;
  auto splash = std::make_unique<SplashScreen>("logo.png", archive, &mutex);
  splash->AddWindow(big);
  splash->AddWindow(small);
  splash->start();

  // The calling thread is busy from here on (a slowed load); only the task draws.
  struct Target {
    int left;
    int width;
    int height;
  } targets[] = {{0, 1280, 720}, {1280, 640, 360}};
  for (const Target& t : targets) {
    SCOPED_TRACE(::testing::Message() << t.width << " x " << t.height);
    TSplashRect logo, spinner;
    ComputeSplashLayout(t.width, t.height, 480, 160, &logo, &spinner);
    logo.X += t.left;
    spinner.X += t.left;
    // The logo fills its rectangle, centred on black.
    const TSplashRect inner{logo.X + 2, logo.Y + 2, logo.Width - 4, logo.Height - 4};
    EXPECT_TRUE(WaitUntil([&] {
      const Capture c = Grab(inner);
      return !c.pixels.empty() && c.CountIf([](unsigned long p) { return p == kLogoColour; }) == inner.Width * inner.Height;
    })) << "no logo";
    const Capture band = Grab({t.left, 0, t.width, logo.Y - 2});
    EXPECT_EQ(band.CountIf(IsBlack), t.width * (logo.Y - 2)) << "black above the logo";
    // The spinner runs: its dots show, and move between two pictures.
    Capture first;
    EXPECT_TRUE(WaitUntil([&] {
      first = Grab(spinner);
      return first.CountIf(IsDot) > 0;
    })) << "no spinner dots";
    Capture second;
    EXPECT_TRUE(WaitUntil([&] {
      second = Grab(spinner);
      return !(second == first) && second.CountIf(IsDot) > 0;
    })) << "the spinner does not move";
    // Each window holds exactly one overlay while the splash runs.
    EXPECT_EQ(Children(t.left == 0 ? big : small).size(), 1u);
  }

  // Stopped: the task ends within a pass, its overlays go and the windows show black again.
  EXPECT_TRUE(splash->stop());
  EXPECT_TRUE(splash->WaitForTask(30000));
  for (const WindowHandle w : {big, small}) EXPECT_TRUE(WaitUntil([&] { return Children(w).empty(); }));
  TSplashRect logo;
  ComputeSplashLayout(1280, 720, 480, 160, &logo, nullptr);
  EXPECT_TRUE(WaitUntil([&] {
    const Capture c = Grab(logo);
    return c.CountIf(IsBlack) == logo.Width * logo.Height;
  })) << "the window below shows again";
  splash.reset();
  factory.destroyInstance(archive);
  DestroyWindow(big);
  DestroyWindow(small);
}

TEST_F(SplashDisplayTest, AWindowThatIsGoneGetsNoSplashAndBreaksNothing) {
  const WindowHandle window = MakeWindow(0, 800, 600);
  ASSERT_NE(window, 0u);
  SplashScreen splash("", nullptr, nullptr);  // no logo: black and the spinner only
  splash.AddWindow(0x7FFFFFF);                // no such window
  splash.AddWindow(window);
  splash.start();
  TSplashRect spinner;
  ComputeSplashLayout(800, 600, 0, 0, nullptr, &spinner);
  EXPECT_TRUE(WaitUntil([&] { return Grab(spinner).CountIf(IsDot) > 0; }));
  const Capture middle = Grab({300, 200, 200, 100});
  EXPECT_EQ(middle.CountIf(IsBlack), 200 * 100);
  // The window goes while the splash still draws; the task carries on and ends.
  DestroyWindow(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(splash.IsRunning());
  splash.stop();
  EXPECT_TRUE(splash.WaitForTask(30000));
}

// The application, with the settings chosen here and a fake machine power; it shows the
// splash while the scene loads.
class SplashTestApplication : public CEarthWallpaperApplication {
 public:
  explicit SplashTestApplication(const std::string& arguments) : CEarthWallpaperApplication(arguments) {
    SetPower(std::make_unique<FakePower>(&power));
  }
  HRESULT LoadSettings() override {
    CEarthWallpaperApplication::LoadSettings();
    m_Settings.GetValue("CurMonitor") = Node::Value::FromInt(0);
    m_Settings.GetValue("EnableMultiMonitorMode") = Node::Value::FromInt(0);
    m_Settings.GetValue("ShowBlackScreens") = Node::Value::FromInt(1);
    if (onLogReady) onLogReady();
    return S_OK;
  }
  // The archives are where the programs are built, or, with `ownLookup`, wherever the
  // renderer's own search finds them.
  std::string GetResourcePath() override {
    return ownLookup ? CEarthWallpaperApplication::GetResourcePath() : ORBIQUA_BIN_DIR;
  }
  SplashScreen* Splash() const { return m_Splash.get(); }

  FakePowerState power;
  std::function<void()> onLogReady;
  bool ownLookup = false;
};

// Calls its action once, on the first log line written while a condition holds: the
// start-up's own log lines become the place where the load is slowed down.
class OnceOnLogLine : public Ogre::LogListener {
 public:
  OnceOnLogLine(std::function<bool()> when, std::function<void()> action)
      : when_(std::move(when)), action_(std::move(action)) {}
  void messageLogged(const Ogre::String&, Ogre::LogMessageLevel, bool, const Ogre::String&, bool&) override {
    if (done_ || !when_()) return;
    done_ = true;
    action_();
  }
  bool Done() const { return done_; }

 private:
  std::function<bool()> when_;
  std::function<void()> action_;
  bool done_ = false;
};

// `listener` hears the program log from the moment the application has opened it, and no
// longer than this object lives.
class ListeningToTheLog {
 public:
  ListeningToTheLog(SplashTestApplication& app, OnceOnLogLine& listener) : listener_(&listener) {
    app.onLogReady = [this] {
      if (listening_ || Ogre::LogManager::getSingletonPtr() == nullptr) return;
      Ogre::LogManager::getSingleton().getDefaultLog()->addListener(listener_);
      listening_ = true;
    };
  }
  ~ListeningToTheLog() {
    if (listening_ && Ogre::LogManager::getSingletonPtr() != nullptr) {
      Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(listener_);
    }
  }
  ListeningToTheLog(const ListeningToTheLog&) = delete;
  ListeningToTheLog& operator=(const ListeningToTheLog&) = delete;

 private:
  OnceOnLogLine* listener_;
  bool listening_ = false;
};

// The settings, the log and the runtime folder of the process in `scratch`.
void UseScratchFolders(const fs::path& scratch) {
  for (const char* sub : {"state", "config", "run"}) fs::create_directories(scratch / sub);
  fs::permissions(scratch / "run", fs::perms::owner_all);
  setenv("XDG_STATE_HOME", (scratch / "state").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
}

// The start-up of the application, in a process of its own (the engine's objects exist
// once per process).
void CheckStartUpSplash(const fs::path& scratch_) {
  UseScratchFolders(scratch_);
  SplashTestApplication app("");  // screensaver: two monitors, the second one black only
  Capture logoSeen, spinnerFirst, spinnerSecond;
  std::vector<Window> overlaysOnBlack;
  TSplashRect logo, spinner;
  ComputeSplashLayout(1280, 720, 480, 160, &logo, &spinner);  // the logo of StartupResources.dat
  // While the splash runs, the start-up stops here until both pictures are taken.
  OnceOnLogLine slow([&] { return app.Splash() != nullptr && app.Splash()->IsRunning(); },
                     [&] {
                       WaitUntil([&] {
                         logoSeen = Grab(logo);
                         return logoSeen.CountIf([](unsigned long p) { return p != 0; }) >
                                logo.Width * logo.Height / 10;
                       });
                       WaitUntil([&] {
                         spinnerFirst = Grab(spinner);
                         return spinnerFirst.CountIf(IsDot) > 0;
                       });
                       WaitUntil([&] {
                         spinnerSecond = Grab(spinner);
                         return !(spinnerSecond == spinnerFirst);
                       });
                       overlaysOnBlack = Children(app.Monitor(1).Window);
                     });
  const ListeningToTheLog listening(app, slow);
  ASSERT_EQ(app.Create(nullptr), S_OK);
  ASSERT_TRUE(slow.Done()) << "no log line while the splash ran";
  EXPECT_GT(logoSeen.CountIf([](unsigned long p) { return p != 0; }), logo.Width * logo.Height / 10)
      << "the logo shows";
  EXPECT_GT(spinnerFirst.CountIf(IsDot), 0) << "the spinner shows";
  EXPECT_FALSE(spinnerSecond == spinnerFirst) << "the spinner runs";
  EXPECT_TRUE(overlaysOnBlack.empty()) << "the black-only window gets no splash";
  ASSERT_NE(app.Splash(), nullptr);
  EXPECT_EQ(app.Splash()->Windows(), std::vector<WindowHandle>{app.MainWindow()});
  // The scene has started: the splash stops and its overlay goes.
  EXPECT_TRUE(app.IsSceneStarted());
  EXPECT_FALSE(app.Splash()->IsRunning());
  EXPECT_TRUE(app.Splash()->WaitForTask(30000));
  EXPECT_TRUE(WaitUntil([&] { return Children(app.MainWindow()).empty(); }));
}

TEST_F(SplashDisplayTest, StartUpShowsTheSplashOnTheSceneWindowsOnlyAndStopsItWhenTheSceneStarted) {
  test_support::RunIsolated([&] { CheckStartUpSplash(scratch_); });
}

// A picture of 0xRRGGBB pixels.
struct TPicture {
  int Width = 0;
  int Height = 0;
  std::vector<unsigned long> Pixels;
  unsigned long At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// The logo that the start-up archive beside the programs holds, "logo.jpg" of
// "StartupResources.dat", read with the tests' own zip reader and decoded with libjpeg;
// empty when it cannot be read.
TPicture ArchivedLogo() {
  TPicture logo;
  test_support::ZipReader zip;
  if (!zip.Open(std::string(ORBIQUA_BIN_DIR) + "/StartupResources.dat")) return logo;
  const test_support::TZipMember* member = zip.Find("logo.jpg");
  std::string bytes;
  if (member == nullptr || !zip.Read(*member, bytes)) return logo;
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    logo.Width = static_cast<int>(info.output_width);
    logo.Height = static_cast<int>(info.output_height);
    std::vector<unsigned char> row(static_cast<size_t>(logo.Width) * 3);
    while (info.output_scanline < info.output_height) {
      unsigned char* line = row.data();
      jpeg_read_scanlines(&info, &line, 1);
      for (int x = 0; x < logo.Width; ++x) {
        const unsigned long r = row[x * 3], g = row[x * 3 + 1], b = row[x * 3 + 2];
        logo.Pixels.push_back(r << 16 | g << 8 | b);
      }
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return logo;
}

// The logo shrunk to `width` x `height` by the mean of the part of it under each pixel.
TPicture Shrunk(const TPicture& logo, int width, int height) {
  TPicture out;
  out.Width = width;
  out.Height = height;
  const double sx = static_cast<double>(logo.Width) / width, sy = static_cast<double>(logo.Height) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0}, area = 0;
      const int bottom = std::min(logo.Height, static_cast<int>(std::ceil((y + 1) * sy)));
      const int right = std::min(logo.Width, static_cast<int>(std::ceil((x + 1) * sx)));
      for (int v = static_cast<int>(y * sy); v < bottom; ++v) {
        const double h = std::min((y + 1) * sy, v + 1.0) - std::max(y * sy, static_cast<double>(v));
        for (int u = static_cast<int>(x * sx); u < right; ++u) {
          const double w = (std::min((x + 1) * sx, u + 1.0) - std::max(x * sx, static_cast<double>(u))) * h;
          const unsigned long p = logo.At(u, v);
          for (int k = 0; k < 3; ++k) sum[k] += w * ((p >> (16 - 8 * k)) & 0xFF);
          area += w;
        }
      }
      unsigned long p = 0;
      for (int k = 0; k < 3; ++k) p = p << 8 | static_cast<unsigned long>(std::lround(sum[k] / area));
      out.Pixels.push_back(p);
    }
  }
  return out;
}

// The pixels of the capture that differ from the picture by more than `slack` in a channel.
int Differing(const Capture& capture, const TPicture& picture, int slack) {
  int n = 0;
  for (int y = 0; y < picture.Height; ++y) {
    for (int x = 0; x < picture.Width; ++x) n += NearColour(capture.At(x, y), picture.At(x, y), slack) ? 0 : 1;
  }
  return n;
}

// The renderer's start-up, in a process of its own, run from the folder of the programs so
// that its own search finds the archives there: while the load is held at a log line, the
// splash over the scene's window is captured where the logo goes.
void CheckStartUpLogo(const fs::path& scratch, const TPicture& logo, Capture& seen, TSplashRect& rect) {
  UseScratchFolders(scratch);
  ASSERT_EQ(chdir(ORBIQUA_BIN_DIR), 0);
  SplashTestApplication app("");
  app.ownLookup = true;
  ComputeSplashLayout(1280, 720, logo.Width, logo.Height, &rect, nullptr);
  // The logo is drawn once, before the spinner runs: two equal captures with the logo in
  // them are the drawn logo.
  OnceOnLogLine slow([&] { return app.Splash() != nullptr && app.Splash()->IsRunning(); },
                     [&] {
                       Capture last;
                       WaitUntil([&] {
                         const Capture now = Grab(rect);
                         const bool drawn = now == last && now.CountIf([](unsigned long p) { return p != 0; }) > 0;
                         last = now;
                         return drawn;
                       });
                       seen = last;
                     });
  const ListeningToTheLog listening(app, slow);
  ASSERT_EQ(app.Create(nullptr), S_OK);
  ASSERT_TRUE(slow.Done()) << "no log line while the splash ran";
  EXPECT_NE(platform::ReadWholeFile(scratch / "state" / "tolvane" / "Orbiqua.log")
                .find(std::string("Resources path: ") + ORBIQUA_BIN_DIR),
            std::string::npos)
      << "the renderer's search found the archives elsewhere";
}

// The splash of the renderer's start-up shows the logo of the start-up archive, pixel by
// pixel: the screen where the logo goes against the archive's logo (480 x 160) shrunk to
// the splash's 320 x 106 on a window 720 pixels high by the mean of what each pixel covers.
// The splash scales the logo with cairo's good filter, which shrinking by so little takes
// that same mean, in 8-bit steps: it comes within 2 levels of the mean (1290 of its 33920
// pixels differ at all). The bound is twice that, 4 levels in every pixel; the logo moved by
// one pixel differs by more in some 4000.
constexpr int kLogoSlack = 4;

TEST_F(SplashDisplayTest, TheRenderersStartUpDrawsTheLogoOfItsStartupArchive) {
  const TPicture logo = ArchivedLogo();
  ASSERT_FALSE(logo.Pixels.empty()) << "no logo.jpg in " << ORBIQUA_BIN_DIR << "/StartupResources.dat";
  test_support::RunIsolated([&] {
    Capture seen;
    TSplashRect rect;
    CheckStartUpLogo(scratch_ / "renderer", logo, seen, rect);
    ASSERT_EQ(seen.width, rect.Width);
    ASSERT_EQ(seen.height, rect.Height);
    const TPicture expected = Shrunk(logo, rect.Width, rect.Height);
    const int pixels = rect.Width * rect.Height;
    EXPECT_EQ(Differing(seen, expected, kLogoSlack), 0);
    // The bound tells the logo from itself a pixel aside.
    TPicture moved = expected;
    for (int y = 0; y < moved.Height; ++y) {
      for (int x = moved.Width - 1; x > 0; --x) moved.Pixels[y * moved.Width + x] = expected.At(x - 1, y);
    }
    EXPECT_GT(Differing(seen, moved, kLogoSlack), pixels / 20);
  });
}

}  // namespace
