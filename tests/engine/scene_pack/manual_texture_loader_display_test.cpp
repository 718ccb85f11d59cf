#include "engine/scene_pack/manual_texture_loader.h"
#include "tests/engine/test_engine.h"
#include "tests/engine/texture_images.h"

#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace texture_images;

const char* const kGroup = "ManualTextureLoaderTest";

// A folder of texture files as a resource group of its own; the loader singleton.
class ManualTextureLoaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_engine::Get();
    folder_ = (std::filesystem::temp_directory_path() / ("orbiqua-manual-textures-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    Write("shrink_a.dds", MakeDDS("DXT1", 16, 16, 5));
    Write("shrink_b.dds", MakeDDS("DXT1", 16, 16, 5));
    Write("named_a.dds", MakeDDS("DXT1", 16, 16, 5));
    Write("named_b.dds", MakeDDS("DXT1", 16, 16, 5));
    Write("later_a.dds", MakeDDS("DXT1", 16, 16, 5));
    Write("later_b.dds", MakeDDS("DXT1", 16, 16, 5));
    Write("plain.dds", MakeDDS("", 16, 16, 1));
    Write("broken.dds", MakeDDS("DXT1", 16, 16, 5).substr(0, 128 + 40));
    // Headers that claim 65536 x 65536 pixels the files do not hold.
    std::string lying = MakeDDS("DXT1", 16, 16, 1).substr(0, 128);
    Put32(lying, 12, 65536);
    Put32(lying, 16, 65536);
    Write("lying.dds", lying);
    std::string lyingPlain = MakeDDS("", 16, 16, 1);
    Put32(lyingPlain, 12, 65536);
    Put32(lyingPlain, 16, 65536);
    Write("lying_plain.dds", lyingPlain);
    Write("garbage.png", std::string("\x89PNG\r\n\x1a\n") + std::string(40, '\x7f'));
    Write("water.ktx", MakeKTX(16, 16, 5));
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.createResourceGroup(kGroup, true);
    groups.addResourceLocation(folder_, "FileSystem", kGroup);
    groups.initialiseResourceGroup(kGroup);
  }
  static void TearDownTestSuite() {
    Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(kGroup);
    std::filesystem::remove_all(folder_);
  }
  void SetUp() override {
    if (!ManualTextureLoader::getSingletonPtr()) owned_ = new ManualTextureLoader;
    loader_ = ManualTextureLoader::getSingletonPtr();
    loader_->ShrinkEnabled = true;
    loader_->ShrinkThreshold = 16;
    test_engine::Get().Log.Clear();
  }
  void TearDown() override {
    loader_->ShrinkEnabled = false;
    loader_->ShrinkThreshold = 2048;
    delete owned_;
    owned_ = nullptr;
  }

  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A manual texture that the loader fills from the file of the same name, created in the
  // default group as the scene loader does; the file lies in another group.
  Ogre::TexturePtr Manual(const std::string& name) {
    return Ogre::TextureManager::getSingleton().create(name, Ogre::RGN_DEFAULT, true, loader_);
  }

  static std::string folder_;
  ManualTextureLoader* owned_ = nullptr;
  ManualTextureLoader* loader_ = nullptr;
};
std::string ManualTextureLoaderTest::folder_;

TEST_F(ManualTextureLoaderTest, CompressedTextureKeepsItsShrunkLevels) {
  Ogre::TexturePtr texture = Manual("shrink_a.dds");
  texture->load();
  EXPECT_TRUE(texture->isLoaded());
  EXPECT_EQ(8u, texture->getWidth());
  EXPECT_EQ(8u, texture->getHeight());
  EXPECT_EQ(Ogre::PF_DXT1, texture->getFormat());
  EXPECT_EQ(3u, texture->getNumMipmaps());
  EXPECT_EQ(0, texture->getUsage() & Ogre::TU_AUTOMIPMAP);
  Ogre::TextureManager::getSingleton().remove(texture);
}

TEST_F(ManualTextureLoaderTest, WithoutShrinkingTheTextureLoadsWhole) {
  loader_->ShrinkEnabled = false;
  Ogre::TexturePtr texture = Manual("shrink_b.dds");
  texture->load();
  EXPECT_EQ(16u, texture->getWidth());
  EXPECT_EQ(4u, texture->getNumMipmaps());
  Ogre::TextureManager::getSingleton().remove(texture);
}

// Decoded for a software rasteriser, the texture is plain pixels with the file's own levels.
TEST_F(ManualTextureLoaderTest, DecodedCompressedTextureKeepsItsLevels) {
  loader_->ShrinkEnabled = false;
  loader_->DecodeCompressed = true;
  Ogre::TexturePtr texture = Manual("shrink_b.dds");
  texture->load();
  loader_->DecodeCompressed = false;
  EXPECT_EQ(16u, texture->getWidth());
  EXPECT_EQ(Ogre::PF_BYTE_RGBA, texture->getFormat());
  EXPECT_EQ(4u, texture->getNumMipmaps());
  EXPECT_EQ(0, texture->getUsage() & Ogre::TU_AUTOMIPMAP);
  Ogre::TextureManager::getSingleton().remove(texture);
}

// A texture named for decoding (by its file name without the extension, whatever the
// extension asked for) is decoded, its group's others stay compressed.
TEST_F(ManualTextureLoaderTest, ANamedTextureIsDecodedAndTheOthersStayCompressed) {
  loader_->ShrinkEnabled = false;
  loader_->DecodedTextures.insert("named_a");
  Ogre::TexturePtr named = Manual("named_a.dds");
  Ogre::TexturePtr other = Manual("named_b.dds");
  named->load();
  other->load();
  loader_->DecodedTextures.clear();
  EXPECT_EQ(Ogre::PF_BYTE_RGBA, named->getFormat());
  EXPECT_EQ(4u, named->getNumMipmaps());
  EXPECT_EQ(Ogre::PF_DXT1, other->getFormat());
  loader_->DecodedTextures.insert("named_a");
  EXPECT_TRUE(loader_->Decodes(kGroup, "named_a.ktx"));
  EXPECT_FALSE(loader_->Decodes(kGroup, "named_b.dds"));
  EXPECT_FALSE(loader_->Decodes(kGroup, "named"));
  loader_->DecodedTextures.clear();
  Ogre::TextureManager::getSingleton().remove(named);
  Ogre::TextureManager::getSingleton().remove(other);
}

// A texture loaded compressed is loaded again decoded, with the file's own levels; one not
// loaded yet is decoded when it loads; a plain one stays as it is.
TEST_F(ManualTextureLoaderTest, ATextureIsDecodedOnceLoadedOrWhenItLoads) {
  loader_->ShrinkEnabled = false;
  Ogre::TexturePtr loaded = Manual("later_a.dds");
  loaded->load();
  ASSERT_EQ(Ogre::PF_DXT1, loaded->getFormat());
  EXPECT_TRUE(loader_->DecodeTexture("later_a.dds"));
  EXPECT_EQ(Ogre::PF_BYTE_RGBA, loaded->getFormat());
  EXPECT_EQ(4u, loaded->getNumMipmaps());
  EXPECT_FALSE(loader_->DecodeTexture("later_a.dds"));  // plain already
  Ogre::TexturePtr later = Manual("later_b.dds");
  EXPECT_FALSE(loader_->DecodeTexture("later_b.dds"));
  later->load();
  EXPECT_EQ(Ogre::PF_BYTE_RGBA, later->getFormat());
  EXPECT_FALSE(loader_->DecodeTexture("missing.dds"));
  loader_->DecodedTextures.clear();
  Ogre::TextureManager::getSingleton().remove(loaded);
  Ogre::TextureManager::getSingleton().remove(later);
}

TEST_F(ManualTextureLoaderTest, KtxTextureIsShrunkToo) {
  if (!Ogre::TextureManager::getSingleton().isFormatSupported(Ogre::TEX_TYPE_2D, Ogre::PF_ETC1_RGB8, 0)) {
    GTEST_SKIP() << "the render system takes no ETC1 textures";
  }
  Ogre::TexturePtr texture = Manual("water.ktx");
  texture->load();
  EXPECT_EQ(8u, texture->getWidth());
  EXPECT_EQ(3u, texture->getNumMipmaps());
  Ogre::TextureManager::getSingleton().remove(texture);
}

TEST_F(ManualTextureLoaderTest, UncompressedTextureKeepsAutomaticMipmaps) {
  Ogre::TexturePtr texture = Manual("plain.dds");
  texture->load();
  EXPECT_EQ(16u, texture->getWidth());
  EXPECT_NE(0, texture->getUsage() & Ogre::TU_AUTOMIPMAP);
  Ogre::TextureManager::getSingleton().remove(texture);
}

// A file that is there but cannot be decoded is refused in one line and a plain grey
// texture takes its place: the material draws, and the file is not tried again on every
// frame. A file that is not there still fails the load.
TEST_F(ManualTextureLoaderTest, ADamagedFileGivesAPlainTextureAndOneLineAMissingOneFailsTheLoad) {
  const struct {
    const char* Name;
    const char* Reason;
  } cases[] = {
      {"broken.dds", "the file is truncated or corrupt: its DDS header declares 16 x 16 pixels in 5 levels of DXT1"},
      {"lying.dds", "the file is truncated or corrupt: its DDS header declares 65536 x 65536 pixels in 1 level of "
                    "DXT1 (2147483648 bytes) but the file holds 0 bytes of image data"},
      {"lying_plain.dds", "its DDS header declares 65536 x 65536 pixels in 1 level of 32-bit pixels"},
      {"garbage.png", "Texture garbage.png is refused: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test_engine::Get().Log.Clear();
    Ogre::TexturePtr texture = Manual(c.Name);
    EXPECT_NO_THROW(texture->load());
    EXPECT_TRUE(texture->isLoaded());
    EXPECT_EQ(4u, texture->getWidth());
    EXPECT_EQ(4u, texture->getHeight());
    EXPECT_EQ(0u, texture->getNumMipmaps());
    texture->load();  // loaded: nothing is read or logged again
    const std::vector<std::string> lines = test_engine::Get().Log.Lines();
    const std::string prefix = std::string("Texture ") + c.Name + " is refused: ";
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.compare(0, prefix.size(), prefix) == 0 && l.find(c.Reason) != std::string::npos &&
                       l.find("; a plain grey texture takes its place") != std::string::npos;
              }));
    EXPECT_EQ(0, std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(c.Name) != std::string::npos && l.compare(0, prefix.size(), prefix) != 0 &&
                       l.find("Texture '") != 0;  // the engine's own line of every texture it loads
              }))
        << "more than one line about the file";
    Ogre::TextureManager::getSingleton().remove(texture);
  }

  Ogre::TexturePtr missing = Manual("missing.dds");
  EXPECT_THROW(missing->load(), Ogre::Exception);
  Ogre::TextureManager::getSingleton().remove(missing);
}

}  // namespace
