// The coast up close on the built content, as the renderer draws it by default: the scene
// root in a 1280 x 720 window low over the straight coast of the desert west of the Nile
// delta at the closest zoom level (tests/scene/tools/wonders_probe, without the wonders; sea
// at the top, sand below, no lagoons behind the coast), its textures loaded as the
// renderer's settings have it for an empty store (shrinking on): the day map and the normal
// map, made at the imagery's 8192 x 4096, come in at 4096 x 2048. The coast is drawn from its distance field, so
// the land meets the water along a sharp edge that follows a smooth line; drawn from the
// water mask's texels it climbs in blurred steps, one per texel. The water runs on to the
// coast smoothly, lighter over the shallow shelf.
#include "content/converters/image.h"
#include "support/probe_folder.h"
#include "support/probe_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::ContentBuilt;
using test_support::Quoted;

// Blue sea; the desert is sand, far redder than it is blue.
bool Water(const uint8_t* p) { return p[2] > p[0] + 25; }
bool Land(const uint8_t* p) { return p[0] > p[2] + 60; }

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
  int Columns = 0;         // columns with a coast
  double OffLine = 0.0;    // share of them more than 2 pixels off the coast's smooth line
  double Blurred = 0.0;    // share of them whose edge from water to land is over 4 pixels wide
};

// The smooth line is the coast's own row averaged over 33 columns: steps of texels leave it
// by up to half a step on either side, a smooth coast by a pixel or so. The edge's width is
// the run of rows from the last clear water to the first clear land.
TCoastShape MeasureCoast(const content::TImage& picture) {
  const std::vector<int> rows = CoastRows(picture);
  const int reach = 16;
  TCoastShape shape;
  int lined = 0, offLine = 0, blurred = 0;
  for (int x = 0; x < picture.Width; ++x) {
    if (rows[x] < 0) continue;
    ++shape.Columns;
    int top = rows[x];
    while (top > 0 && !Water(picture.At(x, top))) --top;
    int land = rows[x];
    while (land + 1 < picture.Height && !Land(picture.At(x, land))) ++land;
    if (land - top > 4) ++blurred;
    if (x < reach || x + reach >= picture.Width) continue;
    double sum = 0.0;
    bool whole = true;
    for (int k = -reach; k <= reach && whole; ++k) {
      whole = rows[x + k] >= 0;
      sum += rows[x + k];
    }
    if (!whole) continue;
    ++lined;
    if (std::abs(rows[x] - sum / (2 * reach + 1)) > 2.0) ++offLine;
  }
  shape.OffLine = lined > 0 ? static_cast<double>(offLine) / lined : 1.0;
  shape.Blurred = shape.Columns > 0 ? static_cast<double>(blurred) / shape.Columns : 1.0;
  return shape;
}

// The water just off the coast (3 to 10 rows above it) against the water further out (31
// to 40 rows above), in grey levels, along the columns that have both: how much paler it
// is on average, and how much it steps, its mean distance from its own mean over the 33
// columns round each. The shallow shelf's water lightens smoothly towards the coast; the
// day map's coastal texels, part land, made a band that stepped along the coast with them,
// and a shelf that read the land's deep value at the coast left a dark rim.
struct TCoastalWater {
  double Paleness = 0.0;
  double Steps = 1e9;
};

TCoastalWater MeasureCoastalWater(const content::TImage& picture) {
  const std::vector<int> rows = CoastRows(picture);
  const auto grey = [&](int x, int y) {
    const uint8_t* p = picture.At(x, y);
    return (p[0] + p[1] + p[2]) / 3.0;
  };
  std::vector<double> paler(picture.Width, 0.0);
  std::vector<bool> measured(picture.Width, false);
  double sum = 0.0;
  int columns = 0;
  for (int x = 0; x < picture.Width; ++x) {
    if (rows[x] < 40) continue;
    double band = 0.0, offshore = 0.0;
    int banded = 0;
    for (int y = rows[x] - 10; y < rows[x] - 2; ++y) {
      if (!Water(picture.At(x, y))) continue;
      band += grey(x, y);
      ++banded;
    }
    if (banded == 0) continue;
    for (int y = rows[x] - 40; y < rows[x] - 30; ++y) offshore += grey(x, y);
    paler[x] = band / banded - offshore / 10.0;
    measured[x] = true;
    sum += paler[x];
    ++columns;
  }
  TCoastalWater water;
  if (columns == 0) return water;
  water.Paleness = sum / columns;
  double steps = 0.0;
  for (int x = 0; x < picture.Width; ++x) {
    if (!measured[x]) continue;
    double around = 0.0;
    int count = 0;
    for (int k = std::max(0, x - 16); k <= std::min(picture.Width - 1, x + 16); ++k) {
      if (!measured[k]) continue;
      around += paler[k];
      ++count;
    }
    steps += std::abs(paler[x] - around / count);
  }
  water.Steps = steps / columns;
  return water;
}

TEST(Coast, SeenFromTheClosestLevelItRunsWithoutSteps) {
  if (!ContentBuilt()) GTEST_SKIP() << "no built content: run content/build-content.sh";
  const test_support::TProbeFolder folder("coast");
  const fs::path& dir = folder.Path();
  const fs::path picturePath = dir / "pictures" / "coast.png";
  const test_support::TCommandRun run = test_support::RunProbe(
      "wonders_probe", dir, Quoted(ORBIQUA_BIN_DIR) + " " + Quoted(picturePath.string()) + " 0 30.95 28.9 300 9");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  ASSERT_NE(run.Output.find("shutdown=1"), std::string::npos) << run.Output;
  // Half the made size: loaded without the shrinking they would come in whole, and from maps
  // made at 4096 x 2048 at 2048 x 1024.
  for (const char* map : {"Earth_day", "Earth_normal"}) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.Output, m, std::regex(std::string("map ") + map + "\\.dds width=(\\d+) height=(\\d+)")))
        << map << "\n" << run.Output;
    EXPECT_EQ(m[1].str() + " x " + m[2].str(), "4096 x 2048") << map;
  }
  std::ifstream in(picturePath, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  content::TImage picture;
  std::string reason;
  ASSERT_TRUE(content::DecodeImage(bytes.str(), picture, reason)) << reason;
  const TCoastShape shape = MeasureCoast(picture);
  // The coast crosses the whole picture, sharp and in one smooth line (drawn from the
  // mask's texels, nearly every column's edge is blurred over tens of pixels and about a
  // fifth of the columns lie off the line).
  EXPECT_GT(shape.Columns, picture.Width * 9 / 10);
  EXPECT_LE(shape.Blurred, 0.25) << shape.Columns << " columns";
  EXPECT_LE(shape.OffLine, 0.14) << shape.Columns << " columns";
  // The water runs on to the coast without steps (with the day map's coastal texels they
  // measured 0.74) and the shelf's water lightens towards it (with the land's deep value
  // read at the coast it was 0.1 darker than offshore).
  const TCoastalWater water = MeasureCoastalWater(picture);
  EXPECT_LE(water.Steps, 0.4);
  EXPECT_GE(water.Paleness, 1.0);
}

}  // namespace
