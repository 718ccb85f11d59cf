// The whole scene holds its cost: on fixed views (tests/scene/tools/frame_cost_probe, every
// layer, fixed time and seed) the fragment-shader invocations per pixel and the vertices per
// frame may not rise more than a tenth above the budget. The GL's pipeline statistics count
// what a frame asks of the GL, not how fast the machine is, so the budget holds on any
// machine with llvmpipe.
#include "support/probe_folder.h"
#include "support/probe_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

// The budget, per view and for the mean over the views: fragments per pixel, vertices per
// frame. These are the figures to change when the scene's cost is meant to change. The
// deep-space spheres cut their triangles along the globe's outline where the view sees
// them (some 300 to 700 vertices a view); out of view the pieces would cost the vertex
// program some 900 to 1,600 more in the night and the low views, for nothing.
struct TBudget {
  const char* View;
  double FragmentsPerPixel;
  double Vertices;
};
constexpr TBudget kBudget[] = {
    {"far-day", 2.90, 62300},
    {"terminator", 3.09, 71700},
    {"night", 3.15, 35300},
    {"low-slant", 4.28, 96300},
    {"limb", 3.86, 108700},
    {"mean", 3.45, 74900},
};
// How far a count may rise above its budget.
constexpr double kTolerance = 1.10;

using test_support::ContentBuilt;
using test_support::Quoted;

TEST(FrameCost, TheWholeSceneStaysWithinItsBudgetOnFixedViews) {
  if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
  const test_support::TProbeFolder folder("frame-cost");
  const fs::path& dir = folder.Path();
  const test_support::TCommandRun run =
      test_support::RunProbe("frame_cost_probe", dir, Quoted(ORBIQUA_BIN_DIR) + " " + Quoted((dir / "pictures").string()));
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  ASSERT_NE(run.Output.find("setup=1"), std::string::npos) << run.Output;
  EXPECT_TRUE(std::regex_search(run.Output, std::regex("loaded=[^\\n]*Core\\b"))) << run.Output;

  for (const TBudget& budget : kBudget) {
    SCOPED_TRACE(budget.View);
    std::smatch m;
    const std::string head = std::string(budget.View) == "mean" ? "mean" : std::string("view ") + budget.View;
    ASSERT_TRUE(std::regex_search(run.Output, m,
                                  std::regex(head + " fragments_per_pixel=([0-9.]+) vertices=([0-9]+)")))
        << run.Output;
    const double fragments = std::stod(m[1].str()), vertices = std::stod(m[2].str());
    // The view drew the scene: a frame with nothing in it would pass any budget.
    EXPECT_GT(fragments, 0.5) << run.Output;
    EXPECT_GT(vertices, 1000.0) << run.Output;
    EXPECT_LE(fragments, budget.FragmentsPerPixel * kTolerance) << run.Output;
    EXPECT_LE(vertices, budget.Vertices * kTolerance) << run.Output;
  }
  // The software GL runs every branch of a program, taken or not: where no ground detail
  // shows, the continents and the ocean draw their programs without it, and where it
  // shows, those with it. From afar none shows.
  const std::regex programs("programs ([a-z-]+) detail=([01])((?: [^ \\n]+)+)");
  int views = 0;
  for (std::sregex_iterator it(run.Output.begin(), run.Output.end(), programs), end; it != end; ++it, ++views) {
    const std::string view = (*it)[1].str(), names = (*it)[3].str();
    const bool detail = (*it)[2].str() == "1";
    SCOPED_TRACE(view);
    if (view == "far-day") {
      EXPECT_FALSE(detail);
    }
    const std::regex name(" ([^ ]+)");
    int count = 0;
    for (std::sregex_iterator n(names.begin(), names.end(), name), none; n != none; ++n, ++count) {
      const std::string program = (*n)[1].str();
      const bool far = program.size() > 4 && program.compare(program.size() - 4, 4, "_far") == 0;
      EXPECT_EQ(far, !detail) << program;
    }
    // The continents (land and polar ice) and the ocean.
    EXPECT_GE(count, 3) << names;
  }
  EXPECT_EQ(views, 5) << run.Output;
  // On the software GL the ocean reads its water mask and its shallow water as plain pixels
  // (decoded once the first frames are shown): a compressed block is decoded on every texel
  // fetched.
  const std::regex maps("maps ([a-z-]+) Alpha=(\\S+) Depth=(\\S+)");
  int mapViews = 0;
  for (std::sregex_iterator it(run.Output.begin(), run.Output.end(), maps), end; it != end; ++it, ++mapViews) {
    SCOPED_TRACE((*it)[1].str());
    EXPECT_EQ((*it)[2].str(), "PF_R8");
    EXPECT_EQ((*it)[3].str(), "PF_RG8");
  }
  EXPECT_EQ(mapViews, 5) << run.Output;
  EXPECT_NE(run.Output.find("shutdown=1"), std::string::npos) << run.Output;
}

}  // namespace
