// The screensaver on two monitors of different sizes, 1920 x 1080 beside 1280 x 1024, set up
// on a display of its own as the shell's monitor tests set them: each monitor shows the
// picture that the same view shows on that monitor alone. The probe
// (tests/scene/tools/monitors_probe) runs the scene root as the renderer does, one window
// per monitor in the platform's order of the monitors, the one camera drawing a viewport in
// each, the frame started in the first window; the view is held (fixed sky time, seed,
// clocks and camera). The renderer program itself cannot hold a view: its camera flies by
// itself on the wall clock and its sky runs on from the instant it starts, so no two of its
// runs show one picture; what is chosen per window lies in the scene root, which the probe
// drives through the renderer's own steps (SetCurrentWindow, RenderWindowFrame).
//
// What the camera's work chooses for a view (the stars, the parts of the space spheres, the
// parts of the globe and the atmosphere's ring that it draws, the airplanes and ships the
// globe does not hide, the batches of buildings, the sun's visibility) is chosen for each
// window: what one window chose must not show in the other. Both orders are run: with the
// wider monitor the primary (drawn first), and with the narrower one.
//
// The pictures must be equal to the byte. Each window is a drawable of its monitor's size,
// as the window of the monitor alone is; the scene stands in the same state in both runs
// (nothing moves, nothing is left to chance: among blended objects of one priority and one
// depth the scene fixes the order itself), and the software rasteriser draws the same bytes
// from the same input. So a pixel that differs at all, by one level in one channel, is the
// work of the other window showing: the bound is no pixel and no level.
#include "support/private_xvfb.h"
#include "support/probe_run.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::ContentBuilt;
using test_support::Quoted;

const char* const kViews[] = {"orbit", "sunrise", "airplane", "ship"};
const char kWide[] = "1920x1080";
const char kNarrow[] = "1280x1024";
// The difference of a channel that a pixel may show (see the head of the file).
constexpr int kSlack = 0;

// A run of the probe on the monitors of the display, set as the shell's monitor tests set
// them ("+" the primary, "@" the monitor that takes the screen's output).
struct TRun {
  const char* Name;
  std::vector<std::string> Monitors;
};
const TRun kAlone[] = {
    {"wide-alone", {"+M1=0,0,1920,1080@"}},
    {"narrow-alone", {"+M2=1920,0,1280,1024@"}},
};
const TRun kSideBySide[] = {
    {"wide-primary", {"+M1=0,0,1920,1080@", "M2=1920,0,1280,1024"}},
    {"narrow-primary", {"M1=0,0,1920,1080", "+M2=1920,0,1280,1024@"}},
};

// A probe's picture as 0xRRGGBB pixels; empty when the file cannot be read.
struct TPicture {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};

TPicture LoadPicture(const fs::path& path) {
  TPicture picture;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    picture.Width = cairo_image_surface_get_width(surface);
    picture.Height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < picture.Height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < picture.Width; ++x) picture.Pixels.push_back(row[x] & 0xFFFFFFu);
    }
  }
  cairo_surface_destroy(surface);
  return picture;
}

// The largest difference of one channel between two pixels.
int ChannelDifference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int one = static_cast<int>((a >> shift) & 0xFF), other = static_cast<int>((b >> shift) & 0xFF);
    largest = std::max(largest, std::abs(one - other));
  }
  return largest;
}

struct TDifference {
  size_t Pixels = 0;  // that differ by more than the slack in a channel
  int Largest = 0;
};

// The pixels that differ between two pictures of one size; every pixel when the sizes differ.
TDifference Compare(const TPicture& a, const TPicture& b, int slack) {
  TDifference difference;
  if (a.Width != b.Width || a.Height != b.Height || a.Pixels.size() != b.Pixels.size()) {
    difference.Pixels = std::max(a.Pixels.size(), b.Pixels.size());
    difference.Largest = 255;
    return difference;
  }
  for (size_t i = 0; i < a.Pixels.size(); ++i) {
    const int d = ChannelDifference(a.Pixels[i], b.Pixels[i]);
    difference.Largest = std::max(difference.Largest, d);
    if (d > slack) ++difference.Pixels;
  }
  return difference;
}

// What the probe says it chose for each view and window: "<view> <size>" -> the rest of its line.
std::map<std::string, std::string> WorkLines(const std::string& output) {
  std::map<std::string, std::string> lines;
  const std::regex line("view ([a-z]+) ([0-9]+x[0-9]+) (stars=[^\\n]*)");
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
    lines[(*it)[1].str() + " " + (*it)[2].str()] = (*it)[3].str();
  }
  return lines;
}

struct TRunResult {
  fs::path Pictures;
  std::map<std::string, std::string> Work;
};

TEST(TwoMonitors, EachMonitorShowsWhatTheSameViewShowsOnThatMonitorAlone) {
  if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
  test_support::ScratchFolder scratch("orbiqua-monitors");
  ASSERT_FALSE(scratch.Path().empty());
  PrivateXvfb xvfb;
  ASSERT_TRUE(xvfb.Start(3200, 1080, 1)) << "could not start a private Xvfb";

  std::map<std::string, TRunResult> results;
  std::vector<TRun> runs(std::begin(kAlone), std::end(kAlone));
  runs.insert(runs.end(), std::begin(kSideBySide), std::end(kSideBySide));
  for (const TRun& run : runs) {
    SCOPED_TRACE(run.Name);
    ASSERT_TRUE(PrivateXvfb::SetMonitors(run.Monitors));
    const fs::path dir = scratch / run.Name;
    fs::create_directories(dir / "state");
    fs::create_directories(dir / "pictures");
    const test_support::TCommandRun probe = test_support::RunProbe(
        "monitors_probe", dir, Quoted(ORBIQUA_BIN_DIR) + " " + Quoted((dir / "pictures").string()));
    ASSERT_EQ(probe.ExitCode, 0) << probe.Output;
    ASSERT_NE(probe.Output.find("setup=1"), std::string::npos) << probe.Output;
    ASSERT_NE(probe.Output.find("shutdown=1"), std::string::npos) << probe.Output;
    EXPECT_TRUE(std::regex_search(probe.Output, std::regex("loaded=[^\\n]*Rirodoz"))) << probe.Output;
    // One window per monitor, the primary's first.
    std::string order;
    for (const std::string& monitor : run.Monitors) {
      const std::regex spec("\\+?M[0-9]=([0-9]+),([0-9]+),([0-9]+),([0-9]+)@?");
      std::smatch m;
      ASSERT_TRUE(std::regex_match(monitor, m, spec)) << monitor;
      const std::string line =
          "monitor " + m[3].str() + "x" + m[4].str() + "+" + m[1].str() + "+" + m[2].str() + "\n";
      if (monitor[0] == '+') {
        order = line + order;
      } else {
        order += line;
      }
    }
    EXPECT_NE(probe.Output.find(order), std::string::npos) << probe.Output;
    results[run.Name] = {dir / "pictures", WorkLines(probe.Output)};
    for (const char* view : kViews) {
      EXPECT_EQ(probe.Output.find(std::string("view ") + view + " none"), std::string::npos)
          << "the fixture's " << view << " is missing\n"
          << probe.Output;
    }
  }

  for (const TRun& run : kSideBySide) {
    for (const char* size : {kWide, kNarrow}) {
      const TRunResult& alone = results[std::string(size) == kWide ? "wide-alone" : "narrow-alone"];
      const TRunResult& both = results[run.Name];
      for (const char* view : kViews) {
        SCOPED_TRACE(::testing::Message() << run.Name << ", " << view << " on " << size);
        const std::string key = std::string(view) + " " + size;
        // The work chosen for the window is that of the monitor alone.
        ASSERT_EQ(both.Work.count(key), 1u) << key;
        ASSERT_EQ(alone.Work.count(key), 1u) << key;
        EXPECT_EQ(both.Work.at(key), alone.Work.at(key));
        const std::string file = std::string(view) + "-" + size + ".png";
        const TPicture a = LoadPicture(alone.Pictures / file);
        const TPicture b = LoadPicture(both.Pictures / file);
        ASSERT_FALSE(a.Pixels.empty()) << alone.Pictures / file;
        ASSERT_FALSE(b.Pixels.empty()) << both.Pictures / file;
        const TDifference difference = Compare(a, b, kSlack);
        EXPECT_EQ(difference.Pixels, 0u) << "largest channel difference " << difference.Largest;
      }
    }
  }
  // Every view asks each window for work of its own: the wider one sees more of the sky
  // beside the globe and its stars.
  const TRunResult& wide = results["wide-alone"];
  const TRunResult& narrow = results["narrow-alone"];
  for (const char* view : kViews) {
    SCOPED_TRACE(view);
    const std::string w = std::string(view) + " " + kWide, n = std::string(view) + " " + kNarrow;
    ASSERT_EQ(wide.Work.count(w), 1u);
    ASSERT_EQ(narrow.Work.count(n), 1u);
    EXPECT_GT(test_support::ProbeValue(wide.Work.at(w), "stars", -1),
              test_support::ProbeValue(narrow.Work.at(n), "stars", -1))
        << wide.Work.at(w) << " beside " << narrow.Work.at(n);
  }
  // ORBIQUA_KEEP_PICTURES=1 keeps the runs' pictures for a look, in the test's working
  // folder.
  if (std::getenv("ORBIQUA_KEEP_PICTURES") != nullptr) {
    const fs::path kept = fs::current_path() / "monitors-pictures";
    fs::remove_all(kept);
    for (const TRun& run : runs) {
      fs::copy(scratch / run.Name / "pictures", kept / run.Name, fs::copy_options::recursive);
    }
  }
}

}  // namespace
