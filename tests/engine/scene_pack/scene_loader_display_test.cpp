/*
 * Runs the scene pack loader against the shared test engine: choosing texture files, decoding
 * images embedded in a pack, building materials from templates, and loading whole packs with their
 * log lines and stage timings. The suite setup writes small texture files and registers them, with
 * the template materials, as one resource group. Each test then gets a new loader that creates
 * into that group. Packs are put together in memory with ScenePackWriter and either handed over
 * material by material through Create or written to disk for LoadScene. The engine, its resources
 * and the manual texture loader outlive a single test, so tests use resource names of their own
 * and put back the loader settings they change.
 */
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "tests/engine/test_engine.h"
#include "tests/engine/texture_images.h"
#include "tests/support/scene_pack_writer.h"

#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace texture_images;
using test_support::ScenePackWriter;

const char* const kGroup = "SceneLoaderTest";
// Looks a resource up in whichever group holds it, so Material and Texture need no group from
// their callers.
const std::string kAny = Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME;

// The template materials (tests/engine/data/scene_loader) and a folder of texture files in a
// resource group of their own; a fresh loader that creates into that group.
class SceneLoaderDisplayTest : public ::testing::Test {
 protected:
  // The order matters: Ogre indexes a location's files when the location is added, and parses the
  // material scripts when the group is initialised. The textures therefore have to be on disk, and
  // the engine's templates of the same names removed, before those calls.
  static void SetUpTestSuite() {
    test_engine::Get();
    folder_ = (std::filesystem::temp_directory_path() / ("orbiqua-scene-loader-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/textures");
    std::filesystem::create_directories(folder_ + "/packs");
    WriteTexture("template.dds", MakeDDS("", 4, 4, 1));
    WriteTexture("rock.dds", MakeDDS("DXT1", 16, 16, 5));
    WriteTexture("lazy.dds", MakeDDS("DXT1", 16, 16, 5));
    WriteTexture("frame1.dds", MakeDDS("DXT1", 4, 4, 1));
    WriteTexture("frame2.dds", MakeDDS("DXT1", 4, 4, 1));
    // Only their names are looked at.
    WriteTexture("Sea_bump01.bc7.dds", "bc7");
    WriteTexture("Sea_bump01.dds", "dxt");
    // The built archive has templates of these names of its own; the tests' templates, whose
    // settings the tests look for, take their place.
    for (const char* name : {"Diffuse", "DiffuseAlpha"}) {
      // The new group is created in the global pool, where it shares one set of names with the
      // default group. Left in place, these two materials would collide with the scripts parsed
      // below.
      Ogre::MaterialManager::getSingleton().remove(name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    }
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.createResourceGroup(kGroup, true);
    groups.addResourceLocation(std::string(ORBIQUA_SOURCE_DIR) + "/tests/engine/data/scene_loader", "FileSystem", kGroup);
    groups.addResourceLocation(folder_ + "/textures", "FileSystem", kGroup);
    groups.initialiseResourceGroup(kGroup);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  void SetUp() override {
    // The log belongs to the shared engine, so it is emptied to keep an earlier test's lines from
    // satisfying or breaking this test's checks.
    test_engine::Get().Log.Clear();
    loader_ = std::make_unique<CSceneLoader>();
    loader_->ResourceGroup = kGroup;
  }

  static void WriteTexture(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete on return. Binary mode keeps the bytes unchanged.
    std::ofstream(folder_ + "/textures/" + name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string WritePack(const std::string& name, const std::string& bytes) {
    // Packs lie outside the registered textures folder: LoadScene is given the full path and does
    // not need the resource group to find them.
    const std::string path = folder_ + "/packs/" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static std::vector<std::string> Lines() { return test_engine::Get().Log.Lines(); }
  static bool Logged(const std::string& line) { return test_engine::Get().Log.Has(line); }
  // Index of the first line equal to `line`, or the number of lines when there is none. Callers
  // that go on to index Lines() first have to check the result against its size.
  static size_t Position(const std::string& line) {
    const std::vector<std::string> lines = Lines();
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
  }

  static Ogre::MaterialPtr Material(const std::string& name) {
    return Ogre::MaterialManager::getSingleton().getByName(name, kAny);
  }
  static Ogre::TexturePtr Texture(const std::string& name) {
    return Ogre::TextureManager::getSingleton().getByName(name, kAny);
  }
  // Dereferences the lookup directly, so a test has to assert that the material exists before it
  // calls this or Unit.
  static Ogre::Pass* Pass(const std::string& material, unsigned short pass = 0) {
    return Material(material)->getTechnique(0)->getPass(pass);
  }
  // Null when the pass has no unit of that name, which the tests use to check that a map was
  // skipped.
  static Ogre::TextureUnitState* Unit(const std::string& material, const std::string& unit, unsigned short pass = 0) {
    return Pass(material, pass)->getTextureUnitState(unit);
  }

  // The returned reference points into the writer's scene, so what a test sets through it
  // afterwards ends up in the pack. It must not be used after `w` is gone.
  static ScenePack::Material& AddMaterial(ScenePackWriter& w, const std::string& name,
                                          const std::vector<std::pair<std::string, std::vector<std::string>>>& maps) {
    ScenePack::Material& m = w.AddMaterial(name);
    for (const auto& map : maps) ScenePackWriter::AddTextureMap(m, map.first, map.second);
    return m;
  }
  // Builds one material without a pack file. With no `pack` the image map stays empty and textures
  // can come only from the resource group. Otherwise the map points at images inside the pack,
  // which has to live through the call; of two images with one name the later replaces the
  // earlier.
  void Create(const ScenePack::Material& material, ScenePackWriter* pack = nullptr) {
    CSceneLoader::TImageMap images;
    if (pack) {
      for (const auto& image : pack->Scene().textureimage()) images[image.name()] = &image;
    }
    loader_->CreateMaterial(material, images);
  }
  bool Listed(const std::string& material) const {
    // Entries that hold no material are passed over instead of being dereferenced.
    return std::any_of(loader_->Materials.begin(), loader_->Materials.end(),
                       [&](const Ogre::MaterialPtr& m) { return m && m->getName() == material; });
  }
  static bool RenderSystemHas(Ogre::Capabilities capability) {
    return Ogre::Root::getSingleton().getRenderSystem()->getCapabilities()->hasCapability(capability);
  }

  static std::string folder_;
  std::unique_ptr<CSceneLoader> loader_;
};
std::string SceneLoaderDisplayTest::folder_;

// ---- texture extensions and texture files ----------------------------------------------

TEST_F(SceneLoaderDisplayTest, ExtensionsFollowTheRenderSystemsCompression) {
  // The list is ordered by preference and compared as a whole, so a change of order fails as well.
  // A render system with BC7 and DXT alone should give ".bc7.dds" and then ".dds"; ETC1 brings two
  // extensions at once.
  std::vector<std::string> expected;
  if (RenderSystemHas(Ogre::RSC_TEXTURE_COMPRESSION_PVRTC)) expected.push_back(".pvr");
  if (RenderSystemHas(Ogre::RSC_TEXTURE_COMPRESSION_BC6H_BC7)) expected.push_back(".bc7.dds");
  if (RenderSystemHas(Ogre::RSC_TEXTURE_COMPRESSION_ATC)) expected.push_back(".atc");
  if (RenderSystemHas(Ogre::RSC_TEXTURE_COMPRESSION_DXT)) expected.push_back(".dds");
  if (RenderSystemHas(Ogre::RSC_TEXTURE_COMPRESSION_ETC1)) expected.insert(expected.end(), {".ktx", ".pkm"});
  EXPECT_EQ(expected, loader_->TextureExtensions);
  // Mesa's software GL takes DXT.
  EXPECT_NE(loader_->TextureExtensions.end(),
            std::find(loader_->TextureExtensions.begin(), loader_->TextureExtensions.end(), ".dds"));
}

TEST_F(SceneLoaderDisplayTest, LoadTextureChoosesTheBestVariant) {
  std::string output;
  ASSERT_TRUE(loader_->LoadTexture("Sea_bump01.dds", output));
  // Both files exist, so the choice shows the order of preference: ".bc7.dds" is tried before
  // ".dds" where the hardware takes it. Their contents are not images, which does no harm as long
  // as the registered texture is never loaded.
  EXPECT_EQ(RenderSystemHas(Ogre::RSC_TEXTURE_COMPRESSION_BC6H_BC7) ? "Sea_bump01.bc7.dds" : "Sea_bump01.dds", output);

  EXPECT_FALSE(loader_->LoadTexture("nothing.png", output));
  // On failure the output is the requested name unchanged, also for a name without an extension.
  EXPECT_EQ("nothing.png", output);
  EXPECT_FALSE(Texture("nothing.png"));
  EXPECT_FALSE(loader_->LoadTexture("nodot", output));
  EXPECT_EQ("nodot", output);
}

// The texture is registered at once and decoded by the manual loader when first used.
TEST_F(SceneLoaderDisplayTest, LoadTextureCreatesAManualTextureOnce) {
  std::string output;
  // The extension asked for does not bind the loader: lazy.png is matched by its stem to the
  // lazy.dds on disk.
  ASSERT_TRUE(loader_->LoadTexture("lazy.png", output));
  EXPECT_EQ("lazy.dds", output);
  Ogre::TexturePtr texture = Texture("lazy.dds");
  ASSERT_TRUE(texture);
  EXPECT_EQ(kGroup, texture->getGroup());
  EXPECT_TRUE(texture->isManuallyLoaded());
  EXPECT_FALSE(texture->isLoaded());

  // Asking again, now by the real file name, has to succeed and return the registered texture
  // instead of creating a second one.
  ASSERT_TRUE(loader_->LoadTexture("lazy.dds", output));
  EXPECT_EQ(texture, Texture("lazy.dds"));

  ManualTextureLoader& manual = ManualTextureLoader::getSingleton();
  // Shrinking is switched on only after the texture was registered. The 16 pixel width still comes
  // out as 8, which shows that the file is read at load() and not in LoadTexture.
  manual.ShrinkEnabled = true;
  manual.ShrinkThreshold = 16;
  texture->load();
  // The manual loader is a singleton, so its settings are put back for the tests that follow.
  manual.ShrinkEnabled = false;
  manual.ShrinkThreshold = 2048;
  EXPECT_EQ(8u, texture->getWidth());  // the shrinking loader decoded it
  EXPECT_EQ(Ogre::PF_DXT1, texture->getFormat());
}

// A loader whose variant is a name the engine refuses to create a texture for.
class RefusedVariantLoader : public CSceneLoader {
 public:
  // Reports a match whatever was asked for, so LoadTexture goes on to create the texture and runs
  // into the engine's exception.
  bool ResolveTextureVariant(const std::string&, std::string& output) override {
    output = std::string();
    return true;
  }
};

// A texture the engine refuses is logged, and the load reports a failure rather than a texture.
TEST_F(SceneLoaderDisplayTest, LoadTextureReportsAnEngineRefusal) {
  RefusedVariantLoader loader;
  loader.ResourceGroup = kGroup;
  std::string output = "stale";
  EXPECT_FALSE(loader.LoadTexture("refused.dds", output));
  // The engine's own message follows on the next line. If the heading is missing, `at` equals the
  // number of lines and the assertion fails before anything is indexed.
  const size_t at = Position("While loading :");
  ASSERT_LT(at + 1, Lines().size());
  EXPECT_FALSE(Lines()[at + 1].empty());
}

// ---- embedded images ---------------------------------------------------------------------

ScenePack::TextureImage Image(const std::string& name, const std::string& data) {
  ScenePack::TextureImage image;
  image.set_name(name);
  image.set_data(data);
  return image;
}

TEST_F(SceneLoaderDisplayTest, UncompressedImageGetsAFullMipmapChain) {
  const ScenePack::TextureImage image = Image("embedded_plain.dds", MakeDDS("", 16, 16, 1));
  Ogre::TexturePtr texture = loader_->CreateTextureFromImage(image);
  ASSERT_TRUE(texture);
  EXPECT_EQ("embedded_plain.dds", texture->getName());
  EXPECT_EQ(kGroup, texture->getGroup());
  EXPECT_TRUE(texture->isLoaded());
  EXPECT_EQ(16u, texture->getWidth());
  EXPECT_EQ(4u, texture->getNumMipmaps());  // 8, 4, 2, 1
  EXPECT_FALSE(Ogre::PixelUtil::isCompressed(texture->getFormat()));

  // Made once: the second call finds it.
  EXPECT_EQ(texture, loader_->CreateTextureFromImage(Image("embedded_plain.dds", "not decoded again")));
}

TEST_F(SceneLoaderDisplayTest, CompressedImageWithoutMipmapsGetsNone) {
  Ogre::TexturePtr texture = loader_->CreateTextureFromImage(Image("embedded_single.dds", MakeDDS("DXT1", 16, 16, 1)));
  ASSERT_TRUE(texture);
  EXPECT_EQ(Ogre::PF_DXT1, texture->getFormat());
  // Ogre does not count the top level as a mipmap: one level in the file gives 0, and the five
  // levels below give 4. Nothing is generated for compressed pixels, unlike the plain image in the
  // test before.
  EXPECT_EQ(0u, texture->getNumMipmaps());

  Ogre::TexturePtr chain = loader_->CreateTextureFromImage(Image("embedded_chain.dds", MakeDDS("DXT1", 16, 16, 5)));
  ASSERT_TRUE(chain);
  EXPECT_EQ(4u, chain->getNumMipmaps());
}

TEST_F(SceneLoaderDisplayTest, DecodedCompressedImageKeepsItsLevels) {
  ManualTextureLoader& manual = ManualTextureLoader::getSingleton();
  manual.DecodeCompressed = true;
  Ogre::TexturePtr texture = loader_->CreateTextureFromImage(Image("embedded_decoded.dds", MakeDDS("DXT1", 16, 16, 5)));
  // Switched off before the assertion, which returns from the test on failure and would otherwise
  // leave decoding on for later tests.
  manual.DecodeCompressed = false;
  ASSERT_TRUE(texture);
  EXPECT_EQ(Ogre::PF_BYTE_RGBA, texture->getFormat());
  EXPECT_EQ(16u, texture->getWidth());
  EXPECT_EQ(4u, texture->getNumMipmaps());
}

TEST_F(SceneLoaderDisplayTest, NonPowerOfTwoImageWithMipmapsIsWarnedAbout) {
  // Three levels are the image plus 2 mipmaps, the number in the warning. 12 is no power of two,
  // while 8 is.
  ASSERT_TRUE(loader_->CreateTextureFromImage(Image("npot.dds", MakeDDS("", 12, 8, 3))));
  EXPECT_TRUE(Logged("Warning: Non power of two texture npot.dds has 2 pregenerated mipmaps. Some layers may be blank."));

  test_engine::Get().Log.Clear();
  // Each of these two lacks one of the conditions: the first has mipmaps but power of two sides,
  // the second an odd width of 12 but a single level. Neither may warn.
  ASSERT_TRUE(loader_->CreateTextureFromImage(Image("pot.dds", MakeDDS("", 16, 8, 3))));
  ASSERT_TRUE(loader_->CreateTextureFromImage(Image("npot_single.dds", MakeDDS("", 12, 8, 1))));
  EXPECT_FALSE(test_engine::Get().Log.HasPrefix("Warning: Non power of two texture"));
}

// A truncated or inconsistent image is logged and gives no texture.
TEST_F(SceneLoaderDisplayTest, TruncatedImagesGiveNoTexture) {
  const struct {
    const char* Name;
    std::string Data;
  } cases[] = {
      {"cut.dds", MakeDDS("DXT1", 16, 16, 5).substr(0, 128 + 40)},
      {"cut.ktx", MakeKTX(16, 16, 5).substr(0, 64 + 50)},
      {"cut.pvr", MakePVR3(3, 32, 32, 5).substr(0, 52 + 100)},
      {"header.dds", MakeDDS("DXT1", 16, 16, 5).substr(0, 60)},
  };
  // The first three cases keep the header and cut into the pixels. For cut.dds, a 16 x 16 DXT1 top
  // level is 4 x 4 blocks of 8 bytes, 128 in all, and only 40 are left. The last case ends inside
  // the header itself, which takes 128 bytes. The name must not stay registered either, or a later
  // lookup would find an empty texture.
  for (const auto& c : cases) {
    test_engine::Get().Log.Clear();
    EXPECT_FALSE(loader_->CreateTextureFromImage(Image(c.Name, c.Data))) << c.Name;
    EXPECT_TRUE(Logged(std::string("ERROR: Texture image ") + c.Name + " is truncated or corrupt.")) << c.Name;
    EXPECT_FALSE(Texture(c.Name)) << c.Name;
  }
}

// ---- materials ---------------------------------------------------------------------------

TEST_F(SceneLoaderDisplayTest, DiffuseAndLightChooseTheLightmapTemplate) {
  ScenePackWriter w;
  // The map type "Light" fills the template's unit called "Lightmap", and frame1.png is found as
  // frame1.dds.
  ScenePack::Material& m = AddMaterial(w, "Pack/Lit", {{"Diffuse", {"rock.dds"}}, {"Light", {"frame1.png"}}});
  // Only the second map gets a coordinate channel; the first leaves it unset and is expected to
  // use set 0.
  m.mutable_texturemap(1)->set_texcoordchannel(1);
  test_support::SetPackColor(m.mutable_ambient(), 0.1f, 0.2f, 0.3f, 1);
  test_support::SetPackColor(m.mutable_diffuse(), 0.4f, 0.5f, 0.6f, 0.7f);
  test_support::SetPackColor(m.mutable_specular(), 0.8f, 0.9f, 1.0f, 0.5f);
  test_support::SetPackColor(m.mutable_emissive(), 0.25f, 0.5f, 0.75f, 1);
  Create(m);

  Ogre::MaterialPtr created = Material("Pack/Lit");
  ASSERT_TRUE(created);
  EXPECT_EQ(kGroup, created->getGroup());
  EXPECT_TRUE(Listed("Pack/Lit"));
  ASSERT_EQ(2u, created->getTechnique(0)->getNumPasses());
  // The template has two passes, and the pack's colours, culling and lightmap have to reach both,
  // not just the first.
  for (unsigned short p = 0; p < 2; ++p) {
    Ogre::Pass* pass = Pass("Pack/Lit", p);
    EXPECT_EQ(Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1), pass->getAmbient()) << p;
    EXPECT_EQ(Ogre::ColourValue(0.4f, 0.5f, 0.6f, 0.7f), pass->getDiffuse()) << p;
    EXPECT_EQ(Ogre::ColourValue(0.8f, 0.9f, 1.0f, 0.5f), pass->getSpecular()) << p;
    EXPECT_EQ(Ogre::ColourValue(0.25f, 0.5f, 0.75f, 1), pass->getSelfIllumination()) << p;
    EXPECT_EQ(Ogre::CULL_ANTICLOCKWISE, pass->getCullingMode()) << p;
    Ogre::TextureUnitState* light = pass->getTextureUnitState("Lightmap");
    ASSERT_TRUE(light) << p;
    EXPECT_EQ("frame1.dds", light->getTextureName()) << p;
    EXPECT_EQ(1u, light->getTextureCoordSet()) << p;
  }
  Ogre::TextureUnitState* diffuse = Unit("Pack/Lit", "Diffuse");
  EXPECT_EQ("rock.dds", diffuse->getTextureName());
  EXPECT_EQ(0u, diffuse->getTextureCoordSet());
  EXPECT_EQ(Ogre::SceneBlendFactor::SBF_DEST_COLOUR, Pass("Pack/Lit", 1)->getSourceBlendFactor());  // template's
  EXPECT_FALSE(test_engine::Get().Log.HasPrefix("ERROR:"));
}

TEST_F(SceneLoaderDisplayTest, DiffuseAlphaFillsTheDiffuseUnit) {
  ScenePackWriter w;
  Create(AddMaterial(w, "Pack/Alpha", {{"DiffuseAlpha", {"frame2.dds"}}}));
  ASSERT_TRUE(Material("Pack/Alpha"));
  // The blend factor tells the templates apart: this one comes from "DiffuseAlpha", although the
  // map is then put into the unit named "Diffuse".
  EXPECT_EQ(Ogre::SceneBlendFactor::SBF_SOURCE_ALPHA, Pass("Pack/Alpha")->getSourceBlendFactor());  // "DiffuseAlpha"
  EXPECT_EQ("frame2.dds", Unit("Pack/Alpha", "Diffuse")->getTextureName());
}

// Maps of types outside the table, and maps whose unit the template lacks, are skipped.
TEST_F(SceneLoaderDisplayTest, UnknownTypesUseTheDiffuseTemplate) {
  ScenePackWriter w;
  Create(AddMaterial(w, "Pack/Plain", {}));
  // Sparkle is not a known type, so its texture is dropped and the template's own texture stays in
  // place.
  Create(AddMaterial(w, "Pack/Odd", {{"Sparkle", {"frame1.dds"}}}));
  Create(AddMaterial(w, "Pack/Env", {{"Diffuse", {"frame1.dds"}}, {"Bump", {"frame2.dds"}}, {"EnvAlpha", {"rock.dds"}}}));
  ASSERT_TRUE(Material("Pack/Plain"));
  EXPECT_EQ("template.dds", Unit("Pack/Plain", "Diffuse")->getTextureName());
  ASSERT_TRUE(Material("Pack/Odd"));
  EXPECT_EQ("template.dds", Unit("Pack/Odd", "Diffuse")->getTextureName());
  ASSERT_TRUE(Material("Pack/Env"));
  // A map without a matching unit must not keep the others from being applied: Bump is set
  // although EnvAlpha is skipped.
  EXPECT_EQ("frame2.dds", Unit("Pack/Env", "Bump")->getTextureName());
  EXPECT_FALSE(Unit("Pack/Env", "EnvAlpha"));
}

// Only the low eight bits of the reference count. 256 is 0x100, whose low byte is 0, so the test
// passes everything; 0x1FF leaves 0xFF, which is 255. A value of 0 and an absent field are
// different things: absent keeps the template's function and value.
TEST_F(SceneLoaderDisplayTest, AlphaReferenceKeepsItsLowByte) {
  const struct {
    const char* Name;
    bool Present;
    int AlphaRef;
    Ogre::CompareFunction Function;
    unsigned char Value;
  } cases[] = {
      {"Pack/Ref256", true, 256, Ogre::CMPF_ALWAYS_PASS, 0},
      {"Pack/Ref128", true, 128, Ogre::CMPF_GREATER, 128},
      {"Pack/Ref0x1FF", true, 0x1FF, Ogre::CMPF_GREATER, 255},
      {"Pack/RefAbsent", false, 0, Ogre::CMPF_GREATER_EQUAL, 100},  // the template's setting
  };
  for (const auto& c : cases) {
    ScenePackWriter w;
    ScenePack::Material& m = AddMaterial(w, c.Name, {{"Diffuse", {"frame1.dds"}}});
    // Left unset for the absent case, whose AlphaRef of 0 is never used.
    if (c.Present) m.set_alpharef(c.AlphaRef);
    Create(m);
    ASSERT_TRUE(Material(c.Name)) << c.Name;
    EXPECT_EQ(c.Function, Pass(c.Name)->getAlphaRejectFunction()) << c.Name;
    EXPECT_EQ(c.Value, Pass(c.Name)->getAlphaRejectValue()) << c.Name;
  }
}

TEST_F(SceneLoaderDisplayTest, AddressModesCullingAndFiltering) {
  ScenePackWriter w;
  ScenePack::Material& clamped = AddMaterial(w, "Pack/Clamped", {{"Diffuse", {"frame1.dds"}}});
  // This value has to give clamping on both axes, as checked below.
  clamped.mutable_texturemap(0)->set_addressmodes(0x28);
  clamped.set_twosided(true);
  ScenePack::Material& mixed = AddMaterial(w, "Pack/Mixed", {{"Diffuse", {"frame1.dds"}}});
  mixed.mutable_texturemap(0)->set_addressmodes(0x34);  // U mirror, V border
  // No address modes are set on these maps, and Bump and EnvAlpha name no texture. The modes are
  // applied all the same, so a map without a texture still changes its unit's addressing while the
  // unit keeps the template's texture.
  ScenePack::Material& plain = AddMaterial(w, "Pack/Wrapped", {{"Diffuse", {"frame1.dds"}}, {"Bump", {}}, {"EnvAlpha", {}}});
  Create(clamped);
  Create(mixed);
  Create(plain);
  ASSERT_TRUE(Material("Pack/Clamped"));
  ASSERT_TRUE(Material("Pack/Mixed"));
  ASSERT_TRUE(Material("Pack/Wrapped"));

  const auto modes = [](const std::string& material, const std::string& unit) {
    return Unit(material, unit)->getTextureAddressingMode();
  };
  EXPECT_EQ(Ogre::TAM_CLAMP, modes("Pack/Clamped", "Diffuse").u);
  EXPECT_EQ(Ogre::TAM_CLAMP, modes("Pack/Clamped", "Diffuse").v);
  EXPECT_EQ(Ogre::CULL_NONE, Pass("Pack/Clamped")->getCullingMode());
  EXPECT_EQ(Ogre::TAM_MIRROR, modes("Pack/Mixed", "Diffuse").u);
  EXPECT_EQ(Ogre::TAM_BORDER, modes("Pack/Mixed", "Diffuse").v);
  // Absent: wrap, also over the template's clamp of the bump unit.
  EXPECT_EQ(Ogre::TAM_WRAP, modes("Pack/Wrapped", "Diffuse").u);
  EXPECT_EQ(Ogre::TAM_WRAP, modes("Pack/Wrapped", "Bump").u);
  EXPECT_EQ(Ogre::TAM_WRAP, modes("Pack/Wrapped", "Bump").v);
  EXPECT_EQ("template.dds", Unit("Pack/Wrapped", "Bump")->getTextureName());  // no texture named
  EXPECT_EQ(Ogre::CULL_ANTICLOCKWISE, Pass("Pack/Wrapped")->getCullingMode());
  Ogre::TextureUnitState* unit = Unit("Pack/Mixed", "Diffuse");
  EXPECT_EQ(Ogre::FO_LINEAR, unit->getTextureFiltering(Ogre::FT_MIN));
  EXPECT_EQ(Ogre::FO_LINEAR, unit->getTextureFiltering(Ogre::FT_MAG));
  EXPECT_EQ(Ogre::FO_LINEAR, unit->getTextureFiltering(Ogre::FT_MIP));
}

TEST_F(SceneLoaderDisplayTest, ExistingMaterialIsLeftAlone) {
  Ogre::MaterialPtr script = Material("Test/Surface");
  ASSERT_TRUE(script);
  // Copied by value before Create, so the later comparison is with the colour the script gave.
  // Comparing only the material pointers would miss a change made in place.
  const Ogre::ColourValue diffuse = script->getTechnique(0)->getPass(0)->getDiffuse();
  ScenePackWriter w;
  ScenePack::Material& m = AddMaterial(w, "Test/Surface", {{"Diffuse", {"frame1.dds"}}});
  test_support::SetPackColor(m.mutable_diffuse(), 0, 0, 0, 0);
  m.set_twosided(true);
  Create(m);
  EXPECT_EQ(script, Material("Test/Surface"));
  EXPECT_EQ(diffuse, script->getTechnique(0)->getPass(0)->getDiffuse());
  EXPECT_EQ("checker.png", script->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse")->getTextureName());
  // The loader lists what it made itself, so a material that was there before is not added.
  EXPECT_FALSE(Listed("Test/Surface"));
  // Skipping an existing material is no error and is not logged at all.
  EXPECT_TRUE(Lines().empty());
}

TEST_F(SceneLoaderDisplayTest, MissingTemplateIsLoggedWithEveryMap) {
  ScenePackWriter w;
  Create(AddMaterial(w, "Pack/NoTemplate", {{"Alpha", {"a.dds", "b.dds"}}, {"Bump", {}}}));
  EXPECT_FALSE(Material("Pack/NoTemplate"));
  EXPECT_FALSE(Listed("Pack/NoTemplate"));
  // The template's name is the map types joined with a dash. Of several textures only the first is
  // logged, here a.dds without b.dds, and a map with none shows empty parentheses.
  const size_t at = Position("FAILED to find material Alpha-Bump (Pack/NoTemplate)");
  ASSERT_LT(at + 2, Lines().size());
  EXPECT_EQ("\tMaterialMapID: Alpha (a.dds)", Lines()[at + 1]);
  EXPECT_EQ("\tMaterialMapID: Bump ()", Lines()[at + 2]);
}

TEST_F(SceneLoaderDisplayTest, TextureFromThePackAndMissingTextures) {
  ScenePackWriter w;
  w.AddTextureImage("packed.dds", MakeDDS("DXT1", 8, 8, 4));
  // Keeps the 128 byte header and 12 bytes of pixels, where the top level alone needs 2 x 2 blocks
  // of 8 bytes, 32 in all.
  w.AddTextureImage("broken.dds", MakeDDS("DXT1", 8, 8, 4).substr(0, 140));
  Create(AddMaterial(w, "Pack/Packed", {{"Diffuse", {"packed.dds"}}}), &w);
  Create(AddMaterial(w, "Pack/Missing", {{"Diffuse", {"missing.png"}}}), &w);
  Create(AddMaterial(w, "Pack/Broken", {{"Diffuse", {"broken.dds"}}}), &w);

  EXPECT_EQ("packed.dds", Unit("Pack/Packed", "Diffuse")->getTextureName());
  ASSERT_TRUE(Texture("packed.dds"));
  EXPECT_EQ(kGroup, Texture("packed.dds")->getGroup());

  // The message carries the name the pack asked for, not one of the variants that were tried.
  EXPECT_TRUE(Logged("ERROR: Can't find texture missing.png"));
  EXPECT_EQ("template.dds", Unit("Pack/Missing", "Diffuse")->getTextureName());

  // An image that cannot be decoded is logged and counts as missing: the template stays.
  EXPECT_TRUE(Logged("ERROR: Texture image broken.dds is truncated or corrupt."));
  EXPECT_TRUE(Logged("ERROR: Can't find texture broken.dds"));
  EXPECT_EQ("template.dds", Unit("Pack/Broken", "Diffuse")->getTextureName());
}

TEST_F(SceneLoaderDisplayTest, SeveralTexturesBecomeFramesWithoutDuration) {
  ScenePackWriter w;
  w.AddTextureImage("frame_packed.dds", MakeDDS("DXT1", 4, 4, 1));
  // Mixes the sources: a file found under another extension, an image in the pack, a name found
  // nowhere and a file asked for directly.
  Create(AddMaterial(w, "Pack/Frames", {{"Diffuse", {"frame1.png", "frame_packed.dds", "frame_missing.dds", "frame2.dds"}}}),
         &w);
  Ogre::TextureUnitState* unit = Unit("Pack/Frames", "Diffuse");
  // The missing texture keeps its place and its name as a frame. Dropping it would move frame2.dds
  // from index 3 to 2 and put the sequence out of step.
  ASSERT_EQ(4u, unit->getNumFrames());
  EXPECT_EQ("frame1.dds", unit->getFrameTextureName(0));
  EXPECT_EQ("frame_packed.dds", unit->getFrameTextureName(1));
  EXPECT_EQ("frame_missing.dds", unit->getFrameTextureName(2));
  EXPECT_EQ("frame2.dds", unit->getFrameTextureName(3));
  // A duration of 0 tells Ogre not to run the animation by itself, so the frame has to be chosen
  // from outside.
  EXPECT_EQ(0.0f, unit->getAnimationDuration());
  EXPECT_TRUE(Logged("ERROR: Can't find texture frame_missing.dds"));
  EXPECT_TRUE(Texture("frame_packed.dds"));
}

TEST_F(SceneLoaderDisplayTest, MetadataSwitchesTheProgramVariant) {
  ScenePackWriter w;
  ScenePack::Material& m = AddMaterial(w, "Pack/Mixed3", {{"Diffuse", {"frame1.dds"}}});
  m.set_metadata("{\"diffuseMixMode\": \"ADD\"}");
  Create(m);
  ASSERT_TRUE(Material("Pack/Mixed3"));
  const Ogre::GpuProgramPtr& fragment = Pass("Pack/Mixed3")->getFragmentProgram();
  ASSERT_TRUE(fragment);
  // The variant has to be a program of its own. Changing the defines on SceneTemplate/FP would
  // alter every material that uses the template, which the last check rules out.
  EXPECT_NE("SceneTemplate/FP", fragment->getName());
  EXPECT_NE(std::string::npos, fragment->getParameter("preprocessor_defines").find("MatDiffMixType=3"));
  EXPECT_EQ("SceneTemplate/FP", Pass("Diffuse")->getFragmentProgram()->getName());  // the template stays
}

// ---- whole packs -------------------------------------------------------------------------

// A pack of textures and materials; the geometry objects, cameras, lights and splines are
// counted and handed on.
ScenePackWriter WholePack(const std::string& prefix) {
  // The prefix goes into the names of everything created here, so packs with different prefixes do
  // not meet in the engine's shared name tables.
  ScenePackWriter w;
  w.AddTextureImage(prefix + "_a.dds", MakeDDS("DXT1", 8, 8, 4));
  w.AddTextureImage(prefix + "_a.dds", MakeDDS("DXT1", 4, 4, 3));  // the later one wins
  w.AddTextureImage(prefix + "_b.dds", MakeDDS("", 4, 4, 1));
  ScenePack::Material& m = w.AddMaterial(prefix + "/Lit");
  ScenePackWriter::AddTextureMap(m, "Diffuse", {prefix + "_a.dds"});
  ScenePackWriter::AddTextureMap(m, "Light", {prefix + "_b.dds"});
  ScenePackWriter::AddTextureMap(w.AddMaterial(prefix + "/Plain"), "Diffuse", {"rock.dds"});
  w.AddGeomObject(prefix + "_Box");
  // A second object of the same name causes the warning the load test looks for, yet it is counted
  // among the three objects.
  w.AddGeomObject(prefix + "_Box", test_support::PackTranslation(1, 0, 0));
  w.AddGeomObject(prefix + "_Lid", test_support::PackIdentity(), prefix + "_Box");
  // Depth check: z' = 1.001 z - 1.001 and w = z. At z = 1 the result is 0, and at z = 1001 it is
  // 1001 / 1001 = 1, so these are the near and far planes. The braces set the remaining elements
  // to zero.
  test_support::TPackMatrix projection{};  // 90 degrees, near about 1, far 1001
  projection[0] = projection[5] = 1.0f;
  projection[10] = 1.001f;
  projection[14] = -1.001f;
  projection[11] = 1.0f;
  w.AddCamera(prefix + "_Cam", projection);
  w.AddLight(prefix + "_Sun", ScenePack::Light::DIRECTIONAL);
  w.AddSpline(prefix + "_Path", {{0, 0, 0}, {1, 0, 0}});
  return w;
}

TEST_F(SceneLoaderDisplayTest, LoadsAPackInOrder) {
  const std::string bytes = WholePack("Whole").Bytes();
  const std::string path = WritePack("Whole.SSS", bytes);
  EXPECT_EQ(0, loader_->LoadScene(path.c_str(), test_engine::Get().Scene));

  // RootNode was not set beforehand, so the loader takes the scene's root node.
  EXPECT_EQ(test_engine::Get().Scene->getRootSceneNode(), loader_->RootNode);
  // Made from the file name alone, without the folder of the path.
  EXPECT_EQ("Whole.SSS.tbs", loader_->TangentCacheFileName);
  const std::vector<std::string> expected = {
      "SceneLoader: " + path + " - " + std::to_string(bytes.size()) + " bytes.",
      "SceneLoader: 3 textures loaded.",
      "SceneLoader: 2 materials created.",
      "Warning: Already has Whole_Box",
      "SceneLoader: 3 geom objects.",
      "SceneLoader: 1 cameras.",
      "SceneLoader: 1 lights.",
      "SceneLoader: 1 splines.",
      "SceneLoader: Done.",
  };
  // Each line has to exist and must not come before the previous one. Lines from the engine may
  // stand in between.
  size_t last = 0;
  for (const std::string& line : expected) {
    const size_t at = Position(line);
    ASSERT_LT(at, Lines().size()) << line;
    EXPECT_GE(at, last) << line;
    last = at;
  }
  EXPECT_EQ(1u, test_engine::Get().Log.Count("Warning: Already has Whole_Box"));

  ASSERT_TRUE(Material("Whole/Lit"));
  ASSERT_TRUE(Material("Whole/Plain"));
  EXPECT_EQ(2u, loader_->Materials.size());
  EXPECT_EQ("Whole_a.dds", Unit("Whole/Lit", "Diffuse")->getTextureName());
  // Of the two images with this name, the 4 pixel one was added last and has to win over the 8
  // pixel one, although both count among the 3 textures loaded.
  EXPECT_EQ(4u, Texture("Whole_a.dds")->getWidth());
  EXPECT_EQ("Whole_b.dds", Unit("Whole/Lit", "Lightmap")->getTextureName());
  EXPECT_EQ("rock.dds", Unit("Whole/Plain", "Diffuse")->getTextureName());
  // Ready to draw: programs compiled, files decoded by the manual loader.
  Material("Whole/Plain")->load();
  EXPECT_TRUE(Material("Whole/Plain")->getBestTechnique());
  EXPECT_TRUE(Texture("rock.dds")->isLoaded());

  const TLoadTimings& record = loader_->LoadTimings.at(path);
  // CurrentTimings points at the entry inside LoadTimings, not at a copy.
  EXPECT_EQ(&record, loader_->CurrentTimings);
  // A finished load leaves nine closed stages, and End still equals Start because the record has
  // not been completed.
  EXPECT_EQ(9u, record.Count);
  EXPECT_EQ(record.Start, record.End);
  EXPECT_EQ(record.Start, record.Stages[0].Start);

  // The same file again continues its record: the first mark closes the tenth stage.
  test_engine::Get().Log.Clear();
  EXPECT_EQ(0, loader_->LoadScene(path.c_str(), test_engine::Get().Scene));
  EXPECT_TRUE(Logged("SceneLoader: Done."));
  // A copy, because the next load works on the entry in the map and a reference would show its
  // changes on both sides of the comparison.
  const TLoadTimings closed = loader_->LoadTimings.at(path);
  EXPECT_EQ(10u, closed.Count);
  EXPECT_GE(closed.Stages[9].Duration, 0.0);
  EXPECT_EQ(1u, loader_->LoadTimings.size());
  EXPECT_EQ(2u, loader_->Materials.size());  // the materials exist: left alone
  // With all ten stages closed the record is full, so a third load must leave its stages exactly
  // as they are.
  loader_->LoadScene(path.c_str(), test_engine::Get().Scene);
  const TLoadTimings& later = loader_->LoadTimings.at(path);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(closed.Stages[i].Start, later.Stages[i].Start) << i;
    EXPECT_EQ(closed.Stages[i].Duration, later.Stages[i].Duration) << i;
  }
}

TEST_F(SceneLoaderDisplayTest, OnlyTheFirstPackNamesTheTangentCache) {
  ScenePackWriter w;
  w.AddMaterial("First/Plain");
  const std::string first = WritePack("First.SSS", w.Bytes());
  const std::string second = WritePack("Second.SSS", ScenePackWriter().Bytes());
  // Set before the first load, to check that the loader fills in RootNode only when it has none.
  loader_->RootNode = test_engine::Get().Scene->getRootSceneNode()->createChildSceneNode();
  Ogre::SceneNode* root = loader_->RootNode;
  loader_->LoadScene(first.c_str(), test_engine::Get().Scene);
  loader_->LoadScene(second.c_str(), test_engine::Get().Scene);
  EXPECT_EQ("First.SSS.tbs", loader_->TangentCacheFileName);
  EXPECT_EQ(root, loader_->RootNode);  // set by the owner: kept
  EXPECT_EQ(2u, loader_->LoadTimings.size());
  // Each path has its own record, and CurrentTimings moves on to that of the latest load, unlike
  // the tangent cache name, which stays with the first.
  EXPECT_EQ(&loader_->LoadTimings.at(second), loader_->CurrentTimings);
}

// A pack file that cannot be read is reported in the log, without an exception, and builds
// nothing; the load's result is 0 as for every load that returns.
TEST_F(SceneLoaderDisplayTest, MissingFileIsReportedAndBuildsNothing) {
  const std::string path = folder_ + "/packs/Nowhere.SSS";
  // Starts at a value the load does not return, so the 0 checked below must come from the call.
  int result = -1;
  EXPECT_NO_THROW(result = loader_->LoadScene(path.c_str(), test_engine::Get().Scene));
  EXPECT_EQ(0, result);
  EXPECT_TRUE(Logged("SceneLoader: " + path + " - 0 bytes."));
  // Also fails if the first message is missing, since its position is then the number of lines and
  // cannot be smaller.
  EXPECT_LT(Position("SceneLoader: Can't read file."), Position("SceneLoader: Done."));
  EXPECT_TRUE(Logged("SceneLoader: Done."));
  // Two stages against the nine of a full load: the load ends early but still reaches its closing
  // line.
  EXPECT_EQ(2u, loader_->LoadTimings.at(path).Count);
  EXPECT_EQ("Nowhere.SSS.tbs", loader_->TangentCacheFileName);
}

TEST_F(SceneLoaderDisplayTest, UnparsableFileRaisesAnErrorThatNamesIt) {
  // Five escaped bytes and twelve characters of text make the 17 bytes that the error message has
  // to report.
  const std::string path = WritePack("Broken.SSS", "\x0a\xff\xff\xff\x0f not a scene");
  try {
    loader_->LoadScene(path.c_str(), test_engine::Get().Scene);
    // FAIL returns from the test at once, so the checks after the try block run only when the
    // expected error was caught.
    FAIL() << "no exception";
  } catch (const CScenePackError& e) {
    EXPECT_TRUE(e.Unparsable());
    EXPECT_EQ(e.Pack(), path);
    EXPECT_EQ(std::string(e.what()), "FAILED to parse scene file. Scene pack " + path +
                                         " is damaged: it does not parse as a scene pack (17 bytes: cut short, "
                                         "overwritten, or no pack at all).");
  }
  const TLoadTimings& record = loader_->LoadTimings.at(path);
  // A parse failure completes the record, with ten stages and an End after Start. This differs
  // from a failure while building, which leaves it open.
  EXPECT_EQ(10u, record.Count);
  EXPECT_GT(record.End, record.Start);
  EXPECT_FALSE(Logged("SceneLoader: Done."));

  // A required field missing deep inside fails the same way.
  ScenePackWriter w;
  // The partial serialisation writes the message without checking its required fields; that check
  // is left to the loader's parse.
  w.AddMaterial("Required/Missing").mutable_emissive()->clear_r();
  const std::string partial = WritePack("Partial.SSS", w.Scene().SerializePartialAsString());
  EXPECT_THROW(loader_->LoadScene(partial.c_str(), test_engine::Get().Scene), CScenePackError);
  // Parsing comes before any building, so no material may appear.
  EXPECT_FALSE(Material("Required/Missing"));
}

// An engine failure while building ends the load with the pack's error, which the loader
// logs once after "CSceneLoader: " (its caller adds what it goes on without); what was made
// before it stays, and the record stays open.
TEST_F(SceneLoaderDisplayTest, FailureWhileBuildingRaisesThePacksError) {
  ScenePackWriter w;
  w.AddTextureImage("junk.xyz", "no codec reads this");
  // The first material uses a file from the resource group and succeeds. The second needs the
  // pack's image that no codec reads, so the failure comes with one material already made.
  ScenePackWriter::AddTextureMap(w.AddMaterial("Failing/First"), "Diffuse", {"frame1.dds"});
  ScenePackWriter::AddTextureMap(w.AddMaterial("Failing/Second"), "Diffuse", {"junk.xyz"});
  const std::string path = WritePack("Failing.SSS", w.Bytes());
  try {
    loader_->LoadScene(path.c_str(), test_engine::Get().Scene);
    ADD_FAILURE() << "no exception";
  } catch (const CScenePackError& e) {
    EXPECT_FALSE(e.Unparsable());
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Scene pack " + path + " is damaged: building it failed: ", 0), 0u) << text;
    size_t damaged = 0;
    for (const std::string& line : test_engine::Get().Log.Lines()) {
      // Counts the lines that speak of damage, to catch an error that is logged a second time on
      // its way up.
      if (line.find("is damaged") == std::string::npos) continue;
      ++damaged;
      EXPECT_EQ(line, "CSceneLoader: " + text);
    }
    EXPECT_EQ(damaged, 1u);
  }
  EXPECT_TRUE(Material("Failing/First"));
  EXPECT_FALSE(Logged("SceneLoader: Done."));
  const TLoadTimings& record = loader_->LoadTimings.at(path);
  // The textures stage is already closed, so the bad image did not stop it; the failure comes
  // later, when the second material asks for the image.
  EXPECT_EQ(4u, record.Count);  // read, empty, parse, textures
  EXPECT_EQ(record.Start, record.End);
}

}  // namespace
