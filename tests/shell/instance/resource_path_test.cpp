#include "shell/instance/resource_path.h"

#include "platform/process.h"
#include "platform/store.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kTitle[] = "Orbiqua 3D Screensaver";

TEST(ResourcePathTest, CandidatesComeInTheirOrderAndAppPathReplacesTheInstallerEntries) {
  TResourceSearch search;
  search.ProgramFolder = "/opt/orbiqua/bin";
  search.CurrentFolder = "/home/u/";
  search.InstallLocations = {"/srv/one/", "", "/srv/two"};
  search.ProgramFiles = "/usr/local";
  EXPECT_EQ(ResourceFolderCandidates(search, kTitle),
            (std::vector<std::string>{"/opt/orbiqua/bin", "/home/u", "/srv/one", "/srv/two",
                                      "/usr/local/Orbiqua 3D Screensaver"}));
  search.AppPath = "/data/orbiqua//";
  EXPECT_EQ(ResourceFolderCandidates(search, kTitle),
            (std::vector<std::string>{"/opt/orbiqua/bin", "/home/u", "/data/orbiqua",
                                      "/usr/local/Orbiqua 3D Screensaver"}));
}

TEST(ResourcePathTest, TheFirstFolderThatHoldsTheArchiveWins) {
  const std::vector<std::string> candidates = {"/prog", "/cwd", "/app", "/usr/local/Orbiqua 3D Screensaver"};
  struct {
    std::set<std::string> present;
    const char* expected;
  } const cases[] = {
      {{"/prog/StartupResources.dat", "/cwd/StartupResources.dat"}, "/prog"},
      {{"/cwd/StartupResources.dat", "/app/StartupResources.dat"}, "/cwd"},
      {{"/app/StartupResources.dat"}, "/app"},
      {{"/usr/local/Orbiqua 3D Screensaver/StartupResources.dat"}, "/usr/local/Orbiqua 3D Screensaver"},
      {{"/prog/Resources.dat"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindResourceFolder(candidates, [&](const std::string& path) { return c.present.count(path) > 0; }),
              c.expected);
  }
}

// The icon's pictures, each size from the first place that holds it: the install prefix's
// share/icons/hicolor (an installed tree, with the programs in <prefix>/lib/orbiqua, or a
// tool in <prefix>/bin), else packaging/icons of the build tree (the programs in bin/, the
// tests in tests/).
TEST(ProgramIconTest, EachSizeComesFromTheInstalledTreeOrTheBuildTree) {
  test_support::ScratchFolder scratch("orbiqua-icons");
  ASSERT_FALSE(scratch.Path().empty());
  const auto icon = [&](const std::string& themeFolder, const char* size) {
    const fs::path path = scratch.Path() / themeFolder / size / "apps" / "orbiqua.png";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "png";
    return path.string();
  };
  const std::string usrSmall = icon("usr/share/icons/hicolor", "48x48");
  const std::string usrLarge = icon("usr/share/icons/hicolor", "128x128");
  icon("usr/lib/packaging/icons", "48x48");  // where a build tree's would lie: the installed ones come first
  const std::string optSmall = icon("opt/share/icons/hicolor", "48x48");  // the larger size not installed
  const std::string buildSmall = icon("build/packaging/icons", "48x48");
  const std::string buildLarge = icon("build/packaging/icons", "128x128");
  const struct {
    const char* programFolder;
    std::vector<std::string> files;
  } cases[] = {
      {"usr/lib/orbiqua", {usrSmall, usrLarge}},
      {"opt/bin", {optSmall}},
      {"build/bin", {buildSmall, buildLarge}},
      {"build/tests", {buildSmall, buildLarge}},
      {"elsewhere/programs", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramIconFiles((scratch.Path() / c.programFolder).string()), c.files) << c.programFolder;
  }
}

// The search as the renderer runs it, in a program of its own: the program's folder
// (the test tools) holds no archive.
class ResourcePathProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_support::TemporaryPath("orbiqua-resources-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "cwd");
    setenv("ORBIQUA_STORE_DIR", (dir_ / "store").c_str(), 1);
    setenv("ORBIQUA_TEST_RESULT", (dir_ / "result").c_str(), 1);
    setenv("ORBIQUA_TEST_MARKER", (dir_ / "marker").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORBIQUA_STORE_DIR");
    unsetenv("ORBIQUA_TEST_RESULT");
    unsetenv("ORBIQUA_TEST_MARKER");
    fs::remove_all(dir_);
  }

  int Run() {
    const std::string tool = std::string(ORBIQUA_TEST_TOOLS_DIR) + "/resource_path_tool";
    platform::Process process = platform::Process::Start(tool, {tool}, (dir_ / "cwd").string());
    EXPECT_TRUE(process.Valid());
    int code = -1;
    EXPECT_TRUE(process.Wait(60000, &code));
    return code;
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(ResourcePathProcessTest, FindsTheArchiveInTheCurrentFolderOrInAppPath) {
  ASSERT_FALSE(fs::exists(fs::path(ORBIQUA_TEST_TOOLS_DIR) / "StartupResources.dat"));
  std::ofstream(dir_ / "cwd" / "StartupResources.dat") << "zip";
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Read(dir_ / "result"), "[" + fs::canonical(dir_ / "cwd").string() + "]");

  fs::remove(dir_ / "cwd" / "StartupResources.dat");
  fs::create_directories(dir_ / "app");
  std::ofstream(dir_ / "app" / "StartupResources.dat") << "zip";
  ASSERT_TRUE(platform::Store().WriteValue(platform::RootKey::kLocalMachine,
                                           "Software\\Tolvane\\Orbiqua 3D Screensaver", "AppPath",
                                           platform::StoreValue::String((dir_ / "app").string() + "/")));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Read(dir_ / "result"), "[" + (dir_ / "app").string() + "]");
}

TEST_F(ResourcePathProcessTest, AMissingArchiveRestartsTheProgramToSayItAndEndsWithCode1) {
  EXPECT_EQ(Run(), 1);
  EXPECT_FALSE(fs::exists(dir_ / "result"));
  // The restarted program runs on its own; give it time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Read(dir_ / "marker") != "shown" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Read(dir_ / "marker"), "shown");
}

}  // namespace
