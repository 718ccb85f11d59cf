#include "engine/scene_objects/skeleton.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "tests/support/headless_engine.h"
#include "tests/support/scene_pack_writer.h"

#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::ScenePackWriter;

// ---- template names ----------------------------------------------------------------------

struct TTemplateCase {
  std::vector<std::string> Types;
  const char* Expected;
};

void PrintTo(const TTemplateCase& c, std::ostream* os) {
  *os << "{";
  for (const auto& t : c.Types) *os << "'" << t << "' ";
  *os << "}";
}

class TemplateNameTest : public ::testing::TestWithParam<TTemplateCase> {};

TEST_P(TemplateNameTest, JoinsTheCanonicalNamesInTableOrder) {
  const TTextureMapTypes types;
  EXPECT_EQ(GetParam().Expected, types.GetTemplateName(GetParam().Types));
}

const TTemplateCase kTemplateCases[] = {
    {{}, "Diffuse"},
    {{"Diffuse"}, "Diffuse"},
    {{"Unknown", "diffuse"}, "Diffuse"},  // outside the table, case-sensitive
    {{"Diffuse", "Diffuse"}, "Diffuse"},
    {{"Diffuse", "Light"}, "Diffuse-Lightmap"},
    {{"Light", "Diffuse"}, "Diffuse-Lightmap"},  // table order, not file order
    {{"Light"}, "Lightmap"},
    {{"DiffuseAlpha"}, "DiffuseAlpha"},
    {{"Diffuse", "Bump", "EnvAlpha"}, "Diffuse-Bump-EnvironmentAlpha"},
    {{"EnvAlpha", "Bump", "Diffuse", "Nothing"}, "Diffuse-Bump-EnvironmentAlpha"},
    {{"Diffuse-Bump-EnvironmentAlpha"}, "Diffuse-Bump-EnvironmentAlpha"},
    {{"Diffuse3", "Diffuse2", "Diffuse"}, "Diffuse-Diffuse2-Diffuse3"},
    {{"DiffuseLightmap", "DiffuseAlphaLightmap", "Alpha"}, "DiffuseLightmap-DiffuseAlphaLightmap-Alpha"},
    {{"Diffuse", "DiffuseAlpha"}, "Diffuse-DiffuseAlpha"},
};

INSTANTIATE_TEST_SUITE_P(Types, TemplateNameTest, ::testing::ValuesIn(kTemplateCases));

TEST(TextureMapTypes, UnitNamesFollowTheTypeExceptAlphaAndLight) {
  EXPECT_EQ("Diffuse", TTextureMapTypes::UnitName("DiffuseAlpha"));
  EXPECT_EQ("Lightmap", TTextureMapTypes::UnitName("Light"));
  EXPECT_EQ("Bump", TTextureMapTypes::UnitName("Bump"));
  EXPECT_EQ("EnvAlpha", TTextureMapTypes::UnitName("EnvAlpha"));
  EXPECT_EQ("Diffuse2", TTextureMapTypes::UnitName("Diffuse2"));
}

// ---- load timings ------------------------------------------------------------------------

TEST(LoadTimings, MarksCloseStagesUpToTen) {
  TLoadTimings record = TLoadTimings::Begin();
  EXPECT_EQ(record.Start, record.End);
  EXPECT_EQ(record.Start, record.Stages[0].Start);
  EXPECT_EQ(0u, record.Count);

  for (uint64_t i = 1; i <= 9; ++i) {
    TLoadTimings::Mark(record);
    ASSERT_EQ(i, record.Count);
    EXPECT_GE(record.Stages[i - 1].Duration, 0.0);
    EXPECT_DOUBLE_EQ(record.Stages[i - 1].Start + record.Stages[i - 1].Duration, record.Stages[i].Start);
  }
  EXPECT_EQ(record.Start, record.End);

  TLoadTimings::Mark(record);  // closes the tenth
  EXPECT_EQ(10u, record.Count);
  const TLoadTimings closed = record;
  TLoadTimings::Mark(record);
  TLoadTimings::Close(record);  // a closed record keeps its stages; only its end moves
  EXPECT_EQ(10u, record.Count);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(closed.Stages[i].Start, record.Stages[i].Start);
    EXPECT_EQ(closed.Stages[i].Duration, record.Stages[i].Duration);
  }
}

TEST(LoadTimings, CloseEndsTheOpenStageAndEmptiesTheRest) {
  TLoadTimings record = TLoadTimings::Begin();
  TLoadTimings::Mark(record);
  TLoadTimings::Mark(record);
  TLoadTimings::Close(record);
  EXPECT_EQ(10u, record.Count);
  EXPECT_GE(record.End, record.Start);
  EXPECT_DOUBLE_EQ(record.End, record.Stages[2].Start + record.Stages[2].Duration);
  for (int i = 3; i < 10; ++i) {
    EXPECT_EQ(record.End, record.Stages[i].Start);
    EXPECT_EQ(0.0, record.Stages[i].Duration);
  }
}

TEST(LoadTimings, TimeRunsFromOneEpoch) {
  const double a = TLoadTimings::Now();
  const double b = TLoadTimings::Now();
  EXPECT_GE(a, 0.0);
  EXPECT_GE(b, a);
}

// ---- parsing -----------------------------------------------------------------------------

bool Parse(const std::string& bytes, ScenePack::Scene& scene) {
  return ParseScenePack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scene);
}

TEST(ParseScenePack, ReadsAWholePack) {
  ScenePackWriter w;
  w.AddTextureImage("a.dds", "abc");
  ScenePack::Material& m = w.AddMaterial("M");
  ScenePackWriter::AddTextureMap(m, "Diffuse", {"a.dds"});
  w.AddGeomObject("Box");
  w.AddSpline("Path", {{0, 0, 0}, {1, 0, 0}});
  ScenePack::Scene scene;
  ASSERT_TRUE(Parse(w.Bytes(), scene));
  EXPECT_EQ(1, scene.textureimage_size());
  ASSERT_EQ(1, scene.material_size());
  EXPECT_EQ("a.dds", scene.material(0).texturemap(0).texture(0));
  EXPECT_EQ("Box", scene.geomobject(0).object().name());
  EXPECT_EQ(2, scene.spline(0).points_size());

  ScenePack::Scene empty;
  EXPECT_TRUE(Parse(std::string(), empty));
}

TEST(ParseScenePack, RefusesBytesThatAreNoPack) {
  ScenePack::Scene scene;
  EXPECT_FALSE(Parse("this is not a scene pack", scene));
  const std::string whole = [] {
    ScenePackWriter w;
    w.AddMaterial("Stone");
    return w.Bytes();
  }();
  EXPECT_FALSE(Parse(whole.substr(0, whole.size() - 3), scene));  // cut inside a message
  EXPECT_FALSE(Parse(whole + std::string("\0\x01", 2), scene));    // a zero tag, then more
}

// A required field missing at any depth fails the parse.
TEST(ParseScenePack, RefusesAMissingRequiredField) {
  ScenePack::Scene scene;
  {
    ScenePackWriter w;
    w.AddMaterial("Stone").mutable_specular()->clear_b();
    EXPECT_FALSE(Parse(w.Scene().SerializePartialAsString(), scene));
  }
  {
    ScenePackWriter w;
    ScenePack::Material& m = w.AddMaterial("Stone");
    ScenePackWriter::AddTextureMap(m, "Diffuse", {"a.dds"}).clear_texcoordchannel();
    EXPECT_FALSE(Parse(w.Scene().SerializePartialAsString(), scene));
  }
  {
    ScenePackWriter w;
    w.AddCamera("Cam", test_support::PackIdentity()).mutable_object()->clear_name();
    EXPECT_FALSE(Parse(w.Scene().SerializePartialAsString(), scene));
  }
}

// Larger than 512 MiB: refused before a byte is read.
TEST(ParseScenePack, RefusesMoreThanTheSizeLimit) {
  const uint8_t none[1] = {0};
  ScenePack::Scene scene;
  EXPECT_FALSE(ParseScenePack(none, size_t{0x20000000} + 1, scene));
  EXPECT_FALSE(ParseScenePack(nullptr, 5, scene));
}

// ---- texture variants --------------------------------------------------------------------

// Texture files in a resource group of a headless engine (no render system: the test sets
// the loader's extensions as a render system with DXT and BC7 would).
class TextureVariantTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = test_support::ScratchFolder("texture-variants");
    engine_ = new test_support::HeadlessEngine(folder_ + "/log");
    const std::string files = folder_ + "/files";
    std::filesystem::create_directories(files);
    for (const char* name : {"all.bc7.dds", "all.dds", "all.tga", "all.png", "all.jpg", "dds.dds", "dds.tga",
                             "dds.png", "tga.tga", "tga.png", "tga.jpg", "png.png", "png.jpg", "jpg.jpg",
                             "pvr.pvr", "pvr.jpg", "two.dots.dds", "Sea_bump01.bc7.dds", "Sea_bump01.dds"}) {
      std::ofstream(files + "/" + name) << "x";
    }
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.createResourceGroup("Variants", true);
    groups.addResourceLocation(files, "FileSystem", "Variants");
    groups.initialiseResourceGroup("Variants");
  }
  static void TearDownTestSuite() {
    Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("Variants");
    delete engine_;
    engine_ = nullptr;
    std::filesystem::remove_all(folder_);
  }

  void SetUp() override { hadTextureLoader_ = ManualTextureLoader::getSingletonPtr() != nullptr; }
  // A loader creates the process's manual texture loader; other tests of this program make
  // their own.
  void TearDown() override {
    if (!hadTextureLoader_) delete ManualTextureLoader::getSingletonPtr();
  }

  bool hadTextureLoader_ = false;
  static test_support::HeadlessEngine* engine_;
  static std::string folder_;
};
test_support::HeadlessEngine* TextureVariantTest::engine_ = nullptr;
std::string TextureVariantTest::folder_;

TEST_F(TextureVariantTest, TriesTheRenderSystemsExtensionsThenTgaPngJpg) {
  CSceneLoader loader;
  loader.TextureExtensions = {".bc7.dds", ".dds"};
  const struct {
    const char* Requested;
    bool Found;
    const char* Output;
  } cases[] = {
      {"all.png", true, "all.bc7.dds"},
      {"all.jpg", true, "all.bc7.dds"},
      {"dds.png", true, "dds.dds"},
      {"tga.dds", true, "tga.tga"},
      {"png.tga", true, "png.png"},
      {"jpg.dds", true, "jpg.jpg"},
      {"pvr.png", true, "pvr.jpg"},  // .pvr is not among this render system's extensions
      {"two.dots.png", true, "two.dots.dds"},
      {"Sea_bump01.dds", true, "Sea_bump01.bc7.dds"},
      {"none.png", false, "none.png"},
      {"nodot", false, "nodot"},
  };
  for (const auto& c : cases) {
    std::string output = "stale";
    EXPECT_EQ(c.Found, loader.ResolveTextureVariant(c.Requested, output)) << c.Requested;
    EXPECT_EQ(c.Output, output) << c.Requested;
  }

  loader.TextureExtensions = {".dds"};  // no BC7
  std::string output;
  EXPECT_TRUE(loader.ResolveTextureVariant("Sea_bump01.dds", output));
  EXPECT_EQ("Sea_bump01.dds", output);
}

// Without a render system the loader still looks for the plain image files.
TEST_F(TextureVariantTest, WithoutRenderSystemOnlyPlainFilesAreTried) {
  CSceneLoader loader;
  EXPECT_TRUE(loader.TextureExtensions.empty());
  std::string output;
  EXPECT_TRUE(loader.ResolveTextureVariant("all.dds", output));
  EXPECT_EQ("all.tga", output);
}

// ---- damaged packs -----------------------------------------------------------------------

// A small pack as the content has them: a material, an object with a quad, a camera, a
// light and a spline.
std::string WholePack(const std::string& objectName = "Quad", int vertexFormat = 0x112) {
  ScenePackWriter w;
  w.AddMaterial("Stone");
  ScenePack::GeomObject& object = w.AddGeomObject(objectName);
  ScenePackWriter::AddMesh(object, 0, "Stone", vertexFormat, 4,
                           {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0,
                            1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 1},
                           {0, 1, 2, 0, 2, 3});
  // A perspective from 1 to 100 (the element of row r, column c at 4c + r).
  test_support::TPackMatrix projection{};
  projection[0] = projection[5] = projection[11] = 1.0f;
  projection[10] = 1.0101f;
  projection[14] = -1.0101f;
  w.AddCamera("View", projection);
  w.AddLight("Lamp", ScenePack::Light::POINT);
  w.AddSpline("Path", {{0, 0, 0}, {1, 0, 0}});
  return w.Bytes();
}

// Bytes that look random and are the same every run.
std::string NoiseBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

bool IsReadableLine(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return !text.empty();
}

// Packs loaded from files into a scene without a render system, as a layer loads them.
class DamagedPackTest : public ::testing::Test {
 protected:
  DamagedPackTest()
      : hadTextureLoader_(ManualTextureLoader::getSingletonPtr() != nullptr),
        folder_(test_support::ScratchFolder("damaged-packs")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_ + "/log")),
        scene_(engine_->Root().createSceneManager()),
        loader_(std::make_unique<CSceneLoader>()) {
    loader_->TangentCacheFileName = folder_ + "/none.tbs";
  }
  ~DamagedPackTest() override {
    loader_.reset();
    skeletons_.reset();
    engine_.reset();
    if (!hadTextureLoader_) delete ManualTextureLoader::getSingletonPtr();
    std::filesystem::remove_all(folder_);
  }

  std::string WritePack(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  size_t LinesWith(const std::string& text) const {
    size_t count = 0;
    for (const std::string& line : engine_->Lines()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  bool hadTextureLoader_;
  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  Ogre::SceneManager* scene_;
  std::unique_ptr<CSkeletonManager> skeletons_ = std::make_unique<CSkeletonManager>();
  std::unique_ptr<CSceneLoader> loader_;
};

// Whatever is wrong with a pack, the load raises the pack's error: one printable line that
// starts with the pack's name and says what is wrong, with bytes of the pack escaped. The
// loader itself logs nothing of it (its caller logs it, once).
TEST_F(DamagedPackTest, TheErrorNamesThePackInPrintableText) {
  const std::string whole = WholePack();
  const struct {
    const char* Name;
    std::string FileName;
    std::string Bytes;
    bool Unparsable;
    std::string Shown;  // in what()
  } cases[] = {
      {"cut in half", "clouds.SSS", whole.substr(0, whole.size() / 2), true, "does not parse as a scene pack"},
      {"random bytes", "Earth.SSS", NoiseBytes(4096), true, "(4096 bytes: cut short, overwritten, or no pack at all)"},
      {"a control byte in the file name", "Cut\x01short.SSS", whole.substr(0, 20), true, "Cut\\x01short.SSS"},
      {"a bone beyond the engine's limit, in an object named with raw bytes", "Rig.SSS",
       [] {
         ScenePackWriter w;
         w.Scene().ParseFromString(WholePack("Rig\x01\xff", 0x1112));
         ScenePack::Bone* bone = w.Scene().mutable_geomobject(0)->mutable_meshframe(0)->mutable_mesh(0)->add_bone();
         bone->set_name("Bone");
         bone->set_index(300);
         return w.Bytes();
       }(),
       false, "building it failed: Bone index 300 of Rig\\x01\\xff_mesh exceeds the maximum number of bones"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    engine_->ClearLog();
    const std::string path = WritePack(c.FileName, c.Bytes);
    try {
      loader_->LoadScene(path.c_str(), scene_);
      ADD_FAILURE() << "no error";
    } catch (const CScenePackError& e) {
      const std::string text = e.what();
      EXPECT_EQ(e.Pack(), path);
      EXPECT_EQ(e.Unparsable(), c.Unparsable);
      EXPECT_TRUE(IsReadableLine(text)) << text;
      EXPECT_EQ(text.find("Scene pack " + folder_ + "/"), 0u) << text;
      EXPECT_NE(text.find(" is damaged: "), std::string::npos) << text;
      EXPECT_NE(text.find(c.Shown), std::string::npos) << text;
    }
    EXPECT_EQ(LinesWith(" is damaged: "), 0u);
    EXPECT_EQ(LinesWith("SceneLoader: Done."), 0u);
  }
}

// The same pack whole loads, so that the cases above fail for their damage alone.
TEST_F(DamagedPackTest, TheUndamagedPackLoads) {
  loader_->RootNode = scene_->getRootSceneNode()->createChildSceneNode();
  EXPECT_EQ(loader_->LoadScene(WritePack("whole.SSS", WholePack()).c_str(), scene_), 0);
  EXPECT_TRUE(scene_->hasEntity("Quad"));
  EXPECT_TRUE(scene_->hasCamera("View"));
  EXPECT_TRUE(scene_->hasLight("Lamp"));
}

// A loader whose texture lookup throws what a test gives it: the throw reaches the build
// from inside a material's texture map.
struct TThrowingLoader : CSceneLoader {
  std::function<void()> Throw;
  bool ResolveTextureVariant(const std::string&, std::string&) override {
    Throw();
    return false;
  }
};

// Whatever escapes a build, the pack's error is what leaves the loader, its reason in
// printable text: an engine exception made with the short constructor (whose full text
// reads fields it leaves unset), a count too large to reserve, a standard exception that
// quotes raw bytes.
TEST_F(DamagedPackTest, AnyFailureWhileBuildingBecomesThePacksError) {
  // Textures are looked up only where there is a texture manager; the template's unit
  // takes the pack's map.
  Ogre::DefaultTextureManager textures;
  Ogre::MaterialPtr diffuse = Ogre::MaterialManager::getSingleton().create("Diffuse", "General");
  diffuse->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("Diffuse");
  ScenePackWriter w;
  ScenePackWriter::AddTextureMap(w.AddMaterial("Textured"), "Diffuse", {"rock.dds"});
  const std::string path = WritePack("Textured.SSS", w.Bytes());
  const struct {
    const char* Name;
    std::function<void()> Throw;
    std::string Shown;
  } cases[] = {
      {"a short engine exception", [] { throw Ogre::Exception(0, "engine text", "source"); },
       "building it failed: engine text"},
      {"a length error", [] { std::vector<int>().reserve(static_cast<size_t>(-1)); },
       "a count in it is too large (vector::reserve)."},
      {"raw bytes", [] { throw std::runtime_error("bad \x01\x7f\xfe"); }, "building it failed: bad \\x01\\x7f\\xfe"},
  };
  auto& materials = Ogre::MaterialManager::getSingleton();
  const auto removeMaterial = [&materials](const char* name) {
    if (materials.getByName(name, "General")) materials.remove(name, "General");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    removeMaterial("Textured");  // a failed load's clone stays
    TThrowingLoader loader;
    loader.Throw = c.Throw;
    try {
      loader.LoadScene(path.c_str(), scene_);
      ADD_FAILURE() << "no error";
    } catch (const CScenePackError& e) {
      EXPECT_FALSE(e.Unparsable());
      EXPECT_TRUE(IsReadableLine(e.what())) << e.what();
      EXPECT_EQ(std::string(e.what()), "Scene pack " + path + " is damaged: " + c.Shown);
    }
  }
  // The materials go before the texture manager their units name.
  removeMaterial("Textured");
  removeMaterial("Diffuse");
}

// A pack that two objects load is reported once when both go on without it.
TEST_F(DamagedPackTest, AFailureTheSceneSurvivesIsLoggedOnce) {
  const std::string path = WritePack("sun.SSS", "\x0a\x05\x0a");
  for (int i = 0; i < 3; ++i) {
    CSceneLoader loader;
    try {
      loader.LoadScene(path.c_str(), scene_);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      LogLoadFailure(e, "The sun stays inert.");
    }
  }
  EXPECT_EQ(LinesWith("Scene pack " + path + " is damaged: "), 1u);
  EXPECT_EQ(LinesWith("no pack at all). The sun stays inert."), 1u);
}

}  // namespace
