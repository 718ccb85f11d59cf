// The settings store binds both programs: what the front end's settings tree writes, the
// renderer's settings reader reads with every value equal, and the value the renderer
// writes itself comes back through the front end unchanged. The programs link none of
// each other's code; this test links both sides.
#include "frontend/settings/settings_node.h"
#include "platform/store.h"
#include "services/log/program_log.h"
#include "shell/settings/settings_node.h"
#include "shell/settings/settings_reader.h"
#include "support/scratch_environment.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

const char kKey[] = "Software\\Tolvane\\Orbiqua 3D Screensaver";
constexpr std::uint64_t kMB = 1024 * 1024;

class SettingsStoreRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("ORBIQUA_STORE_DIR", env_.Folder("store").string());
    env_.Set("XDG_STATE_HOME", env_.Folder("state").string());
    CreateProgramLog();
  }
  void TearDown() override { DestroyProgramLog(); }
  test_support::ScratchEnvironment env_{"orbiqua-round-trip"};
};

// Compares the renderer's tree with the front end's, level by level.
void ExpectSameTree(const frontend::Node& written, ::Node& read, const std::string& path) {
  for (const auto& [name, value] : written.Entries()) {
    const std::string where = path + "/" + name;
    switch (value.GetType()) {
      case frontend::Node::kSubtree:
        ASSERT_TRUE(read.HasValue(name, ::Node::kSubtree)) << where;
        ExpectSameTree(*value.GetSubtree(), *read.GetValue(name).Child, where);
        break;
      case frontend::Node::kInt:
        ASSERT_TRUE(read.HasValue(name, ::Node::kInt)) << where;
        EXPECT_EQ(read.GetValue(name).Int, value.GetInt()) << where;
        break;
      case frontend::Node::kFloat:
        ASSERT_TRUE(read.HasValue(name, ::Node::kFloat)) << where;
        EXPECT_EQ(read.GetValue(name).Float, value.GetFloat()) << where;
        break;
      case frontend::Node::kString:
        if (value.GetString().empty()) {
          EXPECT_FALSE(read.HasValue(name, ::Node::kString)) << where;
        } else {
          ASSERT_TRUE(read.HasValue(name, ::Node::kString)) << where;
          EXPECT_EQ(read.GetValue(name).Text, value.GetString()) << where;
        }
        break;
      default:
        EXPECT_FALSE(read.HasValue(name, ::Node::kInt) || read.HasValue(name, ::Node::kFloat) ||
                     read.HasValue(name, ::Node::kString))
            << where;
    }
  }
}

TEST_F(SettingsStoreRoundTripTest, TheRendererReadsWhatTheFrontEndWrote) {
  frontend::Node tree;
  const struct {
    const char* name;
    int value;
  } ints[] = {{"MusicVolumePercentage", 35}, {"DisableMusic", 1},  {"SwitchView", 0},
              {"ShowRirodoz", 0},            {"CurMonitor", 2},    {"GraphicsQuality", 4},
              {"Min", INT_MIN},              {"Max", INT_MAX},     {"Negative", -70}};
  for (const auto& i : ints) tree.GetValue(i.name) = frontend::Node::Value::FromInt(i.value);
  for (const float f : {0.5f, -3.25f, 1.0e6f, 0.0f, 0.1234567f, 123.456f}) {
    tree.GetValue("Float" + std::to_string(f)) = frontend::Node::Value::FromFloat(f);
  }
  tree.GetValue("Language") = frontend::Node::Value::FromString("de");
  tree.GetValue("Unicode") = frontend::Node::Value::FromString("Grüße, Привет, 3D  ");
  tree.GetValue("EmptyText") = frontend::Node::Value::FromString("");
  tree.GetValue("LookedUpOnly").GetInt();
  tree.GetValue("Monitors/1/ModeWidth") = frontend::Node::Value::FromInt(1920);
  tree.GetValue("Monitors/1/Gamma") = frontend::Node::Value::FromFloat(0.75f);
  ASSERT_TRUE(tree.SaveToRegistry(platform::RootKey::kLocalMachine, kKey));

  // The front end's floats are written with six decimals: compare with what it reads back.
  frontend::Node reread;
  ASSERT_TRUE(reread.LoadFromRegistry(platform::RootKey::kLocalMachine, kKey));
  ::Node read;
  ASSERT_TRUE(read.LoadFromRegistry(platform::Store(), platform::RootKey::kLocalMachine, kKey));
  ExpectSameTree(reread, read, "");
  for (const auto& i : ints) EXPECT_EQ(reread.GetValue(i.name).GetInt(), i.value) << i.name;
  EXPECT_NEAR(reread.GetValue("Float" + std::to_string(0.1234567f)).GetFloat(), 0.1234567f, 1e-6f);
  EXPECT_EQ(reread.GetValue("Float" + std::to_string(123.456f)).GetFloat(), 123.456f);
  EXPECT_EQ(reread.GetValue("Unicode").GetString(), "Grüße, Привет, 3D  ");

  // The renderer's own settings load sees the same values over its defaults.
  ::Node settings;
  CSettingsReader reader(settings);
  ASSERT_EQ(reader.LoadSettings(4096 * kMB, 1080), S_OK);
  for (const auto& i : ints) EXPECT_EQ(reader.GetInt(i.name), i.value) << i.name;
  EXPECT_EQ(reader.GetLanguage(), "de");
}

TEST_F(SettingsStoreRoundTripTest, TheRenderersOwnValueComesBackUnchanged) {
  ::Node settings;
  CSettingsReader reader(settings);
  ASSERT_EQ(reader.LoadSettings(4096 * kMB, 1080), S_OK);
  frontend::Node tree;
  tree.GetValue("MusicInWallpaper") = frontend::Node::Value::FromInt(0);
  tree.LoadFromRegistry(platform::RootKey::kLocalMachine, kKey);
  // The tray flips the value while the settings dialog is open.
  reader.ToggleMusicInWallpaper();
  ASSERT_TRUE(reader.IsMusicInWallpaper());
  tree.GetValue("SwitchView") = frontend::Node::Value::FromInt(0);
  ASSERT_TRUE(tree.SaveToRegistry(platform::RootKey::kLocalMachine, kKey));
  ASSERT_EQ(reader.LoadSettings(4096 * kMB, 1080), S_OK);
  EXPECT_TRUE(reader.IsMusicInWallpaper());
  EXPECT_EQ(reader.GetInt("SwitchView"), 0);
  EXPECT_EQ(tree.GetValue("MusicInWallpaper").GetInt(), 1);
}

}  // namespace
