#include "engine/scene_objects/skeleton.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "tests/support/address_sanitizer.h"
#include "tests/support/headless_engine.h"
#include "tests/support/scene_pack_writer.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreHardwareBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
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
    folder_ = test_support::MakeScratchFolder("texture-variants");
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
        folder_(test_support::MakeScratchFolder("damaged-packs")),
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
// names the pack and says what is wrong, with bytes of the pack escaped, after "FAILED to
// parse scene file. " for a pack that does not parse. The loader itself logs only a failed
// build, as "CSceneLoader: " and that line; its caller logs what it goes on without.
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
      const std::string lead = c.Unparsable ? "FAILED to parse scene file. " : "";
      EXPECT_EQ(text.find(lead + "Scene pack " + folder_ + "/"), 0u) << text;
      EXPECT_NE(text.find(" is damaged: "), std::string::npos) << text;
      EXPECT_NE(text.find(c.Shown), std::string::npos) << text;
      EXPECT_EQ(LinesWith(" is damaged: "), c.Unparsable ? 0u : 1u);
      EXPECT_EQ(LinesWith("CSceneLoader: " + text), c.Unparsable ? 0u : 1u);
    }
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

// ---- parsing in place ----------------------------------------------------------------------

// A length-delimited field: its tag, its length (over-long, in `lengthBytes` bytes, when
// more than the least), and its bytes.
std::string Field(uint32_t number, const std::string& bytes, size_t lengthBytes = 0) {
  std::string out;
  for (uint32_t tag = number << 3 | 2; ; tag >>= 7) {
    if (tag < 0x80) {
      out.push_back(static_cast<char>(tag));
      break;
    }
    out.push_back(static_cast<char>((tag & 0x7F) | 0x80));
  }
  size_t length = bytes.size();
  for (size_t i = 0; length >= 0x80 || i + 1 < lengthBytes; ++i, length >>= 7) {
    out.push_back(static_cast<char>((length & 0x7F) | 0x80));
  }
  out.push_back(static_cast<char>(length));
  return out + bytes;
}

// Two images, an object of two frames of two meshes each and a quad; and, written by hand,
// an object whose mesh gives its vertices twice (the parser keeps the last), carries a field
// no message declares, and sits in messages whose lengths take more bytes than they need.
std::string HeldPack() {
  ScenePackWriter w;
  w.AddTextureImage("a.dds", NoiseBytes(300));
  w.AddTextureImage("b.dds", "");
  ScenePack::GeomObject& twice = w.AddGeomObject("Twice");
  for (int frame = 0; frame < 2; ++frame) {
    ScenePackWriter::AddMesh(twice, frame * 100, "Stone", 0x112, 3, std::vector<float>(24, 0.5f * frame), {0, 1, 2});
    ScenePack::Mesh* second = twice.mutable_meshframe(frame * 1)->add_mesh();
    second->set_numvertices(1);
    second->set_vertices(NoiseBytes(12));
  }
  test_support::AddQuadObject(w, "Quad", "Stone", 0);
  ScenePack::Mesh mesh;
  mesh.set_numvertices(2);
  mesh.set_vertices("first vertices");
  ScenePack::GeomObject object;
  object.mutable_object()->set_name("ByHand");
  ScenePack::MeshFrame frame;
  frame.set_time(0);
  const std::string unknown = std::string("\xb8\x06\x2a", 3);  // field 103, the number 42
  const std::string meshBytes = mesh.SerializeAsString() + Field(4, "the last vertices") + unknown + Field(6, "ix");
  const std::string frameBytes = frame.SerializeAsString() + Field(2, meshBytes, 3);
  const std::string objectBytes = object.SerializeAsString() + Field(3, frameBytes, 4);
  return w.Bytes() + Field(3, objectBytes, 2);
}

// The message the parser would have made: the held bytes put back into their fields (none
// when the pack went through the parser whole).
void PutHeldBack(ScenePack::Scene& scene, const TPackBytes& held) {
  if (held.Meshes.empty() && held.Images.empty()) return;
  const auto text = [](const TPackBytes::TSpan& span) {
    return std::string(reinterpret_cast<const char*>(span.Data), span.Size);
  };
  size_t next = 0;
  for (ScenePack::GeomObject& object : *scene.mutable_geomobject()) {
    for (ScenePack::MeshFrame& frame : *object.mutable_meshframe()) {
      for (ScenePack::Mesh& mesh : *frame.mutable_mesh()) {
        ASSERT_LT(next, held.Meshes.size());
        if (mesh.has_vertices()) mesh.set_vertices(text(held.Meshes[next].Vertices));
        if (mesh.has_indices()) mesh.set_indices(text(held.Meshes[next].Indices));
        ++next;
      }
    }
  }
  EXPECT_EQ(next, held.Meshes.size());
  ASSERT_EQ(static_cast<size_t>(scene.textureimage_size()), held.Images.size());
  for (int i = 0; i < scene.textureimage_size(); ++i) scene.mutable_textureimage(i)->set_data(text(held.Images[i]));
}

bool ParseInPlace(const std::string& bytes, ScenePack::Scene& scene, TPackBytes& held) {
  return ParseScenePackInPlace(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scene, held);
}

TEST(ParseScenePackInPlace, LeavesTheLargeFieldsInThePackAndReadsTheRestAsTheParserDoes) {
  const std::string bytes = HeldPack();
  ScenePack::Scene whole, lean;
  TPackBytes held;
  ASSERT_TRUE(Parse(bytes, whole));
  ASSERT_TRUE(ParseInPlace(bytes, lean, held));
  ASSERT_EQ(held.Meshes.size(), 6u);
  ASSERT_EQ(held.Images.size(), 2u);
  const auto inPack = [&bytes](const TPackBytes::TSpan& span) {
    const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());
    return span.Data >= begin && span.Data + span.Size <= begin + bytes.size();
  };
  // The fields stay empty; the spans lie in the pack's own bytes.
  size_t k = 0;
  for (const ScenePack::GeomObject& object : lean.geomobject()) {
    for (const ScenePack::MeshFrame& frame : object.meshframe()) {
      for (const ScenePack::Mesh& mesh : frame.mesh()) {
        SCOPED_TRACE(object.object().name() + " mesh " + std::to_string(k));
        EXPECT_TRUE(mesh.vertices().empty());
        EXPECT_TRUE(mesh.indices().empty());
        EXPECT_TRUE(inPack(held.Meshes[k].Vertices));
        ++k;
      }
    }
  }
  for (const TPackBytes::TSpan& image : held.Images) EXPECT_TRUE(image.Size == 0 || inPack(image));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(held.Meshes[5].Vertices.Data), held.Meshes[5].Vertices.Size),
            "the last vertices");
  EXPECT_EQ(held.Images[0].Size, 300u);
  EXPECT_EQ(held.Images[1].Size, 0u);

  // With the bytes put back, the message is the parser's, the unknown field too.
  PutHeldBack(lean, held);
  EXPECT_EQ(lean.SerializeAsString(), whole.SerializeAsString());
  EXPECT_EQ(lean.geomobject(2).meshframe(0).mesh(0).vertices(), "the last vertices");
}

// Cut anywhere, damaged, or holding what the shortcut leaves to the parser (a field of the
// group kind): the same bytes are taken and refused, and what is taken reads the same.
TEST(ParseScenePackInPlace, AcceptsAndRefusesWhatTheParserDoes) {
  const std::string whole = HeldPack();
  std::vector<std::pair<std::string, std::string>> cases = {
      {"whole", whole},
      {"empty", ""},
      {"random bytes", NoiseBytes(2000)},
      {"a zero tag, then more", whole + std::string("\0\x01", 2)},
      {"an unknown group after the objects", whole + std::string("\xa3\x06\x08\x01\xa4\x06", 6)},
      {"an unknown group inside a mesh",
       Field(3, "\x0a\x03\x0a\x01X" + Field(3, std::string("\x08\x00", 2) +
                                                   Field(2, std::string("\x18\x01\x22\x01V\x93\x07\x94\x07", 9))))},
      {"a required field missing in a mesh",
       Field(3, "\x0a\x03\x0a\x01X" + Field(3, std::string("\x08\x00", 2) + Field(2, Field(4, "V"))))},
  };
  for (size_t length = 0; length < whole.size(); length += 7) cases.push_back({"cut to " + std::to_string(length), whole.substr(0, length)});
  // Bytes overwritten here and there: mostly refused, now and then a pack of other numbers.
  uint32_t state = 99;
  for (int variant = 0; variant < 400; ++variant) {
    std::string bytes = whole;
    for (int k = 0; k < 1 + variant % 3; ++k) {
      state = state * 1664525u + 1013904223u;
      const size_t at = (state >> 8) % bytes.size();
      state = state * 1664525u + 1013904223u;
      bytes[at] = static_cast<char>(state >> 24);
    }
    cases.push_back({"overwritten, variant " + std::to_string(variant), bytes});
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ScenePack::Scene parsed, lean;
    TPackBytes held;
    const bool expected = Parse(bytes, parsed);
    ASSERT_EQ(ParseInPlace(bytes, lean, held), expected);
    if (!expected) continue;
    PutHeldBack(lean, held);
    EXPECT_EQ(lean.SerializeAsString(), parsed.SerializeAsString());
  }
}

// With ShareIdenticalMeshes, the objects of one model in several places draw one mesh: the
// same bytes, material and format share it, anything else (another material, other
// vertices, a skinned mesh) gets its own. Without it every object has its own mesh.
TEST_F(DamagedPackTest, ObjectsOfOneModelShareItsMeshWhenTheOwnerAsks) {
  for (const bool share : {true, false}) {
    SCOPED_TRACE(share ? "shared" : "not shared");
    const std::string tag = share ? "S" : "N";
    loader_->RootNode = scene_->getRootSceneNode()->createChildSceneNode();
    loader_->ShareIdenticalMeshes = share;
    ScenePackWriter w;
    w.AddMaterial("Stone");
    w.AddMaterial("Moss");
    test_support::AddQuadObject(w, tag + "Pine0", "Stone", 0.0f);
    test_support::AddQuadObject(w, tag + "Pine1", "Stone", 5.0f);
    test_support::AddQuadObject(w, tag + "Pine2", "Stone", -5.0f);
    test_support::AddQuadObject(w, tag + "Mossy", "Moss", 2.0f);
    ScenePack::GeomObject& bent = test_support::AddQuadObject(w, tag + "Bent", "Stone", 3.0f);
    std::string& vertices = *bent.mutable_meshframe(0)->mutable_mesh(0)->mutable_vertices();
    vertices[0] = static_cast<char>(vertices[0] ^ 1);
    ScenePack::GeomObject& rigged = test_support::AddQuadObject(w, tag + "Rigged", "Stone", 4.0f);
    ScenePack::Bone* bone = rigged.mutable_meshframe(0)->mutable_mesh(0)->add_bone();
    bone->set_name(tag + "Pine0");
    bone->set_index(0);
    const std::string bytes = w.Bytes();
    loader_->BuildScene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scene_);
    const auto mesh = [&](const std::string& name) { return scene_->getEntity(tag + name)->getMesh().get(); };
    EXPECT_EQ(mesh("Pine0") == mesh("Pine1"), share);
    EXPECT_EQ(mesh("Pine0") == mesh("Pine2"), share);
    EXPECT_NE(mesh("Pine0"), mesh("Mossy"));
    EXPECT_NE(mesh("Pine0"), mesh("Bent"));
    EXPECT_NE(mesh("Pine0"), mesh("Rigged"));
    // Each stands in its own place.
    EXPECT_FLOAT_EQ(scene_->getEntity(tag + "Pine1")->getWorldBoundingBox(true).getCenter().x, 5.5f);
    EXPECT_FLOAT_EQ(scene_->getEntity(tag + "Pine2")->getWorldBoundingBox(true).getCenter().x, -4.5f);
  }
}

// A build that may let go of its pack does so once the images are textures, before the
// first mesh, when the meshes' bytes are at most half of the pack; the meshes are then built
// from their own copy of those bytes. A pack that is mostly meshes stays to the end.
TEST_F(DamagedPackTest, APackOfFewMeshBytesIsLetGoOfBeforeTheMeshesAreBuilt) {
  for (const bool mostlyImage : {true, false}) {
    SCOPED_TRACE(mostlyImage ? "mostly an image" : "mostly meshes");
    const std::string tag = mostlyImage ? "I" : "M";
    loader_->RootNode = scene_->getRootSceneNode()->createChildSceneNode();
    ScenePackWriter w;
    w.AddMaterial("Stone");
    w.AddTextureImage(tag + "Big.dds", std::string(mostlyImage ? 65536 : 16, 'x'));
    // Two strips of 300 vertices: about 19 kB of vertices and indices.
    std::vector<float> floats;
    std::vector<uint32_t> indices;
    for (int v = 0; v < 300; ++v) {
      floats.insert(floats.end(), {0.1f * v, static_cast<float>(v % 2), 0, 0, 0, 1, 0.01f * v, 0});
      if (v >= 2) indices.insert(indices.end(), {uint32_t(v - 2), uint32_t(v - 1), uint32_t(v)});
    }
    for (const char* name : {"Near", "Far"}) {
      ScenePack::GeomObject& object = w.AddGeomObject(tag + name);
      ScenePackWriter::AddMesh(object, 0, "Stone", pack::kFvfPositionNormalUv, 300, floats, indices);
    }
    std::string bytes = w.Bytes();
    ScenePack::Scene parsed;
    ASSERT_TRUE(Parse(bytes, parsed));

    struct TWatch : Ogre::ResourceGroupListener {
      void resourceCreated(const Ogre::ResourcePtr& resource) override {
        if (resource->getCreator() == Ogre::MeshManager::getSingletonPtr() && MeshesBeforeRelease < 0) ++Meshes;
      }
      int Meshes = 0;
      int MeshesBeforeRelease = -1;
    } watch;
    Ogre::ResourceGroupManager::getSingleton().addResourceGroupListener(&watch);
    loader_->BuildScene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scene_, [&] {
      watch.MeshesBeforeRelease = watch.Meshes;
      // What the build still reads of the pack would now be other bytes.
      std::fill(bytes.begin(), bytes.end(), '\0');
    });
    Ogre::ResourceGroupManager::getSingleton().removeResourceGroupListener(&watch);
    EXPECT_EQ(watch.MeshesBeforeRelease, mostlyImage ? 0 : -1);
    for (const char* name : {"Near", "Far"}) {
      ASSERT_TRUE(scene_->hasEntity(tag + name)) << name;
      const Ogre::SubMesh* sub = scene_->getEntity(tag + name)->getMesh()->getSubMesh(0);
      const Ogre::HardwareVertexBufferSharedPtr vertices = sub->vertexData->vertexBufferBinding->getBuffer(0);
      std::string read(vertices->getSizeInBytes(), '\0');
      vertices->readData(0, read.size(), &read[0]);
      EXPECT_EQ(read, parsed.geomobject(0).meshframe(0).mesh(0).vertices()) << name;
      const Ogre::HardwareIndexBufferSharedPtr& indices = sub->indexData->indexBuffer;
      read.assign(indices->getSizeInBytes(), '\0');
      indices->readData(0, read.size(), &read[0]);
      EXPECT_EQ(read, parsed.geomobject(0).meshframe(0).mesh(0).indices()) << name;
    }
  }
}

// The bytes the allocator has handed out and not had back.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Reads the heap in use when the first mesh is made.
class HeapAtFirstMesh : public Ogre::ResourceGroupListener {
 public:
  void resourceCreated(const Ogre::ResourcePtr& resource) override {
    if (InUse == 0 && resource->getCreator() == Ogre::MeshManager::getSingletonPtr()) InUse = HeapInUse();
  }
  size_t InUse = 0;
};

// The matrix frames of an animated pack, most of its parsed message, are gone once its nodes
// hold their animations: the meshes, built after the nodes, do not find them beside them.
TEST_F(DamagedPackTest, MatrixFramesAreGoneBeforeTheMeshesAreBuilt) {
#if HEAP_UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer's allocator keeps freed blocks in quarantine";
#endif
  loader_->RootNode = scene_->getRootSceneNode()->createChildSceneNode();
  ScenePackWriter w;
  w.AddMaterial("Stone");
  constexpr int kBones = 200;
  constexpr int kFrames = 250;
  for (int b = 0; b < kBones; ++b) {
    ScenePack::GeomObject& bone = w.AddGeomObject("Bone" + std::to_string(b));
    for (int f = 1; f < kFrames; ++f) {
      ScenePackWriter::AddMatrixFrame(*bone.mutable_object(), 40 * f, test_support::PackTranslation(0.01f * f, 0, 0));
    }
  }
  test_support::AddQuadObject(w, "Quad", "Stone", 0.0f);
  const std::string bytes = w.Bytes();
  size_t parsed = 0;
  {
    const size_t before = HeapInUse();
    ScenePack::Scene scene;
    ASSERT_TRUE(Parse(bytes, scene));
    parsed = HeapInUse() - before;
  }
  ASSERT_GT(parsed, 4u << 20) << "the frames should hold megabytes";

  HeapAtFirstMesh listener;
  Ogre::ResourceGroupManager::getSingleton().addResourceGroupListener(&listener);
  loader_->BuildScene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scene_);
  Ogre::ResourceGroupManager::getSingleton().removeResourceGroupListener(&listener);
  const size_t after = HeapInUse();
  ASSERT_TRUE(scene_->hasEntity("Quad"));
  ASSERT_TRUE(scene_->hasAnimation("Bone0_anim"));
  EXPECT_EQ(scene_->getAnimation("Bone0_anim")->getNodeTrack(0)->getNumKeyFrames(), kFrames);
  ASSERT_GT(listener.InUse, 0u);
  // What the end of the build gives back after the first mesh is the rest of the message,
  // far less than the frames.
  const long long released = static_cast<long long>(listener.InUse) - static_cast<long long>(after);
  EXPECT_LT(released, static_cast<long long>(parsed / 8)) << parsed << " bytes parsed";
}

// The loader builds its meshes from the pack's own bytes, and forgets them with the build.
TEST_F(DamagedPackTest, MeshesAreBuiltFromThePacksOwnBytes) {
  loader_->RootNode = scene_->getRootSceneNode()->createChildSceneNode();
  const std::string bytes = WholePack("Held");
  ScenePack::Scene scene;
  ASSERT_TRUE(Parse(bytes, scene));
  const ScenePack::Mesh& message = scene.geomobject(0).meshframe(0).mesh(0);
  loader_->BuildScene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scene_);
  ASSERT_TRUE(scene_->hasEntity("Held"));
  const Ogre::SubMesh* sub = scene_->getEntity("Held")->getMesh()->getSubMesh(0);
  const Ogre::HardwareVertexBufferSharedPtr vertices = sub->vertexData->vertexBufferBinding->getBuffer(0);
  std::string read(vertices->getSizeInBytes(), '\0');
  vertices->readData(0, read.size(), &read[0]);
  EXPECT_EQ(read, message.vertices());
  const Ogre::HardwareIndexBufferSharedPtr& indices = sub->indexData->indexBuffer;
  read.assign(indices->getSizeInBytes(), '\0');
  indices->readData(0, read.size(), &read[0]);
  EXPECT_EQ(read, message.indices());
  // Outside a build a message's bytes are its own.
  const TPackBytes::TMeshSpans spans = loader_->MeshBytes(message);
  EXPECT_EQ(spans.Vertices.Data, reinterpret_cast<const uint8_t*>(message.vertices().data()));
  EXPECT_EQ(spans.Indices.Size, message.indices().size());
}

}  // namespace
