// The coast's distance field kept as tiles of the blocks that hold a coast and an index of
// the blocks: what the globe's programs sample from them must be the whole field's.
#include "content/converters/coast_tiles.h"

#include "services/scene_pack/scene_pack_contract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>

using namespace content;

namespace {

constexpr int kBlock = pack::kCoastFieldBlock;
constexpr int kBorder = pack::kCoastTileBorder;
constexpr int kTile = kBlock + 2 * kBorder;

// A field of 8 x 6 blocks: sea (1) with a round island across the date line (the first and
// last columns), land (255) in the bottom two block rows, and one block of noise.
TImage MakeField() {
  const int width = 8 * kBlock, height = 6 * kBlock;
  TImage field = MakeImage(width, height);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double east = std::fmod(x + 0.5 - 5.0 + width, width);  // centred 5 pixels east of the date line
      const double dx = std::min(east, width - east), dy = y - 1.5 * kBlock;
      const double distance = 20.0 - std::sqrt(dx * dx + dy * dy);  // positive on the island
      int value = static_cast<int>(std::lround(128.0 + std::clamp(distance, -4.0, 4.0) / 4.0 * 127.0));
      if (y >= 4 * kBlock) value = 255;
      if (x >= 5 * kBlock && x < 6 * kBlock && y < kBlock) value = static_cast<int>(random() % 256);
      uint8_t* p = field.At(x, y);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(value);
      p[3] = 255;
    }
  }
  return field;
}

// Bilinear filtering of one channel at (x, y) in pixels, texel centres at half pixels, as
// the GL filters: `at` gives a texel.
template <typename At>
double Bilinear(double x, double y, const At& at) {
  const double fx = x - 0.5, fy = y - 0.5;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double tx = fx - x0, ty = fy - y0;
  return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) + (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
}

}  // namespace

TEST(CoastTiles, SampledThroughTheIndexTheTilesGiveTheWholeField) {
  const TImage field = MakeField();
  TCoastTiles tiles;
  std::string reason;
  ASSERT_TRUE(TileCoastField(field, tiles, reason)) << reason;
  ASSERT_EQ(tiles.Index.Width, 8);
  ASSERT_EQ(tiles.Index.Height, 6);
  EXPECT_EQ(tiles.Tiles.Width, kCoastTileColumns * kTile);
  EXPECT_EQ(tiles.Tiles.Height, kTile);

  // Blocks of one value, with the ring round them, share one tile per value: the sea's, the
  // land's. The island's blocks and the noise keep tiles of their own.
  std::set<std::pair<int, int>> named;
  for (int by = 0; by < 6; ++by) {
    for (int bx = 0; bx < 8; ++bx) named.insert({tiles.Index.At(bx, by)[0], tiles.Index.At(bx, by)[1]});
  }
  EXPECT_LT(named.size(), 48u);
  EXPECT_EQ(tiles.Index.At(2, 0)[0], tiles.Index.At(3, 2)[0]) << "two blocks of open sea";
  EXPECT_EQ(tiles.Index.At(2, 5)[0], tiles.Index.At(6, 5)[0]) << "two blocks of land";
  EXPECT_NE(tiles.Index.At(2, 0)[0], tiles.Index.At(2, 5)[0]);
  EXPECT_NE(tiles.Index.At(5, 0)[0], tiles.Index.At(2, 0)[0]) << "the noise";

  // What the programs do: the block under the point, its tile from the index, the filtered
  // samples inside the tile; against the whole field filtered with its columns wrapped and
  // its rows held at the edges.
  const auto wholeAt = [&](int x, int y) {
    x = ((x % field.Width) + field.Width) % field.Width;
    y = std::clamp(y, 0, field.Height - 1);
    return static_cast<double>(field.At(x, y)[0]);
  };
  const auto tileAt = [&](int x, int y) { return static_cast<double>(tiles.Tiles.At(x, y)[0]); };
  std::mt19937 random(11);
  std::uniform_real_distribution<double> across(0.0, field.Width), down(0.5, field.Height - 0.5);
  double worst = 0.0;
  for (int i = 0; i < 20000; ++i) {
    // Every fourth point on a block's edge or a pixel's centre, where a slip would show.
    double x = across(random), y = down(random);
    if (i % 4 == 1) x = std::round(x / kBlock) * kBlock;
    if (i % 4 == 2) y = std::clamp(std::round(y / kBlock) * kBlock, 0.5, field.Height - 0.5);
    if (i % 4 == 3) x = std::floor(x) + 0.5;
    const int bx = static_cast<int>(std::floor(x / kBlock)) % 8, by = std::clamp(static_cast<int>(std::floor(y / kBlock)), 0, 5);
    const uint8_t* entry = tiles.Index.At(bx, by);
    const double tx = entry[0] * kTile + kBorder + (x - std::floor(x / kBlock) * kBlock);
    const double ty = entry[1] * kTile + kBorder + (y - by * kBlock);
    worst = std::max(worst, std::abs(Bilinear(tx, ty, tileAt) - Bilinear(x, y, wholeAt)));
    // The pixel east and the pixel north, which the programs read from the same tile for the
    // way inland.
    worst = std::max(worst, std::abs(Bilinear(tx + 1, ty, tileAt) - Bilinear(x + 1, y, wholeAt)));
    worst = std::max(worst, std::abs(Bilinear(tx, ty - 1, tileAt) - Bilinear(x, y - 1, wholeAt)));
  }
  EXPECT_LT(worst, 1e-9);

  TImage back;
  ASSERT_TRUE(UntileCoastField(tiles, back, reason)) << reason;
  ASSERT_EQ(back.Width, field.Width);
  ASSERT_EQ(back.Height, field.Height);
  EXPECT_EQ(back.Pixels, field.Pixels);
}

TEST(CoastTiles, FieldsAndIndicesThatDoNotFitAreRefused) {
  std::string reason;
  TCoastTiles tiles;
  EXPECT_FALSE(TileCoastField(MakeImage(8 * kBlock + 4, 4 * kBlock), tiles, reason));
  EXPECT_NE(reason.find("multiples"), std::string::npos) << reason;
  EXPECT_FALSE(TileCoastField(TImage{}, tiles, reason));

  ASSERT_TRUE(TileCoastField(MakeField(), tiles, reason)) << reason;
  TCoastTiles damaged = tiles;
  damaged.Index.At(1, 1)[1] = 1;  // a row the tiles' image does not have
  TImage field;
  EXPECT_FALSE(UntileCoastField(damaged, field, reason));
  EXPECT_NE(reason.find("names no tile"), std::string::npos) << reason;
  damaged = tiles;
  damaged.Tiles = MakeImage(kTile * 3 + 1, kTile);
  EXPECT_FALSE(UntileCoastField(damaged, field, reason));
}
