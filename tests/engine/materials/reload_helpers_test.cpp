/*
 * Drives the material reload helpers against a headless Ogre engine: finding a resource's file on
 * disk, listing the materials that came from scripts, reading a file's status and rebinding
 * entities to a replaced material. Each test gets a fresh scratch folder and engine, and those
 * that need resources write files there and register the folders as locations. Where the log is
 * part of the result, it is cleared shortly before the call, so that the lines compared come from
 * that call alone.
 */
#include "engine/materials/reload_helpers.h"

#include "support/headless_engine.h"
#include "support/zip_writer.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using test_support::HeadlessEngine;

namespace {

// The parent folders are made first, since an ofstream creates no directories. Binary mode keeps
// the bytes as given, which the size check in ReadFileStatusSeesFilesOnly relies on.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class ReloadHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::MakeScratchFolder("reload-helpers");
    engine_ = std::make_unique<HeadlessEngine>(dir_ + "/log");
  }
  void TearDown() override {
    // The engine goes first, because its log file lies in the folder removed next.
    engine_.reset();
    fs::remove_all(dir_);
  }
  Ogre::ResourceGroupManager& Groups() { return Ogre::ResourceGroupManager::getSingleton(); }

  std::string dir_;
  std::unique_ptr<HeadlessEngine> engine_;
};

// Locations are tried in the order they were added, so both.glsl comes from first/ although
// second/ has one too. The result is plain concatenation, "<dir>/second/" plus "only.glsl", and an
// empty string means that no such file is on disk.
TEST_F(ReloadHelpersTest, FindFileInGroupJoinsLocationAndNameAsTheyAre) {
  WriteFile(dir_ + "/first/both.glsl", "first");
  WriteFile(dir_ + "/second/both.glsl", "second");
  WriteFile(dir_ + "/second/only.glsl", "second");
  WriteFile(dir_ + "/bare/bare.glsl", "bare");
  test_support::ZipWriter zip;
  zip.Add("zipped.glsl", "zip");
  ASSERT_TRUE(zip.Write(dir_ + "/pack.zip"));

  Groups().createResourceGroup("Shaders");
  Groups().addResourceLocation(dir_ + "/first/", "FileSystem", "Shaders");
  Groups().addResourceLocation(dir_ + "/second/", "FileSystem", "Shaders");
  // Added without a trailing slash: Ogre can still index the folder, but the joined string lacks
  // the separator.
  Groups().addResourceLocation(dir_ + "/bare", "FileSystem", "Shaders");
  Groups().addResourceLocation(dir_ + "/pack.zip", "Zip", "Shaders");
  Groups().initialiseResourceGroup("Shaders");

  EXPECT_EQ(FindFileInGroup("Shaders", "both.glsl"), dir_ + "/first/both.glsl");
  EXPECT_EQ(FindFileInGroup("Shaders", "only.glsl"), dir_ + "/second/only.glsl");
  EXPECT_EQ(FindFileInGroup("Shaders", "bare.glsl"), "");    // "<dir>/barebare.glsl" is no file
  EXPECT_EQ(FindFileInGroup("Shaders", "zipped.glsl"), "");  // nothing on disk
  EXPECT_EQ(FindFileInGroup("Shaders", "missing.glsl"), "");
  // An unknown group yields the empty string too, not an exception.
  EXPECT_EQ(FindFileInGroup("NoSuchGroup", "both.glsl"), "");
}

TEST_F(ReloadHelpersTest, WatchListHoldsMaterialsWithAScript) {
  const char* script = "material %s\n{\n  technique\n  {\n    pass\n    {\n    }\n  }\n}\n";
  char text[256];
  std::snprintf(text, sizeof text, script, "DiskMat");
  WriteFile(dir_ + "/scripts/disk.material", text);
  std::snprintf(text, sizeof text, script, "ZipMat");
  test_support::ZipWriter zip;
  zip.Add("packed.material", text);
  ASSERT_TRUE(zip.Write(dir_ + "/pack.zip"));

  Groups().createResourceGroup("Scripts");
  Groups().addResourceLocation(dir_ + "/scripts/", "FileSystem", "Scripts");
  // The zip gets a group of its own, so that the entries show which group each material came from.
  Groups().createResourceGroup("Packed");
  Groups().addResourceLocation(dir_ + "/pack.zip", "Zip", "Packed");
  Groups().initialiseResourceGroup("Scripts");
  Groups().initialiseResourceGroup("Packed");
  Ogre::MaterialManager::getSingleton().create("CodeMat", "General");  // no script, no programs
  // Loading the groups may have logged, and the comparison at the end is with the whole log.
  engine_->ClearLog();

  const std::vector<WatchedMaterial> list = CollectWatchedMaterials();
  ASSERT_EQ(list.size(), 2u);
  const std::string diskPath = dir_ + "/scripts/disk.material";
  EXPECT_EQ(list[0].MaterialName, "DiskMat");
  EXPECT_EQ(list[0].GroupName, "Scripts");
  EXPECT_EQ(list[0].ScriptPath, diskPath);
  EXPECT_TRUE(list[0].HasScriptStatus);
  EXPECT_EQ(list[0].ScriptStatus.ModificationTime, fs::last_write_time(diskPath));
  EXPECT_TRUE(list[0].ProgramFiles.empty());

  EXPECT_EQ(list[1].MaterialName, "ZipMat");
  EXPECT_EQ(list[1].GroupName, "Packed");
  EXPECT_EQ(list[1].ScriptPath, "packed.material");  // not on disk: the bare script name
  EXPECT_FALSE(list[1].HasScriptStatus);

  // The disk material is logged; the packed one is listed without a line.
  EXPECT_EQ(engine_->Lines(),
            std::vector<std::string>{"found material with file: " + diskPath + ", DiskMat, Scripts"});
}

TEST_F(ReloadHelpersTest, ReadFileStatusSeesFilesOnly) {
  FileStatus status;
  WriteFile(dir_ + "/f.txt", "12345");
  ASSERT_TRUE(ReadFileStatus(dir_ + "/f.txt", status));
  EXPECT_EQ(status.Size, 5u);
  EXPECT_FALSE(ReadFileStatus(dir_ + "/missing.txt", status));
  // The folder exists, yet a directory does not count as a file.
  EXPECT_FALSE(ReadFileStatus(dir_, status));
}

TEST_F(ReloadHelpersTest, EntitiesTakeUpAMaterialReplacedUnderTheSameName) {
  auto& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr oldHull = materials.create("Hull", "General");
  Ogre::MaterialPtr sails = materials.create("Sails", "General");

  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("ship", "General");
  // Hull is used by the first and third submesh with Sails between them, so the refresh has to
  // visit each sub-entity and leave the other material alone.
  for (const char* material : {"Hull", "Sails", "Hull"}) {
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->vertexData = new Ogre::VertexData();
    sub->setMaterialName(material, "General");
  }
  Ogre::SceneManager* scene = engine_->Root().createSceneManager();
  Ogre::Entity* ship = scene->createEntity("Ship", mesh);
  ASSERT_EQ(ship->getSubEntity(0)->getMaterial(), oldHull);

  // This only takes the material out of the manager. The pointer oldHull keeps it alive, so the
  // new material cannot get the same address and the pointer comparisons below mean something.
  materials.remove(oldHull);
  Ogre::MaterialPtr newHull = materials.create("Hull", "General");
  ASSERT_NE(newHull, oldHull);
  EXPECT_EQ(ship->getSubEntity(0)->getMaterial(), oldHull);  // still bound to the old one

  RefreshEntityMaterials("Hull");
  EXPECT_EQ(ship->getSubEntity(0)->getMaterial(), newHull);
  EXPECT_EQ(ship->getSubEntity(1)->getMaterial(), sails);
  EXPECT_EQ(ship->getSubEntity(2)->getMaterial(), newHull);
}

TEST_F(ReloadHelpersTest, NothingToRefreshOrReloadWithoutSceneOrMaterial) {
  RefreshEntityMaterials("Hull");  // no scene manager
  engine_->ClearLog();
  // An unknown material is reported with a single log line that names it, not with an exception.
  ReloadGpuPrograms("Gone");
  ASSERT_EQ(engine_->Lines().size(), 1u);
  EXPECT_NE(engine_->Lines()[0].find("Gone"), std::string::npos);
}

}  // namespace
