#include "engine/scene_pack/texture_decoding.h"
#include "tests/engine/test_engine.h"

#include <OgreImage.h>
#include <OgreTextureManager.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A 4 x 4 DXT1 block of two 5:6:5 end colours (first above second: four-colour mode) whose
// rows take the colour indices 0, 1, 2 and 3.
void PutDxt1Block(std::vector<uint8_t>& out, uint16_t c0, uint16_t c1) {
  out.insert(out.end(), {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
                         static_cast<uint8_t>(c1 >> 8), 0x00, 0x55, 0xAA, 0xFF});
}

// A 4 x 4 BC4 block: end values r0 above r1, the rows taking indices 0 (r0), 1 (r1), 0, 1.
void PutBc4Block(std::vector<uint8_t>& out, uint8_t r0, uint8_t r1) {
  // 3 bits per texel, 16 texels: rows 1 and 3 have index 1.
  uint64_t bits = 0;
  for (int texel = 0; texel < 16; ++texel) {
    if ((texel / 4) % 2 == 1) bits |= uint64_t{1} << (3 * texel);
  }
  out.push_back(r0);
  out.push_back(r1);
  for (int b = 0; b < 6; ++b) out.push_back(static_cast<uint8_t>(bits >> (8 * b)));
}

const uint8_t* Texel(const Ogre::Image& image, uint32_t level, uint32_t x, uint32_t y) {
  const Ogre::PixelBox box = image.getPixelBox(0, level);
  return static_cast<const uint8_t*>(box.data) +
         (static_cast<size_t>(y) * box.rowPitch + x) * Ogre::PixelUtil::getNumElemBytes(box.format);
}

class TextureDecodingTest : public ::testing::Test {
 protected:
  void SetUp() override { test_engine::Get(); }
};

// The display's GL is Mesa's software rasteriser: the renderer decodes its textures there.
TEST_F(TextureDecodingTest, TheDisplaysGlIsASoftwareRasteriser) { EXPECT_TRUE(IsSoftwareRasteriser()); }

// Every level of a DXT1 image comes back as RGBA: the end colours exactly, the two colours
// between them a third and two thirds of the way.
TEST_F(TextureDecodingTest, Dxt1LevelsDecodeToTheirColours) {
  std::vector<uint8_t> data;
  for (int block = 0; block < 4; ++block) PutDxt1Block(data, 0xF800, 0x001F);  // level 0, 8 x 8: red to blue
  PutDxt1Block(data, 0x07E0, 0x0000);                                            // level 1, 4 x 4: green to black
  Ogre::Image image;
  image.loadDynamicImage(data.data(), 8, 8, 1, Ogre::PF_DXT1, false, 1, 1);
  ASSERT_TRUE(DecodeCompressedImage(image, "dxt1_test"));
  ASSERT_EQ(Ogre::PF_BYTE_RGBA, image.getFormat());
  ASSERT_EQ(1u, image.getNumMipmaps());
  ASSERT_EQ(8u, image.getWidth());

  const struct {
    uint32_t Level, X, Y;
    int R, G, B;
  } cases[] = {
      {0, 0, 0, 255, 0, 0},  {0, 7, 4, 255, 0, 0},  // index 0: the first end colour
      {0, 3, 1, 0, 0, 255},  {0, 5, 5, 0, 0, 255},  // index 1: the second
      {0, 2, 2, 170, 0, 85}, {0, 1, 3, 85, 0, 170},  // between them
      {1, 0, 0, 0, 255, 0},  {1, 3, 1, 0, 0, 0},    {1, 2, 2, 0, 170, 0},
  };
  for (const auto& c : cases) {
    const uint8_t* texel = Texel(image, c.Level, c.X, c.Y);
    SCOPED_TRACE(testing::Message() << "level " << c.Level << " at " << c.X << "," << c.Y);
    EXPECT_NEAR(c.R, texel[0], 1);
    EXPECT_NEAR(c.G, texel[1], 1);
    EXPECT_NEAR(c.B, texel[2], 1);
    EXPECT_EQ(255, texel[3]);
  }
}

// BC4 keeps one channel: the end values come back exactly, level by level.
TEST_F(TextureDecodingTest, Bc4LevelsDecodeToOneChannel) {
  std::vector<uint8_t> data;
  for (int block = 0; block < 4; ++block) PutBc4Block(data, 200, 40);
  PutBc4Block(data, 120, 7);
  Ogre::Image image;
  image.loadDynamicImage(data.data(), 8, 8, 1, Ogre::PF_BC4_UNORM, false, 1, 1);
  ASSERT_TRUE(DecodeCompressedImage(image, "bc4_test"));
  ASSERT_EQ(Ogre::PF_R8, image.getFormat());
  EXPECT_EQ(200, *Texel(image, 0, 6, 0));
  EXPECT_EQ(40, *Texel(image, 0, 6, 5));
  EXPECT_EQ(120, *Texel(image, 1, 1, 2));
  EXPECT_EQ(7, *Texel(image, 1, 3, 3));
}

// A plain image, a format without a plain twin and an image too large to decode stay as
// they are, and no scratch texture is left behind.
TEST_F(TextureDecodingTest, ImagesThatStayAsTheyAre) {
  std::vector<uint8_t> plain(8 * 8 * 4, 0x33);
  Ogre::Image rgba;
  rgba.loadDynamicImage(plain.data(), 8, 8, 1, Ogre::PF_BYTE_RGBA);
  EXPECT_FALSE(DecodeCompressedImage(rgba, "plain_test"));
  EXPECT_EQ(plain.data(), rgba.getData());

  std::vector<uint8_t> blocks(8, 0);
  Ogre::Image signedBc4;
  signedBc4.loadDynamicImage(blocks.data(), 4, 4, 1, Ogre::PF_BC4_SNORM);
  EXPECT_FALSE(DecodeCompressedImage(signedBc4, "snorm_test"));
  EXPECT_EQ(Ogre::PF_BC4_SNORM, signedBc4.getFormat());

  // 8192 x 4096 DXT1 is 128 MiB as RGBA.
  std::vector<uint8_t> large(8192 / 4 * 4096 / 4 * 8, 0);
  Ogre::Image big;
  big.loadDynamicImage(large.data(), 8192, 4096, 1, Ogre::PF_DXT1);
  EXPECT_FALSE(DecodeCompressedImage(big, "large_test"));
  EXPECT_EQ(Ogre::PF_DXT1, big.getFormat());
  EXPECT_EQ(large.data(), big.getData());

  for (const char* name : {"dxt1_test", "bc4_test", "plain_test", "snorm_test", "large_test"}) {
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists(std::string("DecodedTexture:") + name,
                                                                    Ogre::RGN_INTERNAL))
        << name;
  }
}

}  // namespace
