// The globe's water from the day colour and the ocean-depth map: which pixels the ocean
// covers (the land tiles cover the rest), how shallow it is there, and the land along the
// coasts brightened where the day map's nearly black sea has darkened it.
#include "content/converters/earth_maps.h"
#include "content/converters/image.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace content;

namespace {

constexpr uint8_t kLand = 246;  // the depth map's level over land

struct TPixel {
  std::array<uint8_t, 3> Day;
  uint8_t Depth;  // the depth map's alpha
};

// A day map and a depth map of one size, built pixel by pixel.
struct TMaps {
  TImage Day, Depth;
  TMaps(int width, int height) : Day(MakeImage(width, height)), Depth(MakeImage(width, height)) {}
  void Set(int x, int y, const TPixel& pixel) {
    uint8_t* d = Day.At(x, y);
    d[0] = pixel.Day[0], d[1] = pixel.Day[1], d[2] = pixel.Day[2], d[3] = 255;
    uint8_t* s = Depth.At(x, y);
    s[0] = s[1] = s[2] = 255;
    s[3] = pixel.Depth;
  }
};

const TPixel kDeepSea = {{2, 5, 20}, 0};
const TPixel kInland = {{150, 110, 60}, kLand};

TEST(WaterMaps, TheSeaReachesTheCoastWhereverItLooksLikeWaterAndTheLandStays) {
  struct TCase {
    const char* Place;
    TPixel Pixel;
    bool Joined;  // the pixel touches the sea through a band pixel that looks like water
    bool Water;
    int ShallowAtLeast, ShallowAtMost;
  };
  const TCase cases[] = {
      // The day map's sea over a shelf is nearly black and hardly blue: the day colour
      // alone took it for land, and neither land nor ocean drew there.
      {"nearly black shelf sea", {{0, 6, 7}, 220}, true, true, 220, 235},
      {"shelf sea the depth map alone calls sea", {{0, 3, 8}, 120}, true, true, 120, 130},
      {"teal coastal water", {{19, 47, 37}, 240}, true, true, 245, 255},
      {"turquoise bank", {{60, 190, 200}, 100}, true, true, 100, 110},
      {"deep sea", kDeepSea, true, true, 0, 0},
      // The depth map follows the ground below sea level, also where no sea lies.
      {"ice shelf", {{232, 240, 248}, 0}, true, false, 0, 0},
      {"dry depression inland", {{205, 182, 138}, 0}, false, false, 0, 0},
      {"sunlit coast", {{150, 120, 80}, 240}, true, false, 0, 0},
      {"dark forest on the coast", {{14, 24, 5}, 240}, true, false, 0, 0},
      {"dark lowland cut off from the sea", {{0, 7, 3}, 230}, false, false, 0, 0},
      {"blue lake inland", {{8, 14, 40}, kLand}, false, true, 0, 0},
      {"dark forest inland", {{14, 24, 5}, kLand}, false, false, 0, 0},
  };
  // One case a row, every other row land: deep sea, a band pixel (water-like when the
  // case is joined, land when not), the case, land.
  const int rows = 2 * static_cast<int>(std::size(cases)) + 1;
  TMaps maps(8, rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < 8; ++x) maps.Set(x, y, kInland);
  }
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const int y = 2 * static_cast<int>(k) + 1;
    maps.Set(0, y, kDeepSea);
    maps.Set(1, y, kDeepSea);
    maps.Set(2, y, cases[k].Joined ? TPixel{{0, 4, 9}, 200} : kInland);
    maps.Set(3, y, cases[k].Pixel);
  }
  const TWaterMaps water = MakeWaterMaps(maps.Day, maps.Depth);
  ASSERT_EQ(water.Water.Width, 8);
  ASSERT_EQ(water.Water.Height, rows);
  ASSERT_EQ(water.Shallow.Width, 8);
  ASSERT_EQ(water.Shallow.Height, rows);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const TCase& c = cases[k];
    const int y = 2 * static_cast<int>(k) + 1;
    EXPECT_EQ(water.Water.At(3, y)[0], c.Water ? 255 : 0) << c.Place;
    EXPECT_GE(water.Shallow.At(3, y)[0], c.ShallowAtLeast) << c.Place;
    EXPECT_LE(water.Shallow.At(3, y)[0], c.ShallowAtMost) << c.Place;
    EXPECT_EQ(water.Water.At(0, y)[0], 255) << c.Place;
    EXPECT_EQ(water.Water.At(6, y)[0], 0) << c.Place;
  }
}

TEST(WaterMaps, WithoutADepthMapWithLandTheDayColourDecidesAndAllIsDeep) {
  TMaps maps(4, 1);
  maps.Set(0, 0, kDeepSea);
  maps.Set(1, 0, {{0, 6, 7}, 100});
  maps.Set(2, 0, {{8, 14, 40}, 100});
  maps.Set(3, 0, kInland);
  const TImage byColour = WaterMaskFromDayColour(maps.Day);
  TImage flat = maps.Depth;
  for (std::size_t i = 3; i < flat.Pixels.size(); i += 4) flat.Pixels[i] = 0;
  for (const TImage& depth : {TImage(), flat}) {
    const TWaterMaps water = MakeWaterMaps(maps.Day, depth);
    EXPECT_EQ(water.Water.Pixels, byColour.Pixels);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(water.Shallow.At(x, 0)[0], 0) << x;
  }
}

TEST(WaterMaps, ADepthMapOfAnotherSizeIsReadAtTheDayColoursSize) {
  // Sea in the western half, land in the eastern; the depth map at twice the size.
  TMaps maps(16, 8);
  TMaps fine(32, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) fine.Set(x, y, x < 16 ? kDeepSea : kInland);
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) maps.Set(x, y, x < 8 ? kDeepSea : kInland);
  }
  const TWaterMaps water = MakeWaterMaps(maps.Day, fine.Depth);
  ASSERT_EQ(water.Water.Width, 16);
  ASSERT_EQ(water.Water.Height, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x : {1, 5}) EXPECT_EQ(water.Water.At(x, y)[0], 255) << x << "," << y;
    for (int x : {10, 14}) EXPECT_EQ(water.Water.At(x, y)[0], 0) << x << "," << y;
  }
}

TEST(WaterMaps, ADepthMapsLastColumnStandingApartFromBothNeighboursIsNoShelf) {
  // The depth source's last column is a shelf-like level nearly from pole to pole, its own
  // seam at the date line: over the open sea the shallow map drew a bright line down the
  // ocean there. It takes the depth of the column before it; a last column that follows its
  // neighbours stays.
  TMaps maps(8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) maps.Set(x, y, x < 6 || y < 2 ? kDeepSea : TPixel{{0, 6, 7}, 220});
    maps.Depth.At(7, y)[3] = 242;
  }
  maps.Set(0, 7, kInland);  // the land's level
  maps.Set(6, 7, kInland);
  maps.Set(7, 7, kInland);  // where the land reaches the seam, the column is the land's
  const TWaterMaps water = MakeWaterMaps(maps.Day, maps.Depth);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(water.Shallow.At(7, y)[0], water.Shallow.At(6, y)[0]) << y;
    if (y < 7) {
      EXPECT_EQ(water.Water.At(7, y)[0], 255) << y;
    }
  }
  EXPECT_EQ(water.Shallow.At(7, 0)[0], 0);

  // The same last column where the map has that level all along it: a shelf, kept.
  for (int y = 0; y < 7; ++y) maps.Depth.At(6, y)[3] = 242;
  const TWaterMaps shelf = MakeWaterMaps(maps.Day, maps.Depth);
  EXPECT_GT(shelf.Shallow.At(7, 0)[0], 200);
}

// The shelf's shallowness reaches as many pixels onto the land as asked, across the date
// line too, and no further; the sea and a lake inland keep their own values.
TEST(CarryShallowOntoLand, TheShelfReachesOntoTheLandBesideItAndTheWaterStays) {
  // One row: a lake at 0, land, then the sea (its shelf 200 beside the land to the east and
  // 40 further out), wrapping round to the land in the west.
  const int w = 16;
  TImage water = MakeImage(w, 1), shallow = MakeImage(w, 1);
  const auto set = [](TImage& image, int x, uint8_t value) {
    uint8_t* p = image.At(x, 0);
    p[0] = p[1] = p[2] = value;
    p[3] = 255;
  };
  for (int x = 0; x < w; ++x) {
    const bool sea = x >= 10 && x <= 13, lake = x == 3;
    set(water, x, sea || lake ? 255 : 0);
    set(shallow, x, x == 10 || x == 13 ? 200 : sea ? 40 : 0);
  }
  CarryShallowOntoLand(shallow, water, 2);
  const int expected[w] = {0, 0, 0, 0, 0, 0, 0, 0, 200, 200, 200, 40, 40, 200, 200, 200};
  // (The lake's shores, land, took the lake's 0.)
  for (int x = 0; x < w; ++x) EXPECT_EQ(shallow.At(x, 0)[0], expected[x]) << x;
}

// Land in the eastern half of a small map, its coastal column darkened by the sea; an
// islet in the sea; a white beach further north.
TEST(LiftCoastalLand, TheCoastTakesTheColourOfTheLandInlandAndTheRestStays) {
  const int w = 12, h = 12;
  TImage day = MakeImage(w, h), water = MakeImage(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool sea = x < 6 && !(x == 2 && y == 8);
      uint8_t* p = day.At(x, y);
      const uint8_t colour[3] = {static_cast<uint8_t>(sea ? 2 : x == 6 ? 40 : 160),
                                 static_cast<uint8_t>(sea ? 5 : x == 6 ? 30 : 120),
                                 static_cast<uint8_t>(sea ? 20 : x == 6 ? 20 : 80)};
      p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = static_cast<uint8_t>(10 * y);
      uint8_t* m = water.At(x, y);
      m[0] = m[1] = m[2] = sea ? 255 : 0;
      m[3] = 255;
    }
  }
  day.At(2, 8)[0] = 30, day.At(2, 8)[1] = 30, day.At(2, 8)[2] = 20;       // the islet
  day.At(6, 1)[0] = 230, day.At(6, 1)[1] = 220, day.At(6, 1)[2] = 200;    // the beach
  const TImage before = day;
  LiftCoastalLand(day, water);
  for (int y = 0; y < h; ++y) {
    const uint8_t* coast = day.At(6, y);
    if (y == 1) {
      EXPECT_EQ(std::vector<uint8_t>(coast, coast + 4), std::vector<uint8_t>(before.At(6, y), before.At(6, y) + 4));
    } else {
      EXPECT_EQ(std::vector<uint8_t>(coast, coast + 3), (std::vector<uint8_t>{160, 120, 80})) << y;
    }
    EXPECT_EQ(coast[3], 10 * y) << "alpha keeps the night lights";
    for (int x = 0; x < w; ++x) {
      if (x == 6) continue;
      EXPECT_EQ(std::vector<uint8_t>(day.At(x, y), day.At(x, y) + 4),
                std::vector<uint8_t>(before.At(x, y), before.At(x, y) + 4))
          << x << "," << y;
    }
  }
}

}  // namespace

// Where the ocean draws nothing: beyond the margin from the mask's water (also across the
// date line) and from the field's coast band; within it, and wherever the field is short
// of inland, the ocean is kept.
TEST(WaterMaps, TheOceanIsDryOnlyBeyondTheMarginFromAnyWater) {
  // A map of 40 x 20 pixels, all land but for one pixel of water at the east edge (x 39,
  // y 10) and, through the field (twice the size), one coastal pixel under mask (10, 4).
  TImage water = MakeImage(40, 20), field = MakeImage(80, 40);
  for (std::size_t i = 0; i < water.Pixels.size(); i += 4) water.Pixels[i] = 0;
  for (std::size_t i = 0; i < field.Pixels.size(); i += 4) field.Pixels[i] = 255;
  water.At(39, 10)[0] = 255;
  field.At(21, 9)[0] = 200;  // land, but within the coast's band
  const TImage dry = OceanDryMap(water, field, 3);
  ASSERT_EQ(dry.Width, 40);
  ASSERT_EQ(dry.Height, 20);
  const struct {
    int X, Y;
    bool Dry;
  } cases[] = {
      {39, 10, false}, {36, 10, false}, {35, 10, true},  {39, 7, false},  {39, 6, true},
      {2, 13, false},  {3, 13, true},   {1, 14, true},   // across the date line, and the square's corner
      {10, 4, false},  {13, 7, false},  {14, 4, true},   {10, 8, true},   // round the field's coastal pixel
      {25, 15, true},
  };
  for (const auto& c : cases) EXPECT_EQ(dry.At(c.X, c.Y)[0] == 255, c.Dry) << c.X << ", " << c.Y;
  // Without a field only the mask counts; with no margin only the water itself.
  EXPECT_EQ(OceanDryMap(water, TImage(), 3).At(10, 4)[0], 255);
  const TImage tight = OceanDryMap(water, TImage(), 0);
  EXPECT_EQ(tight.At(39, 10)[0], 0);
  EXPECT_EQ(tight.At(38, 10)[0], 255);
  EXPECT_EQ(tight.At(0, 10)[0], 255);
}
