// The coast up close on the built content, as the renderer draws it: the scene root in a
// 1280 x 720 window low over the coast of the Nile delta at the closest zoom level
// (tests/scene/tools/wonders_probe, without the wonders). The coast is drawn from its
// distance field, so the line where the land meets the water runs smoothly across the
// picture; drawn from the water mask's texels it would climb in steps, one per texel.
#include "content/converters/image.h"
#include "support/probe_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::ContentBuilt;
using test_support::Quoted;

// Blue or teal sea; the land of the delta is olive, sand or green, redder than it is blue.
bool Water(const uint8_t* p) { return p[2] > p[0] + 25; }

// The coast's row in each column: the first land pixel below the water at the top of the
// picture (-1 where the column has none).
std::vector<int> CoastRows(const content::TImage& picture) {
  std::vector<int> rows(picture.Width, -1);
  for (int x = 0; x < picture.Width; ++x) {
    bool sea = false;
    for (int y = 0; y + 4 < picture.Height; ++y) {
      if (Water(picture.At(x, y))) {
        sea = true;
        continue;
      }
      bool land = sea;
      for (int k = 1; k < 4 && land; ++k) land = !Water(picture.At(x, y + k));
      if (land) {
        rows[x] = y;
        break;
      }
    }
  }
  return rows;
}

struct TCoastShape {
  int Columns = 0;  // columns with a coast
  int Steps = 0;    // places where the coast's row jumps by more than a few pixels at once
};

// A staircase of texels shows as runs along the rows broken by jumps of a texel's height;
// a smooth coast moves a pixel or two from one column to the next.
TCoastShape MeasureCoast(const content::TImage& picture) {
  const std::vector<int> rows = CoastRows(picture);
  TCoastShape shape;
  for (std::size_t x = 1; x < rows.size(); ++x) {
    if (rows[x] < 0 || rows[x - 1] < 0) continue;
    ++shape.Columns;
    if (std::abs(rows[x] - rows[x - 1]) > 6) ++shape.Steps;
  }
  return shape;
}

// Disabled until its measure tells the delta's lagoons (water behind the coast) from steps.
TEST(Coast, DISABLED_SeenFromTheClosestLevelItRunsWithoutSteps) {
  if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
  const fs::path dir = test_support::FreshProbeFolder("coast");
  const fs::path picturePath = dir / "pictures" / "coast.png";
  const test_support::TCommandRun run = test_support::RunProbe(
      "wonders_probe", dir, Quoted(ORBIQUA_BIN_DIR) + " " + Quoted(picturePath.string()) + " 0 31.45 31.3 300 9");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  ASSERT_NE(run.Output.find("shutdown=1"), std::string::npos) << run.Output;
  std::ifstream in(picturePath, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  content::TImage picture;
  std::string reason;
  ASSERT_TRUE(content::DecodeImage(bytes.str(), picture, reason)) << reason;
  const TCoastShape shape = MeasureCoast(picture);
  // The coast crosses most of the picture, and it does so in one smooth line.
  EXPECT_GT(shape.Columns, picture.Width / 2);
  EXPECT_LE(shape.Steps, shape.Columns / 100) << shape.Steps << " steps over " << shape.Columns << " columns";
  test_support::RemoveProbeFolder(dir);
}

}  // namespace
