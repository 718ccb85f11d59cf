#include "engine/materials/gpu_constants.h"
#include "engine/materials/material_reloader.h"
#include "tests/engine/test_engine.h"

#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char kVertex[] = R"(#version 330 core
uniform mat4 worldViewProj;
in vec4 vertex;
void main() { gl_Position = worldViewProj * vertex; }
)";

std::string Fragment(const char* uniform) {
  return std::string("#version 330 core\nuniform vec4 ") + uniform +
         ";\nout vec4 fragColour;\nvoid main() { fragColour = " + uniform + "; }\n";
}

const char kScript[] = R"(
vertex_program Reload/VP glsl
{
    source reload_vp.glsl
    default_params { param_named_auto worldViewProj worldviewproj_matrix }
}
fragment_program Reload/FP glsl
{
    source reload_fp.glsl
}
material Reload/Material
{
    technique
    {
        pass
        {
            vertex_program_ref Reload/VP {}
            fragment_program_ref Reload/FP {}
        }
    }
}
)";

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Materials loaded from a folder on disk, as a developer runs the renderer.
class MaterialReloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_engine::Get();
    folder_ = fs::temp_directory_path() / ("orbiqua-reload-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    Write(folder_ / "reload.material", kScript);
    Write(folder_ / "reload_vp.glsl", kVertex);
    Write(folder_ / "reload_fp.glsl", Fragment("first"));
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // Locations are joined with file names as they are: the folder ends in '/'.
    groups.addResourceLocation(folder_.string() + "/", "FileSystem", "Reload", false, true);
    groups.initialiseResourceGroup("Reload");
    Material()->load();
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  static Ogre::MaterialPtr Material() {
    return Ogre::MaterialManager::getSingleton().getByName("Reload/Material", "Reload");
  }
  static bool Declares(const char* uniform) {
    return FindConstantPlace(Material()->getTechnique(0)->getPass(0)->getFragmentProgramParameters(), uniform)
        .IsValid();
  }
  // Rewrites the fragment program; `later` moves its modification time on by a minute,
  // otherwise the old time is put back.
  static void Rewrite(const char* uniform, bool later) {
    const fs::path path = folder_ / "reload_fp.glsl";
    const auto before = fs::last_write_time(path);
    Write(path, Fragment(uniform));
    fs::last_write_time(path, later ? before + std::chrono::minutes(1) : before);
  }

  static fs::path folder_;
};

fs::path MaterialReloaderTest::folder_;

TEST_F(MaterialReloaderTest, ReloadsTheProgramsOfAMaterialWhoseSourceChanged) {
  ASSERT_TRUE(Declares("first"));
  MaterialReloader reloader;
  EXPECT_TRUE(reloader.WatchList.empty());

  // The first check builds the watch list from the files as they are: nothing changed yet.
  EXPECT_EQ(reloader.Check(), 0u);
  const auto entry = std::find_if(reloader.WatchList.begin(), reloader.WatchList.end(),
                                  [](const WatchedMaterial& w) { return w.MaterialName == "Reload/Material"; });
  ASSERT_NE(entry, reloader.WatchList.end());
  EXPECT_EQ(entry->ProgramFiles.size(), 2u);
  const size_t watched = reloader.WatchList.size();

  Rewrite("second", true);
  EXPECT_EQ(reloader.Check(), 1u);
  EXPECT_TRUE(Declares("second"));
  EXPECT_FALSE(Declares("first"));
  // The new time was recorded: the next frame reloads nothing.
  EXPECT_EQ(reloader.Check(), 0u);

  // A change that keeps the modification time goes unnoticed.
  Rewrite("third", false);
  EXPECT_EQ(reloader.Check(), 0u);
  EXPECT_TRUE(Declares("second"));
  // The list was built once.
  EXPECT_EQ(reloader.WatchList.size(), watched);
}

TEST_F(MaterialReloaderTest, AFileThatCannotBeReadCountsAsUnchanged) {
  MaterialReloader reloader;
  reloader.Check();
  const fs::path path = folder_ / "reload_fp.glsl";
  const fs::path aside = folder_ / "aside.glsl";
  fs::rename(path, aside);
  EXPECT_EQ(reloader.Check(), 0u);
  fs::rename(aside, path);
}

TEST_F(MaterialReloaderTest, ThereCanBeOnlyOne) {
  MaterialReloader first;
  EXPECT_THROW(MaterialReloader second, Ogre::Exception);
  EXPECT_EQ(MaterialReloader::getSingletonPtr(), &first);
}

}  // namespace
