// The splash screen's plain logic: where the logo and the spinner go, where the spinner's
// dots are, which windows get the splash, and reading the logo.
#include "shell/desktop/splash_screen.h"

#include "tests/support/scratch_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <OgreArchive.h>
#include <OgreZip.h>

#include <cairo.h>
#include <unistd.h>
// libjpeg's header needs the standard types first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(SplashLayoutTest, LogoAndSpinnerScaleWithTheHeight) {
  struct Case {
    int width, height, logoWidth, logoHeight;
    TSplashRect logo, spinner;
  } cases[] = {
      {1920, 1080, 1000, 400, {460, 340, 1000, 400}, {930, 654, 60, 60}},
      {3840, 2160, 1000, 400, {920, 680, 2000, 800}, {1860, 1308, 120, 120}},
      {1280, 1024, 480, 160, {412, 436, 455, 151}, {611, 620, 56, 56}},  // sizes are truncated
      {800, 600, 0, 0, {400, 300, 0, 0}, {383, 363, 33, 33}},             // no logo: only the spinner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    TSplashRect logo, spinner;
    ComputeSplashLayout(c.width, c.height, c.logoWidth, c.logoHeight, &logo, &spinner);
    EXPECT_TRUE(logo == c.logo) << logo.X << "," << logo.Y << "," << logo.Width << "," << logo.Height;
    EXPECT_TRUE(spinner == c.spinner) << spinner.X << "," << spinner.Y << "," << spinner.Width << ","
                                      << spinner.Height;
  }
}

TEST(SplashSpinnerTest, DotsRunOnceRoundTheRingThenRestAtTheTop) {
  const double top = 30.0 - 3.7;
  const double ring = 26.3;
  // At phase 0 the first dot is at the top; the others trail it and have not left yet,
  // except by their own small start.
  auto at0 = SpinnerDotCorners(0.0);
  EXPECT_NEAR(at0[0].X, top, 1e-3);
  EXPECT_NEAR(at0[0].Y, top - ring, 1e-3);
  // Every dot stays on the ring.
  for (double h = 0.0; h < 3.0; h += 0.05) {
    for (const TSplashPoint& p : SpinnerDotCorners(h)) {
      EXPECT_NEAR(std::hypot(p.X - top, p.Y - top), ring, 1e-3) << "phase " << h;
    }
  }
  // Half way through its run the first dot is at the bottom; then it rests at the top.
  auto half = SpinnerDotCorners(0.5);
  EXPECT_NEAR(half[0].X, top, 0.5);
  EXPECT_NEAR(half[0].Y, top + ring, 0.5);
  for (const double rest : {1.0, 1.2, 1.49}) {
    EXPECT_NEAR(SpinnerDotCorners(rest)[0].Y, top - ring, 1e-3) << "phase " << rest;
  }
  // The run repeats every 1.5 units; the dots trail each other by 0.1.
  auto later = SpinnerDotCorners(1.5 + 0.3);
  auto now = SpinnerDotCorners(0.3);
  EXPECT_NEAR(later[2].X, now[2].X, 1e-6);
  EXPECT_NEAR(SpinnerDotCorners(0.4)[0].X, SpinnerDotCorners(0.3)[1].X, 1e-9);
  // A quarter of the way round it moves clockwise: right of the centre.
  EXPECT_GT(SpinnerDotCorners(0.3)[0].X, top);
}

TEST(SplashWindowsTest, BlackOnlyWindowsGetNoSplash) {
  TMonitorInfo records[3];
  for (int i = 0; i < 3; ++i) {
    records[i].AdapterIndex = i;
    records[i].Window = 100 + i;
  }
  struct Case {
    int cur, black, multi;
    std::vector<platform::WindowHandle> expected;
  } cases[] = {
      {1, 1, 0, {101}},            // black screens, one monitor shows the scene
      {1, 1, 1, {100, 101, 102}},  // every monitor shows it
      {1, 0, 0, {100, 101, 102}},  // no black screens
      {2, 0, 1, {100, 101, 102}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cur << c.black << c.multi);
    EXPECT_EQ(CollectSplashWindows(records, 3, c.cur, c.black, c.multi), c.expected);
  }
  // Records without a window are left out; in wallpaper mode only the desktop window exists.
  records[0].Window = 0;
  records[2].Window = 0;
  EXPECT_EQ(CollectSplashWindows(records, 3, 1, 1, 1), std::vector<platform::WindowHandle>{101});
  EXPECT_TRUE(CollectSplashWindows(records, 0, 0, 0, 0).empty());
}

class SplashLogoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = test_support::TemporaryPath("orbiqua-splash-XXXXXX");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    scratch_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
  static std::string Png(int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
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
  // A JPEG of width x height in one colour (0xRRGGBB), written by libjpeg.
  static std::string Jpeg(int width, int height, unsigned colour) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<unsigned char>(colour >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(colour >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(colour);
    }
    while (info.next_scanline < info.image_height) {
      JSAMPROW line = row.data();
      jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
  }
  // The colour (0xRRGGBB) at (x, y) of a decoded logo.
  static unsigned ColourAt(cairo_surface_t* image, int x, int y) {
    cairo_surface_flush(image);
    const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
  static int Width(cairo_surface_t* image) {
    if (image == nullptr) return -1;
    const int w = cairo_image_surface_get_width(image);
    cairo_surface_destroy(image);
    return w;
  }
  fs::path scratch_;
};

TEST_F(SplashLogoTest, TheLogoComesFromTheArchiveOrFromDisk) {
  const std::string png = Png(48, 16);
  const fs::path zip = scratch_ / "StartupResources.dat";
  test_support::ZipWriter writer;
  writer.Add("logo.png", png);
  writer.Add("broken.png", png.substr(0, png.size() / 2));
  writer.Add("empty.png", "");
  ASSERT_TRUE(writer.Write(zip.string()));
  Ogre::ZipArchiveFactory factory;
  Ogre::Archive* archive = factory.createInstance(zip.string(), true);
  archive->load();
  std::mutex mutex;
  SplashScreen fromArchive("logo.png", archive, &mutex);
  EXPECT_EQ(Width(fromArchive.LoadLogo("logo.png")), 48);
  EXPECT_EQ(Width(fromArchive.LoadLogo("missing.png")), -1);
  EXPECT_EQ(Width(fromArchive.LoadLogo("broken.png")), -1) << "an undecodable image gives no logo";
  EXPECT_EQ(Width(fromArchive.LoadLogo("empty.png")), -1);
  EXPECT_EQ(Width(fromArchive.LoadLogo("")), -1);
  EXPECT_TRUE(mutex.try_lock()) << "the mutex is held only while the logo loads";
  mutex.unlock();
  factory.destroyInstance(archive);

  std::ofstream(scratch_ / "logo.png", std::ios::binary) << png;
  std::ofstream(scratch_ / "text.png") << "not an image";
  SplashScreen fromDisk("logo.png", nullptr, nullptr);
  EXPECT_EQ(Width(fromDisk.LoadLogo((scratch_ / "logo.png").string())), 48);
  EXPECT_EQ(Width(fromDisk.LoadLogo((scratch_ / "text.png").string())), -1);
  EXPECT_EQ(Width(fromDisk.LoadLogo((scratch_ / "none.png").string())), -1);
}

// The application's logo is a JPEG ("logo.jpg"); its colours come through, and a JPEG that
// is cut short or damaged gives no logo rather than a half-grey one.
TEST_F(SplashLogoTest, AJpegLogoIsDecodedAndADamagedOneGivesNone) {
  const std::string jpeg = Jpeg(64, 24, 0xFF8000);
  // An end marker two bytes into the picture's data, which goes on after it.
  std::string damaged = jpeg;
  const size_t scan = damaged.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  const size_t header = static_cast<unsigned char>(damaged[scan + 2]) << 8 | static_cast<unsigned char>(damaged[scan + 3]);
  const size_t data = scan + 2 + header;
  ASSERT_LT(data + 4, damaged.size());
  damaged[data + 2] = '\xFF';
  damaged[data + 3] = '\xD9';
  const fs::path zip = scratch_ / "StartupResources.dat";
  test_support::ZipWriter writer;
  writer.Add("logo.jpg", jpeg);
  writer.Add("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  writer.Add("damaged.jpg", damaged);
  writer.Add("header.jpg", jpeg.substr(0, 3));
  ASSERT_TRUE(writer.Write(zip.string()));
  Ogre::ZipArchiveFactory factory;
  Ogre::Archive* archive = factory.createInstance(zip.string(), true);
  archive->load();
  SplashScreen splash("logo.jpg", archive, nullptr);
  cairo_surface_t* logo = splash.LoadLogo("logo.jpg");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(cairo_image_surface_get_height(logo), 24);
  for (const auto& at : {std::pair<int, int>{0, 0}, {31, 12}, {63, 23}}) {
    const unsigned c = ColourAt(logo, at.first, at.second);
    EXPECT_NEAR(static_cast<int>(c >> 16), 0xFF, 4) << std::hex << c;
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 0x80, 4) << std::hex << c;
    EXPECT_NEAR(static_cast<int>(c & 0xFF), 0x00, 4) << std::hex << c;
  }
  EXPECT_EQ(Width(logo), 64);
  EXPECT_EQ(Width(splash.LoadLogo("cut.jpg")), -1);
  EXPECT_EQ(Width(splash.LoadLogo("damaged.jpg")), -1);
  EXPECT_EQ(Width(splash.LoadLogo("header.jpg")), -1);
  factory.destroyInstance(archive);
}

TEST(SplashTaskTest, WithoutWindowsTheTaskStopsOnRequest) {
  SplashScreen splash("", nullptr, nullptr);
  EXPECT_FALSE(splash.IsRunning());
  splash.start();
  EXPECT_TRUE(splash.IsRunning());
  EXPECT_FALSE(splash.WaitForTask(50));
  EXPECT_TRUE(splash.stop());
  EXPECT_FALSE(splash.stop());
  EXPECT_TRUE(splash.WaitForTask(30000));
}

}  // namespace
