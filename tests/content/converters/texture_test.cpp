#include "content/converters/dds_writer.h"
#include "content/converters/earth_maps.h"
#include "content/converters/image.h"
#include "content/converters/sprites.h"
#include "engine/scene_pack/texture_loading.h"
#include "support/headless_engine.h"

#include <gtest/gtest.h>

#include <OgreDataStream.h>
#include <OgreImage.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

using namespace content;

namespace {

TImage Filled(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  TImage image = MakeImage(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.At(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
  }
  return image;
}

Ogre::DataStreamPtr Stream(const std::string& bytes) {
  return Ogre::DataStreamPtr(new Ogre::MemoryDataStream(const_cast<char*>(bytes.data()), bytes.size(), false, true));
}

}  // namespace

TEST(ContentImage, PngRoundTripAndUndecodableBytes) {
  TImage tiny = Filled(3, 2, 10, 20, 30, 40);
  tiny.At(2, 1)[0] = 250;
  TImage back;
  std::string reason;
  ASSERT_TRUE(DecodeImage(EncodePng(tiny), back, reason)) << reason;
  EXPECT_EQ(back.Width, 3);
  EXPECT_EQ(back.Height, 2);
  EXPECT_EQ(back.Pixels, tiny.Pixels);
  for (const std::string& bad : {std::string(), std::string("not an image"), EncodePng(tiny).substr(0, 40)}) {
    EXPECT_FALSE(DecodeImage(bad, back, reason));
    EXPECT_NE(reason, "");
  }
}

TEST(DdsWriter, MipChainRunsDownToOnePixel) {
  const std::vector<TImage> chain = BuildMipChain(Filled(8, 2, 200, 100, 50, 255));
  ASSERT_EQ(chain.size(), 4u);  // 8x2, 4x1, 2x1, 1x1
  EXPECT_EQ(chain[1].Width, 4);
  EXPECT_EQ(chain[1].Height, 1);
  EXPECT_EQ(chain[3].Width, 1);
  EXPECT_EQ(chain[3].At(0, 0)[1], 100);
}

// The container check of the texture code accepts every block format, and the engine's
// DDS reader decodes the colour formats (without a render system it unpacks them; the
// display test of the built content reads them as the renderer does, compressed).
TEST(DdsWriter, EngineReadsWhatTheWriterWrites) {
  const auto folder = test_support::MakeScratchFolder("dds-writer");
  test_support::HeadlessEngine engine(folder);
  struct TCase {
    TBlockFormat Format;
    std::size_t TopLevelBytes;
  };
  const TCase cases[] = {{TBlockFormat::BC1, 16 * 8 / 2},
                         {TBlockFormat::BC3, 16 * 8},
                         {TBlockFormat::BC4, 16 * 8 / 2},
                         {TBlockFormat::BC5, 16 * 8}};
  const TImage image = Filled(16, 8, 255, 128, 0, 255);
  for (const TCase& c : cases) {
    const std::string dds = EncodeDds(image, c.Format);
    EXPECT_EQ(dds.size(), 128 + c.TopLevelBytes + CompressedLevelSize(8, 4, c.Format) +
                              CompressedLevelSize(4, 2, c.Format) + CompressedLevelSize(2, 1, c.Format) +
                              CompressedLevelSize(1, 1, c.Format));
    std::string reason;
    EXPECT_TRUE(checkTextureContainer(Stream(dds), reason)) << reason;
    uint32_t mipCount;
    std::memcpy(&mipCount, dds.data() + 28, 4);
    EXPECT_EQ(mipCount, 5u);  // 16x8 down to 1x1
    if (c.Format == TBlockFormat::BC4 || c.Format == TBlockFormat::BC5) continue;
    Ogre::Image read;
    read.load(Stream(dds), "dds");
    EXPECT_EQ(read.getWidth(), 16u);
    EXPECT_EQ(read.getHeight(), 8u);
    EXPECT_EQ(read.getNumMipmaps(), 4u);
    const Ogre::ColourValue colour = read.getColourAt(3, 5, 0);
    EXPECT_NEAR(colour.r, 1.0f, 0.02f);
    EXPECT_NEAR(colour.g, 0.5f, 0.03f);
    EXPECT_NEAR(colour.b, 0.0f, 0.02f);
  }
  // Plain pixels: the same levels, read back exactly.
  TImage colours = Filled(16, 8, 255, 128, 0, 255);
  colours.At(3, 5)[0] = 10, colours.At(3, 5)[1] = 200, colours.At(3, 5)[2] = 77;
  const std::string plain = EncodePlainDds(colours);
  EXPECT_EQ(plain.size(), 128 + 3u * (16 * 8 + 8 * 4 + 4 * 2 + 2 * 1 + 1 * 1));
  std::string reason;
  EXPECT_TRUE(checkTextureContainer(Stream(plain), reason)) << reason;
  Ogre::Image read;
  read.load(Stream(plain), "dds");
  EXPECT_EQ(read.getWidth(), 16u);
  EXPECT_EQ(read.getHeight(), 8u);
  EXPECT_EQ(read.getNumMipmaps(), 4u);
  EXPECT_FALSE(Ogre::PixelUtil::isCompressed(read.getFormat()));
  for (const auto& [x, y, r, g, b] : {std::tuple{3, 5, 10, 200, 77}, std::tuple{0, 0, 255, 128, 0}}) {
    const Ogre::ColourValue colour = read.getColourAt(x, y, 0);
    EXPECT_EQ(std::lround(colour.r * 255), r) << x << ", " << y;
    EXPECT_EQ(std::lround(colour.g * 255), g) << x << ", " << y;
    EXPECT_EQ(std::lround(colour.b * 255), b) << x << ", " << y;
  }
  std::filesystem::remove_all(folder);
}

TEST(EarthMaps, JoinsTilesNorthRowFirstWestToEast) {
  std::array<TImage, 8> tiles;
  for (int i = 0; i < 8; ++i) tiles[i] = Filled(2, 2, static_cast<uint8_t>(i * 10), 0, 0, 255);
  TImage map;
  std::string reason;
  ASSERT_TRUE(JoinTiles(tiles, map, reason));
  EXPECT_EQ(map.Width, 8);
  EXPECT_EQ(map.Height, 4);
  EXPECT_EQ(map.At(0, 0)[0], 0);
  EXPECT_EQ(map.At(7, 1)[0], 30);
  EXPECT_EQ(map.At(2, 2)[0], 50);
  tiles[5] = Filled(3, 2, 0, 0, 0, 0);
  EXPECT_FALSE(JoinTiles(tiles, map, reason));
}

// Tiles that repeat their neighbours' edges in a border (wrapping round at the date line,
// beyond the poles filled with anything) join into the map they were cut from: no strip
// twice, no step at a join.
TEST(EarthMaps, BordersOfTheTilesAreCutAtTheJoins) {
  constexpr int kInner = 6, kBorder = 2;
  TImage whole = MakeImage(4 * kInner, 2 * kInner);
  for (int y = 0; y < whole.Height; ++y) {
    for (int x = 0; x < whole.Width; ++x) {
      whole.At(x, y)[0] = static_cast<uint8_t>(x);
      whole.At(x, y)[1] = static_cast<uint8_t>(y);
    }
  }
  std::array<TImage, 8> tiles;
  for (int i = 0; i < 8; ++i) {
    tiles[i] = Filled(kInner + 2 * kBorder, kInner + 2 * kBorder, 0, 0, 0, 255);
    for (int y = 0; y < tiles[i].Height; ++y) {
      for (int x = 0; x < tiles[i].Width; ++x) {
        const int wx = ((i % 4) * kInner + x - kBorder + whole.Width) % whole.Width;
        const int wy = (i / 4) * kInner + y - kBorder;
        const bool beyondPole = wy < 0 || wy >= whole.Height;
        tiles[i].At(x, y)[0] = beyondPole ? 255 : whole.At(wx, wy)[0];
        tiles[i].At(x, y)[1] = beyondPole ? 255 : whole.At(wx, wy)[1];
      }
    }
  }
  TImage map;
  std::string reason;
  ASSERT_TRUE(JoinTiles(tiles, map, reason, kBorder)) << reason;
  ASSERT_EQ(map.Width, whole.Width);
  ASSERT_EQ(map.Height, whole.Height);
  for (int y = 0; y < map.Height; ++y) {
    for (int x = 0; x < map.Width; ++x) {
      ASSERT_EQ(map.At(x, y)[0], x) << x << "," << y;
      ASSERT_EQ(map.At(x, y)[1], y) << x << "," << y;
    }
  }
  // A border that leaves nothing of the tile is refused.
  EXPECT_FALSE(JoinTiles(tiles, map, reason, kInner / 2 + kBorder));
  EXPECT_FALSE(JoinTiles(tiles, map, reason, -1));
}

// A map whose cover steps from 40 to 120 at the middle column and between its last and
// first column: softened, neither seam steps more than the map's gentle slope does
// elsewhere, the band is wider in the rows nearer the poles, and columns beyond it keep
// their values.
TEST(EarthMaps, SoftenedSeamsLoseTheirStep) {
  TImage map = MakeImage(128, 4);  // rows at latitudes 67.5, 22.5, -22.5 and -67.5
  for (int y = 0; y < map.Height; ++y) {
    for (int x = 0; x < map.Width; ++x) {
      const uint8_t v = static_cast<uint8_t>((x < 64 ? 40 : 120) + (x % 64) / 2);
      uint8_t* p = map.At(x, y);
      p[0] = p[1] = p[2] = p[3] = v;
    }
  }
  const TImage original = map;
  SoftenSeam(map, 64, 8);
  SoftenSeam(map, 0, 8);
  for (int y = 0; y < map.Height; ++y) {
    for (int x = 0; x < map.Width; ++x) {
      const int before = map.At((x + map.Width - 1) % map.Width, y)[3];
      EXPECT_LE(std::abs(map.At(x, y)[3] - before), 8) << x << "," << y;
    }
    for (int x : {30, 34, 94, 98}) EXPECT_EQ(map.At(x, y)[3], original.At(x, y)[3]) << x << "," << y;
  }
  // Ten columns west of the seam: inside the band near the poles, outside it near the equator.
  EXPECT_NE(map.At(54, 0)[3], original.At(54, 0)[3]);
  EXPECT_EQ(map.At(54, 1)[3], original.At(54, 1)[3]);
}

TEST(EarthMaps, NightLightsAndWater) {
  // Four places: dark blue sea, green land, a lit town (world alpha 55 = lights 200), ice.
  TImage world = MakeImage(4, 1);
  const uint8_t places[4][4] = {{8, 14, 40, 255}, {40, 60, 25, 255}, {90, 80, 60, 55}, {240, 245, 250, 255}};
  for (int x = 0; x < 4; ++x) std::memcpy(world.At(x, 0), places[x], 4);
  const TImage night = ExtractChannel(world, 3, true);
  EXPECT_EQ(night.At(0, 0)[0], 0);
  EXPECT_EQ(night.At(2, 0)[0], 200);
  const TImage water = WaterMaskFromDayColour(world);
  EXPECT_EQ(water.At(0, 0)[0], 255);
  EXPECT_EQ(water.At(1, 0)[0], 0);
  EXPECT_EQ(water.At(3, 0)[0], 0);
}

TEST(EarthMaps, ZoomMapTgaReadsBackAsAnImage) {
  const auto folder = test_support::MakeScratchFolder("zoom-map");
  test_support::HeadlessEngine engine(folder);
  TImage zoom = MakeImage(4, 2);
  zoom.At(3, 1)[0] = 255;
  zoom.At(3, 1)[3] = 255;
  const std::string tga = EncodeTga(zoom);
  TImage back;
  std::string reason;
  ASSERT_TRUE(DecodeImage(tga, back, reason)) << reason;
  EXPECT_EQ(back.At(3, 1)[0], 255);  // the bottom right stays bottom right
  EXPECT_EQ(back.At(0, 0)[0], 0);
  std::filesystem::remove_all(folder);
}

TEST(Sprites, StarIsBrightInTheMiddleAndClearAtTheEdge) {
  const TImage star = MakeStarSprite(16, 6.0f);
  EXPECT_GT(star.At(8, 8)[3], 200);
  EXPECT_EQ(star.At(0, 0)[3], 0);
  const TImage sun = MakeSunGlow(64);
  EXPECT_EQ(sun.At(32, 32)[3], 255);
  EXPECT_LT(sun.At(63, 32)[3], 10);
}

TEST(Sprites, WaveNormalsTileAndPointUp) {
  // At this size neighbouring pixels differ little: the last column runs on into the first.
  const TImage waves = MakeWaveNormals(1024);
  for (int i = 0; i < 1024; i += 7) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(std::abs(waves.At(1023, i)[c] - waves.At(0, i)[c]), 8) << i;
      EXPECT_LE(std::abs(waves.At(i, 1023)[c] - waves.At(i, 0)[c]), 8) << i;
    }
    EXPECT_GT(waves.At(i, i)[2], 200);  // the normals lean, but point up
  }
}
