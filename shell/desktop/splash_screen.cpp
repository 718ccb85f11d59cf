#include "shell/desktop/splash_screen.h"

#include "platform/window_overlay.h"

#include <OgreArchive.h>
#include <OgreDataStream.h>
#include <OgreException.h>

#include <cairo.h>
// libjpeg's header needs the standard types first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <csetjmp>
#include <iterator>
#include <thread>

namespace {

constexpr double kReferenceHeight = 1080.0;
constexpr int kSpinnerSide = 60;
constexpr double kSpinnerOffset = 144.0;
constexpr double kCyclesPerMs = 0.0007;
constexpr double kPi = 3.14159;
constexpr double kRingRadius = 26.3;

void SetArgb(cairo_t* cr, unsigned argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

// Reads a PNG image out of a block of memory.
struct TPngReader {
  const unsigned char* Data;
  std::size_t Size;
  std::size_t Offset;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<TPngReader*>(closure);
  if (reader->Size - reader->Offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->Data + reader->Offset, length);
  reader->Offset += length;
  return CAIRO_STATUS_SUCCESS;
}

bool IsJpeg(const std::string& bytes) { return bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0; }

// The decoder's errors end the decoding (a jump back, as libjpeg expects); its warnings of
// damaged data do too, so that a cut or damaged file gives no logo rather than a broken one.
struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1); }

void JpegMessage(j_common_ptr info, int level) {
  if (level < 0) JpegFail(info);
}

// A JPEG image out of a block of memory as a cairo image; null when it cannot be decoded.
// No C++ object lives between the jump's start and its end.
cairo_surface_t* DecodeJpeg(const unsigned char* data, std::size_t size) {
  jpeg_decompress_struct info;
  TJpegError error;
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JpegFail;
  error.Manager.emit_message = JpegMessage;
  cairo_surface_t* volatile image = nullptr;
  if (setjmp(error.Jump) != 0) {
    jpeg_destroy_decompress(&info);
    if (image != nullptr) cairo_surface_destroy(image);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Straight into cairo's layout: 32-bit pixels 0x00RRGGBB in the machine's byte order.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  info.out_color_space = JCS_EXT_BGRX;
#else
  info.out_color_space = JCS_EXT_XRGB;
#endif
  jpeg_start_decompress(&info);
  image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(info.output_width),
                                     static_cast<int>(info.output_height));
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) JpegFail(reinterpret_cast<j_common_ptr>(&info));
  cairo_surface_flush(image);
  unsigned char* pixels = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + static_cast<std::size_t>(info.output_scanline) * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  cairo_surface_mark_dirty(image);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return image;
}

}  // namespace

// One window's drawing state.
struct TSplashInstanceInfo {
  TSplashInstanceInfo(std::unique_ptr<platform::WindowOverlay> overlay, const TSplashRect& logo,
                      const TSplashRect& spinner)
      : Overlay(std::move(overlay)), LogoRect(logo), SpinnerRect(spinner), Context(cairo_create(Overlay->Surface())) {}
  ~TSplashInstanceInfo() { cairo_destroy(Context); }
  TSplashInstanceInfo(const TSplashInstanceInfo&) = delete;
  TSplashInstanceInfo& operator=(const TSplashInstanceInfo&) = delete;

  // Black, with the logo scaled into its rectangle.
  void DrawBackground(cairo_surface_t* logo) {
    cairo_save(Context);
    cairo_set_operator(Context, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(Context, 0, 0, 0);
    cairo_paint(Context);
    cairo_restore(Context);
    if (logo != nullptr && LogoRect.Width > 0 && LogoRect.Height > 0) {
      cairo_save(Context);
      cairo_translate(Context, LogoRect.X, LogoRect.Y);
      cairo_scale(Context, static_cast<double>(LogoRect.Width) / cairo_image_surface_get_width(logo),
                  static_cast<double>(LogoRect.Height) / cairo_image_surface_get_height(logo));
      cairo_set_source_surface(Context, logo, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(Context), CAIRO_FILTER_GOOD);
      cairo_paint(Context);
      cairo_restore(Context);
    }
  }

  // The spinner's picture scaled into its rectangle.
  void DrawSpinner(cairo_surface_t* spinner) {
    if (SpinnerRect.Width <= 0 || SpinnerRect.Height <= 0) return;
    cairo_save(Context);
    cairo_translate(Context, SpinnerRect.X, SpinnerRect.Y);
    cairo_scale(Context, static_cast<double>(SpinnerRect.Width) / kSpinnerSide,
                static_cast<double>(SpinnerRect.Height) / kSpinnerSide);
    cairo_set_source_surface(Context, spinner, 0, 0);
    cairo_paint(Context);
    cairo_restore(Context);
  }

  std::unique_ptr<platform::WindowOverlay> Overlay;
  TSplashRect LogoRect;
  TSplashRect SpinnerRect;
  cairo_t* Context;
};

void ComputeSplashLayout(int width, int height, int logoWidth, int logoHeight, TSplashRect* logo,
                         TSplashRect* spinner) {
  const double s = height / kReferenceHeight;
  TSplashRect l;
  l.Width = static_cast<int>(logoWidth * s);
  l.Height = static_cast<int>(logoHeight * s);
  l.X = (width - l.Width) / 2;
  l.Y = (height - l.Height) / 2;
  const double d = kSpinnerSide * s;
  TSplashRect r;
  r.X = static_cast<int>((width - d) * 0.5);
  r.Y = static_cast<int>((height - d) * 0.5 + kSpinnerOffset * s);
  r.Width = r.Height = static_cast<int>(d);
  if (logo != nullptr) *logo = l;
  if (spinner != nullptr) *spinner = r;
}

std::array<TSplashPoint, 5> SpinnerDotCorners(double cycles) {
  std::array<TSplashPoint, 5> corners{};
  const double centre = kSpinnerSide / 2.0 - kSpinnerDotSize / 2.0;
  for (int i = 0; i < 5; ++i) {
    const double g = 0.1 * i;
    const double m = std::fmod(g + cycles, 1.5);
    const double a = (0.5 - std::cos(std::min(m, 1.0) * kPi) * 0.5) * kPi * 2.0;
    const double u = a + std::cos(a + 1.570795) * 0.5;
    corners[i].X = std::sin(u) * kRingRadius + centre;
    corners[i].Y = -std::cos(u) * kRingRadius + centre;
  }
  return corners;
}

std::vector<platform::WindowHandle> CollectSplashWindows(const TMonitorInfo* records, unsigned count, int curMonitor,
                                                         int showBlackScreens, int enableMultiMonitorMode) {
  std::vector<platform::WindowHandle> windows;
  for (unsigned i = 0; i < count; ++i) {
    const TMonitorInfo& record = records[i];
    if (record.Window == 0) continue;
    if (showBlackScreens == 0 || enableMultiMonitorMode != 0 || record.AdapterIndex == curMonitor) {
      windows.push_back(record.Window);
    }
  }
  return windows;
}

SplashScreen::SplashScreen(const std::string& logoFileName, Ogre::Archive* archive, std::mutex* mutex)
    : m_LogoFileName(logoFileName), m_Archive(archive), m_Mutex(mutex) {}

SplashScreen::~SplashScreen() {
  stop();
  if (m_Task.valid()) m_Task.wait();
}

bool SplashScreen::stop() { return m_bRunning.exchange(false); }

bool SplashScreen::WaitForTask(int timeoutMs) {
  if (!m_Task.valid()) return true;
  return m_Task.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

cairo_surface_t* SplashScreen::LoadLogo(const std::string& fileName) {
  if (fileName.empty()) return nullptr;
  std::unique_lock<std::mutex> lock;
  if (m_Mutex != nullptr) lock = std::unique_lock<std::mutex>(*m_Mutex);

  std::string bytes;
  if (m_Archive != nullptr) {
    try {
      if (!m_Archive->exists(fileName)) return nullptr;
      Ogre::DataStreamPtr stream = m_Archive->open(fileName, true);
      if (!stream || stream->size() == 0) return nullptr;
      bytes.resize(stream->size());
      bytes.resize(stream->read(&bytes[0], bytes.size()));
    } catch (const Ogre::Exception&) {
      return nullptr;
    }
  } else {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return nullptr;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (bytes.empty()) return nullptr;

  if (IsJpeg(bytes)) return DecodeJpeg(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  TPngReader reader{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  return image;
}

void SplashScreen::start() {
  m_bRunning = true;
  cairo_surface_t* logo = LoadLogo(m_LogoFileName);
  const int logoWidth = logo != nullptr ? cairo_image_surface_get_width(logo) : 0;
  const int logoHeight = logo != nullptr ? cairo_image_surface_get_height(logo) : 0;
  // The overlays are made here, before the engine takes the windows: nothing changes a
  // window's children while the engine sets up its own drawing in it.
  auto instances = std::make_shared<std::vector<std::unique_ptr<TSplashInstanceInfo>>>();
  for (const platform::WindowHandle window : m_Windows) {
    auto overlay = platform::WindowOverlay::Create(window);
    if (!overlay) continue;
    TSplashRect logoRect, spinnerRect;
    ComputeSplashLayout(overlay->Width(), overlay->Height(), logoWidth, logoHeight, &logoRect, &spinnerRect);
    auto instance = std::make_unique<TSplashInstanceInfo>(std::move(overlay), logoRect, spinnerRect);
    TSplashInstanceInfo* info = instance.get();
    info->Overlay->Paint([&] { info->DrawBackground(logo); });
    instances->push_back(std::move(instance));
  }
  m_Task = std::async(std::launch::async, [this, logo, instances] { Draw(logo, std::move(*instances)); });
}

void SplashScreen::Draw(cairo_surface_t* logo, std::vector<std::unique_ptr<TSplashInstanceInfo>> instances) {
  cairo_surface_t* spinner = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSpinnerSide, kSpinnerSide);
  cairo_t* cr = cairo_create(spinner);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);

  const auto t0 = std::chrono::steady_clock::now();
  while (m_bRunning.load()) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double cycles = std::floor(ms) * kCyclesPerMs;

    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetArgb(cr, kSpinnerBackground);
    cairo_paint(cr);
    cairo_restore(cr);
    SetArgb(cr, kSpinnerDotColour);
    const double r = kSpinnerDotSize / 2.0;
    for (const TSplashPoint& corner : SpinnerDotCorners(cycles)) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, corner.X + r, corner.Y + r, r, 0.0, 2.0 * M_PI);
    }
    cairo_fill(cr);
    cairo_surface_flush(spinner);

    for (auto& instance : instances) {
      // The server does not keep what was drawn on a window that was covered.
      const bool exposed = instance->Overlay->TakeExposure();
      TSplashInstanceInfo* info = instance.get();
      info->Overlay->Paint([&] {
        if (exposed) info->DrawBackground(logo);
        info->DrawSpinner(spinner);
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSplashFrameMs));
  }

  cairo_destroy(cr);
  cairo_surface_destroy(spinner);
  instances.clear();  // the overlays go, and the windows below show again
  if (logo != nullptr) cairo_surface_destroy(logo);
}
