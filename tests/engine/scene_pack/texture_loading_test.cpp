#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/texture_loading.h"
#include "tests/engine/texture_images.h"
#include "tests/support/headless_engine.h"

#include <OgreException.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace texture_images;

// An engine root for the log and the image codecs.
class TextureLoadingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = test_support::MakeScratchFolder("texture-loading");
    engine_ = new test_support::HeadlessEngine(folder_);
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
    std::filesystem::remove_all(folder_);
  }
  void SetUp() override { engine_->ClearLog(); }

  static bool LoggedPrefix(const std::string& prefix) {
    for (const auto& l : engine_->Lines()) {
      if (l.find(prefix) != std::string::npos) return true;
    }
    return false;
  }

  static test_support::HeadlessEngine* engine_;
  static std::string folder_;
};
test_support::HeadlessEngine* TextureLoadingTest::engine_ = nullptr;
std::string TextureLoadingTest::folder_;

// ---- dropping top levels at byte level ---------------------------------------------------------

enum class EContainer { DDS, KTX, PVR3 };

struct TDropCase {
  const char* Name;
  EContainer Container;
  std::function<std::string()> Make;
  uint32_t Count;
  // Expected result: the offsets of width, height and level count in the header, their new
  // values, the header (+ metadata) size, and the level the data starts with.
  uint32_t Width, Height, Levels;
  size_t DataStart;
  uint32_t FirstLevel;
  size_t ExpectedSize;
  uint32_t LastLevel;
};

void PrintTo(const TDropCase& c, std::ostream* os) { *os << c.Name; }

class DropLevelsTest : public TextureLoadingTest, public ::testing::WithParamInterface<TDropCase> {};

TEST_P(DropLevelsTest, RewritesHeaderAndKeepsTheLowerLevels) {
  const TDropCase& c = GetParam();
  const std::string input = c.Make();
  Ogre::DataStreamPtr in = Stream(input);
  in->seek(input.size() / 2);  // the functions start from anywhere
  Ogre::DataStreamPtr out;
  size_t wOff = 0, hOff = 0, lOff = 0;
  switch (c.Container) {
    case EContainer::DDS: out = removeTopMipMapsFromDDS(in, c.Count); wOff = 16; hOff = 12; lOff = 28; break;
    case EContainer::KTX: out = removeTopMipMapsFromKTX(in, c.Count); wOff = 36; hOff = 40; lOff = 56; break;
    case EContainer::PVR3: out = removeTopMipMapsFromPVR3(in, c.Count); wOff = 28; hOff = 24; lOff = 44; break;
  }
  ASSERT_TRUE(out);
  const std::string bytes = Bytes(out);
  ASSERT_EQ(c.ExpectedSize, bytes.size());
  EXPECT_EQ(c.Width, Get32(bytes, wOff));
  EXPECT_EQ(c.Height, Get32(bytes, hOff));
  EXPECT_EQ(c.Levels, Get32(bytes, lOff));
  // Everything up to the data is the input's apart from the three rewritten fields.
  for (size_t i = 0; i < c.DataStart; ++i) {
    const bool rewritten = (i >= wOff && i < wOff + 4) || (i >= hOff && i < hOff + 4) || (i >= lOff && i < lOff + 4);
    if (!rewritten) {
      ASSERT_EQ(input[i], bytes[i]) << "header byte " << i;
    }
  }
  const size_t firstData = c.Container == EContainer::KTX ? c.DataStart + 4 : c.DataStart;
  EXPECT_EQ(LevelByte(c.FirstLevel), bytes[firstData]);
  EXPECT_EQ(LevelByte(c.LastLevel), bytes.back());
}

// Level sizes: DXT1 16x16 128, 8x8 32, then 8 per level; DXT5 16x16 256, 8x8 64, then 16.
// ETC1 in KTX: 16x16 128 + 4, 8x8 32 + 4, then 8 + 4. PVRTC 4 bpp 32x32 512, 16x16 128, then 32;
// 2 bpp 64x32 512, 32x16 128, 16x8 32.
const TDropCase kDropCases[] = {
    {"DdsDxt1OneLevel", EContainer::DDS, [] { return MakeDDS("DXT1", 16, 16, 5); }, 1, 8, 8, 4, 128, 1, 128 + 32 + 24, 4},
    {"DdsDxt5TwoLevels", EContainer::DDS, [] { return MakeDDS("DXT5", 16, 16, 5); }, 2, 4, 4, 3, 128, 2, 128 + 48, 4},
    {"DdsAtcUsesEightByteBlocks", EContainer::DDS, [] { return MakeDDS("ATC ", 8, 8, 4); }, 1, 4, 4, 3, 128, 1, 128 + 24, 3},
    {"DdsOtherAtcCodeUsesSixteenByteBlocks", EContainer::DDS, [] { return MakeDDS("ATCA", 8, 8, 4); }, 1, 4, 4, 3, 128, 1, 128 + 48, 3},
    {"DdsDxt1TwoByTwoIsOneBlock", EContainer::DDS, [] { return MakeDDS("DXT1", 2, 2, 2); }, 1, 1, 1, 1, 128, 1, 128 + 8, 1},
    {"DdsNeverDropsTheLastLevel", EContainer::DDS, [] { return MakeDDS("DXT1", 4, 4, 3); }, 5, 1, 1, 1, 128, 2, 128 + 8, 2},
    {"DdsNonSquareStaysAtLeastOnePixel", EContainer::DDS, [] { return MakeDDS("DXT1", 16, 2, 5); }, 3, 2, 1, 2, 128, 3, 128 + 16, 4},
    {"DdsWithoutLevelCountIsCopied", EContainer::DDS, [] { return MakeDDS("DXT1", 16, 16, 0); }, 1, 16, 16, 0, 128, 0, 128 + 128, 0},
    {"DdsDx10IsCopied", EContainer::DDS, [] { return MakeDDS("DX10", 8, 8, 4); }, 1, 8, 8, 4, 148, 0, 148 + 256 + 64 + 16 + 4, 3},
    {"DdsUncompressedIsCopied", EContainer::DDS, [] { return MakeDDS("", 4, 4, 3); }, 1, 4, 4, 3, 128, 0, 128 + 64 + 16 + 4, 2},
    {"KtxOneLevel", EContainer::KTX, [] { return MakeKTX(16, 16, 5, 8); }, 1, 8, 8, 4, 72, 1, 72 + 36 + 3 * 12, 4},
    {"KtxTwoLevelsNoKeyValues", EContainer::KTX, [] { return MakeKTX(16, 16, 5, 0); }, 2, 4, 4, 3, 64, 2, 64 + 3 * 12, 4},
    {"KtxKeepsAtLeastOneLevel", EContainer::KTX, [] { return MakeKTX(8, 8, 3, 4); }, 7, 2, 2, 1, 68, 2, 68 + 12, 2},
    {"KtxSingleLevelIsCopied", EContainer::KTX, [] { return MakeKTX(16, 16, 1, 4); }, 1, 16, 16, 1, 68, 0, 68 + 132, 0},
    {"Pvr3FourBppWithMetadata", EContainer::PVR3, [] { return MakePVR3(3, 32, 32, 5, 12); }, 1, 16, 16, 4, 64, 1, 64 + 128 + 3 * 32, 4},
    {"Pvr3TwoBppTwoLevels", EContainer::PVR3, [] { return MakePVR3(0, 64, 32, 3); }, 2, 16, 8, 1, 52, 2, 52 + 32, 2},
    {"Pvr3FullChainLosesItsLastLevel", EContainer::PVR3, [] { return MakePVR3(2, 32, 32, 6); }, 1, 16, 16, 4, 52, 1, 52 + 128 + 3 * 32, 4},
};

INSTANTIATE_TEST_SUITE_P(Containers, DropLevelsTest, ::testing::ValuesIn(kDropCases),
                         [](const ::testing::TestParamInfo<TDropCase>& info) { return std::string(info.param.Name); });

TEST_F(TextureLoadingTest, Pvr3TooManyMipmapsIsLoggedAndTruncated) {
  const std::string input = MakePVR3(3, 1024, 1024, 11);
  Ogre::DataStreamPtr out = removeTopMipMapsFromPVR3(Stream(input), 1);
  ASSERT_TRUE(out);
  EXPECT_TRUE(engine_->Logged("Too many mipmaps: 11, truncated to: 10"));
  EXPECT_EQ(9u, Get32(Bytes(out), 44));
  EXPECT_EQ(512u, Get32(Bytes(out), 28));
}

TEST_F(TextureLoadingTest, Pvr3RefusalsAreInvalidParameterExceptions) {
  struct TCase {
    std::string File;
    uint32_t Count;
    std::string Description;
  } cases[] = {
      {MakePVR3(3, 16, 16, 1), 1, "Invalid numberOfTopMipMapToSkip: 1"},
      {MakeDDS("DXT1", 16, 16, 5), 1, "This is not a PVR3 file!"},
      {MakePVR3(7, 16, 16, 4), 1, "Invalid pixelFormat of PVR3 file: 7"},
  };
  for (const auto& c : cases) {
    try {
      removeTopMipMapsFromPVR3(Stream(c.File), c.Count);
      ADD_FAILURE() << "no exception for " << c.Description;
    } catch (const Ogre::InvalidParametersException& e) {
      EXPECT_EQ(c.Description, e.getDescription());
      EXPECT_EQ("removeTopMipMapsFromPVR3", e.getSource());
    }
  }
}

TEST_F(TextureLoadingTest, KtxOfAnotherKindGivesNoStream) {
  std::string otherOrder = MakeKTX(16, 16, 5);
  Put32(otherOrder, 12, 0x01020304);
  EXPECT_FALSE(removeTopMipMapsFromKTX(Stream(otherOrder), 1));
  EXPECT_FALSE(removeTopMipMapsFromKTX(Stream(MakeDDS("DXT1", 16, 16, 5)), 1));
  uint32_t w = 7, h = 7;
  EXPECT_FALSE(getKTXImageSize(Stream(otherOrder), w, h));
  EXPECT_EQ(7u, w);

  Ogre::DataStreamPtr ktx = Stream(MakeKTX(32, 16, 2));
  ktx->seek(10);
  ASSERT_TRUE(getKTXImageSize(ktx, w, h));
  EXPECT_EQ(32u, w);
  EXPECT_EQ(16u, h);
  EXPECT_EQ(10u, ktx->tell());
}

// Truncated containers: never a read past the end, a log line and no stream.
TEST_F(TextureLoadingTest, TruncatedContainersGiveNoStream) {
  struct TCase {
    const char* Name;
    std::string File;
    std::function<Ogre::DataStreamPtr(const Ogre::DataStreamPtr&)> Drop;
  } cases[] = {
      {"dds", MakeDDS("DXT1", 16, 16, 5).substr(0, 128 + 100), [](auto s) { return removeTopMipMapsFromDDS(s, 1); }},
      {"ktx", MakeKTX(16, 16, 5, 8).substr(0, 72 + 132 + 20), [](auto s) { return removeTopMipMapsFromKTX(s, 1); }},
      {"pvr3", MakePVR3(3, 32, 32, 5, 4).substr(0, 56 + 512 + 100), [](auto s) { return removeTopMipMapsFromPVR3(s, 1); }},
      {"pvr3 header", MakePVR3(3, 32, 32, 5).substr(0, 30), [](auto s) { return removeTopMipMapsFromPVR3(s, 1); }},
  };
  for (const auto& c : cases) {
    engine_->ClearLog();
    EXPECT_FALSE(c.Drop(Stream(c.File))) << c.Name;
    EXPECT_TRUE(LoggedPrefix("is truncated or corrupt")) << c.Name;
  }
  // A huge metadata size or level count is no allocation and no read.
  std::string pvr = MakePVR3(3, 32, 32, 5);
  Put32(pvr, 48, 0xFFFFFFF0);
  EXPECT_FALSE(removeTopMipMapsFromPVR3(Stream(pvr), 1));
  std::string ktx = MakeKTX(16, 16, 5);
  Put32(ktx, 60, 0xFFFFFFF0);
  EXPECT_FALSE(removeTopMipMapsFromKTX(Stream(ktx), 1));
  std::string dds = MakeDDS("DXT1", 16, 16, 5);
  Put32(dds, 16, 0xFFFFFFFF);
  Put32(dds, 12, 0xFFFFFFFF);
  EXPECT_FALSE(removeTopMipMapsFromDDS(Stream(dds), 3));
}

std::string WithDword(std::string file, size_t at, uint32_t value) {
  Put32(file, at, value);
  return file;
}

TEST_F(TextureLoadingTest, ContainerCheckFindsMissingLevels) {
  struct TCase {
    const char* Name;
    std::string File;
    bool Valid;
  } cases[] = {
      {"dds", MakeDDS("DXT1", 16, 16, 5), true},
      {"dds short", MakeDDS("DXT1", 16, 16, 5).substr(0, 128 + 160), false},
      {"dds header", MakeDDS("DXT1", 16, 16, 5).substr(0, 100), false},
      {"dds dx10 header", MakeDDS("DX10", 8, 8, 1).substr(0, 140), false},
      {"ktx", MakeKTX(16, 16, 5, 8), true},
      {"ktx short", MakeKTX(16, 16, 5, 8).substr(0, 72 + 132 + 36 + 10), false},
      {"ktx header", MakeKTX(16, 16, 5, 8).substr(0, 40), false},
      {"pvr3", MakePVR3(3, 32, 32, 5, 4), true},
      {"pvr3 short", MakePVR3(3, 32, 32, 5, 4).substr(0, 600), false},
      {"other", std::string("\x89PNG\r\n\x1a\n", 8), true},
      {"empty", std::string(), true},
      {"dds plain", MakeDDS("", 16, 16, 5), true},
      {"dds plain short", MakeDDS("", 16, 16, 5).substr(0, 128 + 1024 + 200), false},
      {"dds dx10 bc1", WithDword(MakeDDS("DX10", 8, 8, 1), 128, 71), true},
      {"dds dx10 bc1 short", WithDword(MakeDDS("DX10", 8, 8, 1), 128, 71).substr(0, 148 + 16), false},
      {"dds dx10 other format", MakeDDS("DX10", 8, 8, 1).substr(0, 148 + 16), true},  // left to the decoder
      {"dds lying header", WithDword(WithDword(MakeDDS("DXT1", 16, 16, 1), 12, 65536), 16, 65536), false},
      {"dds lying level count", WithDword(MakeDDS("DXT1", 16, 16, 1), 28, 0xFFFFFFFF), false},
  };
  for (const auto& c : cases) {
    std::string reason;
    Ogre::DataStreamPtr stream = Stream(c.File);
    EXPECT_EQ(c.Valid, checkTextureContainer(stream, reason)) << c.Name;
    EXPECT_EQ(0u, stream->tell()) << c.Name;
    EXPECT_EQ(c.Valid, reason.empty()) << c.Name;
  }
}

// The reason names what the header claims and what the file holds, in words.
TEST_F(TextureLoadingTest, ContainerCheckTellsWhatTheHeaderClaims) {
  const struct {
    std::string File;
    std::string Reason;
  } cases[] = {
      {WithDword(WithDword(MakeDDS("DXT1", 16, 16, 1).substr(0, 128), 12, 65536), 16, 65536),
       "its DDS header declares 65536 x 65536 pixels in 1 level of DXT1 (2147483648 bytes) but the file holds 0 "
       "bytes of image data"},
      {WithDword(MakeDDS("DXT5", 16, 16, 1), 28, 0xFFFFFFFF),
       "its DDS header declares 16 x 16 pixels in 4294967295 levels of DXT5 (at least 400 bytes) but the file "
       "holds 256 bytes of image data"},
      {MakeDDS("", 4, 4, 3).substr(0, 128 + 70),
       "its DDS header declares 4 x 4 pixels in 3 levels of 32-bit pixels (84 bytes) but the file holds 70 bytes "
       "of image data"},
      {MakeDDS("DXT1", 16, 16, 5).substr(0, 100), "its DDS header is cut short (100 of 128 bytes)"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(checkTextureContainer(Stream(c.File), reason));
    EXPECT_EQ(reason, c.Reason);
  }
}

// ---- the loader's decisions ----------------------------------------------------------------------

TEST(TextureNames, ExtensionAndCodecHint) {
  struct TCase {
    const char* Name;
    const char* Extension;
    const char* Hint;
  } cases[] = {
      {"sea.bc7.dds", "DDS", "DDS"}, {"a.AsTc", "ASTC", "KTX"}, {"a.astc", "ASTC", "KTX"},
      {"b.atc", "ATC", "DDS"},       {"c.ktx", "KTX", "KTX"},   {"d.pvr", "PVR", "PVR"},
      {"e.png", "PNG", "PNG"},       {"noext", "", ""},          {"dir.v2/file", "V2/FILE", "V2/FILE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Extension, TextureExtension(c.Name)) << c.Name;
    EXPECT_EQ(c.Hint, TextureCodecHint(TextureExtension(c.Name))) << c.Name;
  }
}

TEST_F(TextureLoadingTest, LevelsToDropFollowTheShrinkSettingsAndTheMaximumSize) {
  struct TCase {
    bool Shrink;
    uint32_t Width, Height, Levels, NewWidth;
  } cases[] = {
      {false, 4096, 4096, 0, 4096}, {true, 4096, 4096, 1, 2048}, {true, 2048, 2048, 1, 1024},
      {true, 2047, 2047, 0, 2047},  {true, 32768, 16, 1, 16384}, {false, 32768, 16, 1, 16384},
      {false, 16, 65536, 2, 4},     {true, 0, 0, 0, 0},
  };
  ManualTextureLoader loader;
  EXPECT_EQ(&loader, ManualTextureLoader::getSingletonPtr());
  for (const auto& c : cases) {
    loader.ShrinkEnabled = c.Shrink;
    uint32_t w = c.Width, h = c.Height;
    EXPECT_EQ(c.Levels, loader.LevelsToDrop(w, h)) << c.Width << "x" << c.Height << " shrink " << c.Shrink;
    EXPECT_EQ(c.NewWidth, w);
  }
}

TEST_F(TextureLoadingTest, SecondLoaderIsRefused) {
  ManualTextureLoader first;
  EXPECT_ANY_THROW(ManualTextureLoader second);
  EXPECT_EQ(&first, ManualTextureLoader::getSingletonPtr());
}

struct TShrinkCase {
  const char* Name;
  bool Shrink;
  uint32_t Width;
  uint32_t Levels;
  bool Dropped;
  uint32_t DecodedWidth;
  uint32_t DecodedMipmaps;
};

void PrintTo(const TShrinkCase& c, std::ostream* os) { *os << c.Name; }

class LoadShrunkImageTest : public TextureLoadingTest, public ::testing::WithParamInterface<TShrinkCase> {};

TEST_P(LoadShrunkImageTest, DecodesDdsWithTheLevelsItKeeps) {
  const TShrinkCase& c = GetParam();
  ManualTextureLoader loader;
  loader.ShrinkEnabled = c.Shrink;
  Ogre::DataStreamPtr stream = Stream(MakeDDS("DXT1", c.Width, c.Width, c.Levels), "big.dds");
  Ogre::Image image;
  EXPECT_EQ(c.Dropped, loader.loadShrunkImage(stream, image, "big.dds"));
  EXPECT_EQ(c.DecodedWidth, image.getWidth());
  EXPECT_EQ(c.DecodedWidth, image.getHeight());
  EXPECT_EQ(c.DecodedMipmaps, image.getNumMipmaps());  // levels below the top one
  // Without a render system that takes DXT the codec hands the levels over decompressed.
  EXPECT_TRUE(image.getFormat() == Ogre::PF_DXT1 || !Ogre::PixelUtil::isCompressed(image.getFormat()))
      << Ogre::PixelUtil::getFormatName(image.getFormat());
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoadShrunkImageTest,
                         ::testing::Values(TShrinkCase{"ShrinkOffLoadsWhole", false, 4096, 13, false, 4096, 12},
                                           TShrinkCase{"ShrinkOnHalves", true, 4096, 13, true, 2048, 11},
                                           TShrinkCase{"AtTheThreshold", true, 2048, 12, true, 1024, 10},
                                           TShrinkCase{"BelowTheThreshold", true, 2047, 1, false, 2047, 0}),
                         [](const ::testing::TestParamInfo<TShrinkCase>& info) { return std::string(info.param.Name); });

TEST_F(TextureLoadingTest, LoadShrunkImageRewritesKtx) {
  ManualTextureLoader loader;
  loader.ShrinkEnabled = true;
  loader.ShrinkThreshold = 16;
  Ogre::DataStreamPtr stream = Stream(MakeKTX(16, 16, 5), "water.KTX");
  Ogre::Image image;
  EXPECT_TRUE(loader.loadShrunkImage(stream, image, "water.KTX"));
  EXPECT_EQ(8u, image.getWidth());
  EXPECT_EQ(Ogre::PF_ETC1_RGB8, image.getFormat());
  EXPECT_EQ(3u, image.getNumMipmaps());
  EXPECT_EQ(LevelByte(1), static_cast<char>(image.getData()[0]));

  // A single level stays whole.
  Ogre::DataStreamPtr single = Stream(MakeKTX(16, 16, 1), "one.ktx");
  Ogre::Image whole;
  loader.loadShrunkImage(single, whole, "one.ktx");
  EXPECT_EQ(16u, whole.getWidth());
}

TEST_F(TextureLoadingTest, AstcAndUnknownNamesAreNeverShrunk) {
  ManualTextureLoader loader;
  loader.ShrinkEnabled = true;
  loader.ShrinkThreshold = 1;
  // A DDS file under other names: no size is read, so nothing is dropped; the name's codec
  // decides ("KTX" for ASTC, which refuses a DDS file; the file's magic for no extension).
  Ogre::DataStreamPtr astc = Stream(MakeDDS("DXT1", 16, 16, 5));
  Ogre::Image image;
  EXPECT_THROW(loader.loadShrunkImage(astc, image, "tile.ASTC"), Ogre::Exception);
  Ogre::DataStreamPtr plain = Stream(MakeDDS("DXT1", 16, 16, 5));
  EXPECT_FALSE(loader.loadShrunkImage(plain, image, "noextension"));
  EXPECT_EQ(16u, image.getWidth());
  EXPECT_EQ(4u, image.getNumMipmaps());
}

TEST_F(TextureLoadingTest, TruncatedTextureIsReportedAsAFailure) {
  ManualTextureLoader loader;
  loader.ShrinkEnabled = true;
  loader.ShrinkThreshold = 16;
  struct TCase {
    const char* Name;
    std::string File;
  } cases[] = {
      {"a.dds", MakeDDS("DXT1", 16, 16, 5).substr(0, 128 + 64)},   // shrunk: the kept levels are missing
      {"b.dds", MakeDDS("DXT1", 8, 8, 4).substr(0, 128 + 20)},     // too small to shrink
      {"c.ktx", MakeKTX(16, 16, 5).substr(0, 64 + 100)},
      {"d.atc", MakeDDS("ATC ", 32, 32, 6).substr(0, 128 + 300)},
  };
  for (const auto& c : cases) {
    engine_->ClearLog();
    Ogre::DataStreamPtr stream = Stream(c.File, c.Name);
    Ogre::Image image;
    EXPECT_FALSE(loader.loadShrunkImage(stream, image, c.Name)) << c.Name;
    EXPECT_EQ(nullptr, image.getData()) << c.Name;
    EXPECT_TRUE(LoggedPrefix(std::string("cannot load texture ") + c.Name)) << c.Name;

    // A caller that asks for the reason gets it instead of the log line.
    engine_->ClearLog();
    std::string refusal;
    Ogre::DataStreamPtr again = Stream(c.File, c.Name);
    EXPECT_FALSE(loader.loadShrunkImage(again, image, c.Name, &refusal)) << c.Name;
    EXPECT_EQ(0u, refusal.find("the file is truncated or corrupt: ")) << c.Name << ": " << refusal;
    EXPECT_FALSE(LoggedPrefix("cannot load texture")) << c.Name;
  }
}

}  // namespace
