/*
 * Tests file reading, scene searches, node destruction and noise displacement against a real Ogre
 * engine that runs without a display. The base fixture gives each test its own scratch folder and
 * engine, and tests add files or scene managers to it before calling the function under test. A
 * derived fixture builds a small named node tree on top, so expected results can be written as
 * name lists whose order is checked too. Tests outside the fixtures run with no engine, either to
 * check behaviour without the Ogre singletons or because only arithmetic is involved.
 */
#include "engine/utilities/engine_utilities.h"

#include "engine/geometry/perlin_noise.h"
#include "support/headless_engine.h"
#include "support/pretty_function.h"
#include "support/zip_writer.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;
using test_support::HeadlessEngine;

namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// Binary mode writes the bytes unchanged, so the mix of "\r\n" and "\n" in the test texts reaches
// the loader as written.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class EngineUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::MakeScratchFolder("engine-utilities");
    // The folder must exist first, because the engine's log is placed inside it.
    engine_ = std::make_unique<HeadlessEngine>(dir_ + "/log");
  }
  void TearDown() override {
    // The engine goes before the folder: its log and the resource locations registered with it lie
    // in there.
    engine_.reset();
    fs::remove_all(dir_);
  }

  // Puts the files into a plain folder of the group "General" and `zipped` into an archive of
  // the group "Packed", then initialises both.
  void AddFiles(const std::vector<std::pair<std::string, std::string>>& files,
                const std::vector<std::pair<std::string, std::string>>& zipped = {}) {
    fs::create_directories(dir_ + "/files");
    for (const auto& [name, bytes] : files) WriteFile(dir_ + "/files/" + name, bytes);
    auto& rgm = Ogre::ResourceGroupManager::getSingleton();
    rgm.addResourceLocation(dir_ + "/files", "FileSystem", "General");
    // With nothing to zip, the group "Packed" is not created at all.
    if (!zipped.empty()) {
      test_support::ZipWriter zip;
      for (const auto& [name, bytes] : zipped) zip.Add(name, bytes);
      // A fatal assertion needs a function returning void, and on failure it leaves only this
      // helper, not the calling test.
      ASSERT_TRUE(zip.Write(dir_ + "/packed.zip"));
      rgm.createResourceGroup("Packed");
      rgm.addResourceLocation(dir_ + "/packed.zip", "Zip", "Packed");
    }
    rgm.initialiseAllResourceGroups();
  }

  // Ogre rejects a second scene manager of the same name, so a test that needs several must name
  // each one. The manager belongs to the engine's root and ends with it.
  Ogre::SceneManager* Scene(const std::string& name = "Scene") {
    return engine_->Root().createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, name);
  }

  std::string dir_;
  std::unique_ptr<HeadlessEngine> engine_;
};

// Trimming removes spaces, tabs and the "\r" at both ends but keeps inner spaces, and blank lines
// stay as empty strings. A final newline adds no extra line: "first\r\nsecond\r\n" gives two
// lines, and an empty file gives none.
TEST_F(EngineUtilitiesTest, LoadStringsFromFileGivesTrimmedLines) {
  const struct {
    const char* name;
    std::string text;
    Lines lines;
  } cases[] = {
      {"crlf.txt", "first\r\nsecond\r\n", {"first", "second"}},
      {"blank.txt", "a\n\n   \n\t\nb", {"a", "", "", "", "b"}},
      {"padded.txt", "  x y  \n\tz\t\r\n", {"x y", "z"}},
      {"one.txt", "only", {"only"}},
      {"empty.txt", "", {}},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& c : cases) files.emplace_back(c.name, c.text);
  std::vector<std::pair<std::string, std::string>> zipped;
  // The loader is given a file name without a group, so the archived copies need names of their
  // own to be told apart from the plain ones.
  for (const auto& c : cases) zipped.emplace_back(std::string("zipped-") + c.name, c.text);
  AddFiles(files, zipped);

  // The same lines from a plain folder and from an archive.
  for (const auto& c : cases) {
    EXPECT_EQ(LoadStringsFromFile(c.name), c.lines) << c.name;
    EXPECT_EQ(LoadStringsFromFile(std::string("zipped-") + c.name), c.lines) << c.name;
  }
}

TEST_F(EngineUtilitiesTest, LoadTokensFromFileSplitsEveryLine) {
  AddFiles({{"table.txt", "Earth\tblue\r\n\r\nMars\t\tred\nMoon\n"},
            {"csv.txt", ",lead\nx,,y\ntrail,\n"}});
  // A tab inside the line separates; an empty line gives an empty row.
  EXPECT_EQ(LoadTokensFromFile("table.txt", "\t"), (Rows{{"Earth", "blue"}, {}, {"Mars", "", "red"}, {"Moon"}}));
  // The separator is a regular expression: with "\t+" the two tabs after "Mars" count as one
  // separator, so the empty middle token of the previous case disappears.
  EXPECT_EQ(LoadTokensFromFile("table.txt", "\t+"), (Rows{{"Earth", "blue"}, {}, {"Mars", "red"}, {"Moon"}}));
  // A line that starts with a separator gives an empty first token; text after the last
  // separator is the last token, nothing after it none.
  EXPECT_EQ(LoadTokensFromFile("csv.txt", ","), (Rows{{"", "lead"}, {"x", "", "y"}, {"trail"}}));
  // An unclosed bracket is not a valid pattern, and the error from std::regex reaches the caller.
  EXPECT_THROW(LoadTokensFromFile("table.txt", "["), std::regex_error);
}

TEST_F(EngineUtilitiesTest, AMissingFileRaisesItemNotFound) {
  AddFiles({});
  // The unary plus turns each lambda into a plain function pointer, giving the list a single
  // element type.
  for (auto load : {+[] { LoadStringsFromFile("absent.txt"); }, +[] { LoadTokensFromFile("absent.txt", ","); }}) {
    try {
      load();
      ADD_FAILURE() << "no exception";
    } catch (const Ogre::ItemIdentityException& e) {
      // Both loaders report this source, so a missing file looks the same to callers of the token
      // loader.
      EXPECT_EQ(e.getSource(), "LoadStringsFromFile");
      EXPECT_NE(e.getDescription().find("absent.txt"), std::string::npos) << e.getDescription();
    }
  }
}

// Uses no fixture, so no Ogre singleton exists while it runs. The loader throws the same exception
// type as for a missing file and differs only in the description, while the three searches return
// empty results.
TEST(EngineUtilitiesWithoutEngineTest, LoadStringsFromFileNeedsTheResourceGroups) {
  try {
    LoadStringsFromFile("values.txt");
    ADD_FAILURE() << "no exception";
  } catch (const Ogre::ItemIdentityException& e) {
    EXPECT_EQ(e.getSource(), "LoadStringsFromFile");
    EXPECT_EQ(e.getDescription(), "Unable to find Ogre::ResourceGroupManager");
  }
  EXPECT_TRUE(FindSceneNodes(".*").empty());
  EXPECT_TRUE(FindEntities(".*").empty());
  EXPECT_TRUE(FindMaterials(".*").empty());
}

std::vector<std::string> Names(const std::vector<Ogre::SceneNode*>& nodes) {
  std::vector<std::string> names;
  for (auto* n : nodes) names.push_back(n->getName());
  return names;
}

// root -> Alpha (a1, a2 (a2x)), Beta (b1)
class SceneTreeTest : public EngineUtilitiesTest {
 protected:
  void SetUp() override {
    // The base set-up starts the engine, which must be running before a scene can be made.
    EngineUtilitiesTest::SetUp();
    scene_ = Scene("Scene");
    root_ = scene_->getRootSceneNode();
    alpha_ = root_->createChildSceneNode("Alpha");
    a1_ = alpha_->createChildSceneNode("a1");
    a2_ = alpha_->createChildSceneNode("a2");
    a2x_ = a2_->createChildSceneNode("a2x");
    beta_ = root_->createChildSceneNode("Beta");
    b1_ = beta_->createChildSceneNode("b1");
  }
  Ogre::SceneManager* scene_;
  // The scene owns these nodes. After a test destroys a subtree, the pointers into it must no
  // longer be followed.
  Ogre::SceneNode *root_, *alpha_, *a1_, *a2_, *a2x_, *beta_, *b1_;
};

TEST_F(SceneTreeTest, FindSceneNodesWalksParentsBeforeChildren) {
  // Depth-first order: a2x follows its parent a2 and comes before Beta. The scene's root is left
  // out although the pattern would match any name.
  EXPECT_EQ(Names(FindSceneNodes(".*")), (Lines{"Alpha", "a1", "a2", "a2x", "Beta", "b1"}));
  EXPECT_EQ(Names(FindSceneNodes("a.*")), (Lines{"a1", "a2", "a2x"}));  // whole, case-sensitive match
  // "2" occurs inside "a2" and "a2x" but is the whole name of neither.
  EXPECT_EQ(Names(FindSceneNodes("2")), Lines{});
  EXPECT_EQ(Names(FindSceneNodes(".*", alpha_)), (Lines{"a1", "a2", "a2x"}));  // the root is not tested
  EXPECT_EQ(Names(FindSceneNodes(".*", b1_)), Lines{});
  EXPECT_THROW(FindSceneNodes("(", alpha_), std::regex_error);
}

TEST_F(SceneTreeTest, ANullManagerIsTheFirstByName) {
  Ogre::SceneManager* later = Scene("Zulu");
  later->getRootSceneNode()->createChildSceneNode("InZulu");
  // Created last but first by name, ahead of "Scene" and "Zulu". Choosing by creation order would
  // therefore give a different result here.
  Ogre::SceneManager* first = Scene("Aardvark");
  first->getRootSceneNode()->createChildSceneNode("InAardvark");
  EXPECT_EQ(Names(FindSceneNodes("In.*")), Lines{"InAardvark"});
  EXPECT_EQ(Names(FindSceneNodes("In.*", nullptr, later)), Lines{"InZulu"});
}

// The result is the nearest proper ancestor of the first node that is the second node or one of
// its ancestors. Argument order thus matters: (a1, Alpha) gives Alpha, but (Alpha, a1) gives the
// root.
TEST_F(SceneTreeTest, FindCommonParent) {
  // Created by the scene without a parent, so this node heads a separate tree.
  Ogre::SceneNode* loose = scene_->createSceneNode("Loose");
  Ogre::SceneNode* looseChild = loose->createChildSceneNode("LooseChild");
  const struct {
    Ogre::SceneNode *a, *b, *expected;
  } cases[] = {
      {a1_, a1_, alpha_},        // a node with itself: its parent
      {root_, root_, nullptr},   // the root has no parent
      {a1_, alpha_, alpha_},     // (child, parent): the parent
      {alpha_, a1_, root_},      // (parent, child): the parent's parent
      {a1_, a2_, alpha_},        // siblings
      {a2x_, b1_, root_},        // cousins
      {b1_, a2x_, root_},
      {root_, a2x_, root_},      // a parentless first node is swapped with the second
      {a2x_, root_, root_},
      {looseChild, a1_, nullptr},  // different trees
      {nullptr, a1_, nullptr},
      {a1_, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindCommonParent(c.a, c.b), c.expected)
        << (c.a ? c.a->getName() : "null") << ", " << (c.b ? c.b->getName() : "null");
  }
}

Ogre::Entity* MakeEntity(Ogre::SceneManager* scene, const std::string& name) {
  // The mesh is made once and then reused, since creating a second one under the same name and
  // group would fail. The entity is returned unattached.
  auto mesh = Ogre::MeshManager::getSingleton().getByName("empty", "General");
  if (!mesh) mesh = Ogre::MeshManager::getSingleton().createManual("empty", "General");
  return scene->createEntity(name, mesh);
}

TEST_F(SceneTreeTest, DestroySceneNodeTakesTheSubTreeAndItsObjects) {
  a2x_->attachObject(MakeEntity(scene_, "Plane"));
  a2_->attachObject(scene_->createLight("Lamp"));
  a1_->attachObject(scene_->createCamera("Eye"));
  Ogre::ManualObject* other = scene_->createManualObject("Other");
  alpha_->attachObject(other);
  // Drops what the set-up logged, so the comparison below sees only lines written by the
  // destruction.
  engine_->ClearLog();

  DestroySceneNode(alpha_);
  for (const char* name : {"Alpha", "a1", "a2", "a2x"}) EXPECT_FALSE(scene_->hasSceneNode(name)) << name;
  EXPECT_FALSE(scene_->hasEntity("Plane"));
  EXPECT_FALSE(scene_->hasLight("Lamp"));
  EXPECT_FALSE(scene_->hasCamera("Eye"));
  // Other kinds are only detached, with a note in the log.
  ASSERT_TRUE(scene_->hasManualObject("Other"));
  EXPECT_FALSE(other->isAttached());
  EXPECT_EQ(engine_->Lines(),
            Lines{test_support::PrettyFunction("void DestroySceneNode(Ogre::SceneNode*)") +
                  ": Can't destroy objects of type \"ManualObject\""});
  EXPECT_EQ(Names(FindSceneNodes(".*")), (Lines{"Beta", "b1"}));

  // A null node is accepted and nothing happens.
  DestroySceneNode(nullptr);
}

// For the root, the call empties the node instead of removing it: children and attached objects
// are gone, yet the scene still returns the same root pointer.
TEST_F(SceneTreeTest, DestroyingTheRootKeepsIt) {
  root_->attachObject(scene_->createLight("Sun"));
  b1_->attachObject(MakeEntity(scene_, "Ship"));
  DestroySceneNode(root_);
  EXPECT_EQ(scene_->getRootSceneNode(), root_);
  EXPECT_TRUE(root_->getChildren().empty());
  EXPECT_TRUE(root_->getAttachedObjects().empty());
  EXPECT_FALSE(scene_->hasLight("Sun"));
  EXPECT_FALSE(scene_->hasEntity("Ship"));
  EXPECT_TRUE(FindSceneNodes(".*").empty());
}

TEST_F(SceneTreeTest, FindEntitiesMatchesWholeNamesInNameOrder) {
  // These entities are attached to no node, so the search has to find them through the scene
  // manager. They are also created out of name order, to show that the result is sorted.
  for (const char* name : {"Plane2", "BigPlane", "Plane1", "Ship", "PlaneX"}) MakeEntity(scene_, name);
  std::vector<std::string> found;
  for (auto* e : FindEntities("Plane.*")) found.push_back(e->getName());
  EXPECT_EQ(found, (Lines{"Plane1", "Plane2", "PlaneX"}));
  EXPECT_EQ(FindEntities("Plane", scene_).size(), 0u);
  EXPECT_EQ(FindEntities(".*", Scene("Empty")).size(), 0u);
}

TEST_F(EngineUtilitiesTest, FindMaterialsInCreationOrder) {
  auto& materials = Ogre::MaterialManager::getSingleton();
  // "Sky_b" is created before "Sky_a" and must stay first, unlike entities, which come back by
  // name. "BigSky_c" fails the whole-name match.
  for (const char* name : {"Sky_b", "Sea", "Sky_a", "BigSky_c"}) materials.create(name, "General");
  std::vector<std::string> found;
  for (const auto& m : FindMaterials("Sky_.*")) found.push_back(m->getName());
  EXPECT_EQ(found, (Lines{"Sky_b", "Sky_a"}));
  EXPECT_TRUE(FindMaterials("Sky").empty());
}

TEST(DisplaceByNoiseTest, ZeroAmplitudesKeepThePoint) {
  // The first two values are non-zero, so only the three zero amplitudes can keep the point in
  // place. The comparison below is exact, without a tolerance.
  const TNoiseParams still{1.5f, 0.37f, 0.0f, 0.0f, 0.0f};
  for (const Ogre::Vector3& p : {Ogre::Vector3(0, 0, 0), Ogre::Vector3(1.25f, -7.5f, 1000.125f),
                                 Ogre::Vector3(-0.3f, 0.6f, 12345.f)}) {
    for (float t : {0.0f, 0.5f, 77.7f}) EXPECT_EQ(DisplaceByNoise(p, t, still), p);
  }
}

TEST(DisplaceByNoiseTest, EachAxisMovesByNoiseAtTheOtherTwo) {
  // In order: the factor for time, the factor for coordinates, then the amplitudes for x, y and z.
  // With the point and time below, x moves by 3 times the noise at (1.35, -0.45, 0.9).
  const TNoiseParams params{2.0f, 0.5f, 3.0f, -1.0f, 0.25f};
  const Ogre::Vector3 p(1.3f, 2.7f, -0.9f);
  const float t = 0.45f;
  const Ogre::Vector3 moved = DisplaceByNoise(p, t, params);
  EXPECT_FLOAT_EQ(moved.x, static_cast<float>(p.x + PerlinNoise(p.y * 0.5f, p.z * 0.5f, t * 2.0f) * 3.0));
  // The amplitude of y is -1, hence the subtraction.
  EXPECT_FLOAT_EQ(moved.y, static_cast<float>(p.y - PerlinNoise(p.x * 0.5f, p.z * 0.5f, t * 2.0f)));
  EXPECT_FLOAT_EQ(moved.z, static_cast<float>(p.z + PerlinNoise(p.x * 0.5f, p.y * 0.5f, t * 2.0f) * 0.25));
  // Guards against noise of zero on all axes, which would let the checks above pass without any
  // movement.
  EXPECT_NE(moved, p);

  // The offset of an axis does not depend on that axis' own coordinate.
  const Ogre::Vector3 q(p.x + 10.0f, p.y, p.z);
  // Only x is compared, because the offsets of y and z do take x as an input and may change with
  // it.
  EXPECT_FLOAT_EQ(DisplaceByNoise(q, t, params).x - q.x, moved.x - p.x);
}

}  // namespace
