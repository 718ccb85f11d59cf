#include "shell/settings/settings_reader.h"

#include "platform/store.h"
#include "services/log/program_log.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kKey[] = "Software\\Tolvane\\Orbiqua 3D Screensaver";
constexpr std::uint64_t kMB = 1024 * 1024;

using Options = std::map<std::string, std::string>;

// A scratch settings store and log for each test.
class SettingsReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_support::TemporaryPath("orbiqua-settings-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    setenv("ORBIQUA_STORE_DIR", (dir_ / "store").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    logPath_ = CreateProgramLog();
  }
  void TearDown() override {
    DestroyProgramLog();
    unsetenv("ORBIQUA_STORE_DIR");
    fs::remove_all(dir_);
  }

  void Put(const std::string& name, const platform::StoreValue& value, const std::string& sub = "") {
    platform::Store store;
    ASSERT_TRUE(store.WriteValue(platform::RootKey::kLocalMachine, sub.empty() ? kKey : std::string(kKey) + "\\" + sub,
                                 name, value));
  }
  void Put(const std::string& name, const std::string& text) { Put(name, platform::StoreValue::String(text)); }

  std::string Log() {
    DestroyProgramLog();
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    logPath_ = CreateProgramLog();
    return text.str();
  }

  fs::path dir_;
  std::string logPath_;
};

TEST_F(SettingsReaderTest, AnEmptyStoreGivesTheDefaults) {
  Node tree;
  CSettingsReader settings(tree);
  EXPECT_EQ(settings.StoreKey(), kKey);
  EXPECT_EQ(settings.LoadSettings(0, 0), S_OK);
  EXPECT_EQ(settings.GetInt("CurMonitor"), 0);
  EXPECT_EQ(settings.GetInt("EnableMultiMonitorMode"), 1);
  EXPECT_EQ(settings.GetInt("ShowBlackScreens"), 1);
  EXPECT_EQ(settings.GetInt("DisableOnMouseActivate"), 1);
  EXPECT_FALSE(settings.IsMusicInWallpaper());
  Options options;
  settings.BuildOptions(options);
  const Options expected = {{"values.txt", "values.txt"}, {"EnableSounds", "true"}, {"SoundsVolume", "100"},
                            {"ShowRirodoz", "true"},      {"SwitchView", "true"},   {"ShrinkTextures", "true"},
                            {"Language", "en"}};
  EXPECT_EQ(options, expected);
  const std::string log = Log();
  EXPECT_NE(log.find("Reading m_Settings"), std::string::npos);
  EXPECT_NE(log.find("Warning: Can't load m_Settings!"), std::string::npos);
}

// One stored value and what the renderer makes of it.
struct StoredSettingCase {
  const char* what;
  std::string name;
  platform::StoreValue value;
  std::string setting;  // the int read, or "option:<key>" for an option
  std::string expected;
};

std::vector<StoredSettingCase> StoredSettingCases() {
  using V = platform::StoreValue;
  return {
      {"plain int", "CurMonitor", V::String("2: 2"), "CurMonitor", "2"},
      {"hexadecimal", "CurMonitor", V::String("2: 0x10"), "CurMonitor", "16"},
      {"octal", "CurMonitor", V::String("2: 010"), "CurMonitor", "8"},
      {"negative", "MusicVolumePercentage", V::String("2: -3"), "option:SoundsVolume", "-3"},
      {"switch off", "ShowRirodoz", V::String("2: 0"), "option:ShowRirodoz", "false"},
      {"music off", "DisableMusic", V::String("2: 1"), "option:EnableSounds", "false"},
      {"view switching off", "SwitchView", V::String("2: 0"), "option:SwitchView", "false"},
      {"mouse closes", "DisableOnMouseActivate", V::String("2: 0"), "DisableOnMouseActivate", "0"},
      {"stored without its zero", "ShowBlackScreens", V{platform::ValueType::kString, "2: 0"}, "ShowBlackScreens",
       "0"},
      {"text after a tab ignored", "CurMonitor", V::String("2: 3\t9"), "CurMonitor", "3"},
      {"the value's type plays no part", "CurMonitor", V::Binary("2: 4"), "CurMonitor", "4"},
      // Missing, wrong type, garbage and huge numbers leave the default in force.
      {"number value", "ShowRirodoz", V::Dword(0), "option:ShowRirodoz", "true"},
      {"empty value", "ShowRirodoz", V{platform::ValueType::kString, ""}, "option:ShowRirodoz", "true"},
      {"unknown type tag", "ShowRirodoz", V::String("5: 0"), "option:ShowRirodoz", "true"},
      {"no blank after the colon", "ShowRirodoz", V::String("2:0"), "option:ShowRirodoz", "true"},
      {"no tag", "ShowRirodoz", V::String("0"), "option:ShowRirodoz", "true"},
      {"garbage number", "MusicVolumePercentage", V::String("2: loud"), "option:SoundsVolume", "100"},
      {"huge number", "MusicVolumePercentage", V::String("2: 99999999999999999999"), "option:SoundsVolume", "100"},
      {"just too big", "MusicVolumePercentage", V::String("2: 2147483648"), "option:SoundsVolume", "100"},
      {"binary garbage", "MusicVolumePercentage", V::Binary(std::string("\xff\xfe\x00\x01", 4)),
       "option:SoundsVolume", "100"},
      {"too long", "MusicVolumePercentage", V::String("2: 5" + std::string(5000, ' ')), "option:SoundsVolume",
       "100"},
      {"name in another letter case", "showrirodoz", V::String("2: 0"), "option:ShowRirodoz", "true"},
      // A value of another tag replaces the default; an int read of it gives 0.
      {"float tag", "ShowRirodoz", V::String("1: 1.000000"), "option:ShowRirodoz", "false"},
      {"text tag", "MusicVolumePercentage", V::String("3: 50"), "option:SoundsVolume", "0"},
      {"wallpaper music on", "MusicInWallpaper", V::String("2: 1"), "MusicInWallpaper", "1"},
      {"graphics quality alone", "GraphicsQuality", V::String("2: 2"), "option:ShrinkTextures", "true"},
  };
}

TEST_F(SettingsReaderTest, StoredValuesReadIntoTheSettingsOrLeaveTheDefaults) {
  for (const StoredSettingCase& c : StoredSettingCases()) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "store");
    Put(c.name, c.value);
    Node tree;
  CSettingsReader settings(tree);
    settings.LoadSettings(1024 * kMB, 768);
    std::string got;
    if (c.setting.compare(0, 7, "option:") == 0) {
      Options options;
      settings.BuildOptions(options);
      got = options[c.setting.substr(7)];
    } else {
      got = std::to_string(settings.GetInt(c.setting));
    }
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_NE(Log().find("does not read as its type"), std::string::npos);
}

TEST_F(SettingsReaderTest, SubKeysBecomeSubTreesAndNothingIsRemovedOnReload) {
  Put("Width", platform::StoreValue::String("2: 800"), "Monitor1");
  Put("GraphicsQuality", "2: 3");
  Put("A/B", "3: nested");
  Put("GraphicsQuality/X", "2: 1");  // leads through a value: skipped
  Node tree;
  CSettingsReader settings(tree);
  settings.LoadSettings(0, 0);
  {
    std::lock_guard<std::mutex> lock(settings.Lock());
    EXPECT_TRUE(settings.Tree().HasValue("Monitor1", Node::kSubtree));
    EXPECT_EQ(settings.Tree().GetValue("Monitor1/Width").Int, 800);
    EXPECT_EQ(settings.Tree().GetValue("A/B").Text, "nested");
  }
  EXPECT_EQ(settings.GetInt("GraphicsQuality"), 3);

  // The front end removed the value: the tree keeps what it read, the defaults come back.
  platform::Store store;
  ASSERT_TRUE(store.DeleteValue(platform::RootKey::kLocalMachine, kKey, "GraphicsQuality"));
  Put("ShowRirodoz", "2: 0");
  settings.LoadSettings(0, 0);
  EXPECT_EQ(settings.GetInt("GraphicsQuality"), 3);
  fs::remove_all(dir_ / "store");
  settings.LoadSettings(0, 0);
  EXPECT_EQ(settings.GetInt("ShowRirodoz"), 1);
  settings.OnDeviceCreated();
  const std::string log = Log();
  EXPECT_NE(log.find("Autodetected graphics quality: 3"), std::string::npos);
  EXPECT_NE(log.find("Setting graphics quality: 3"), std::string::npos);
}

TEST_F(SettingsReaderTest, ACorruptStoreFileLeavesTheDefaults) {
  for (const std::string& content : {std::string("{not json"), std::string(""), std::string("[1,2,3]"),
                                     std::string("{\"format\": 1, \"root\": 5}")}) {
    SCOPED_TRACE(content);
    fs::remove_all(dir_ / "store");
    fs::create_directories(dir_ / "store");
    fs::permissions(dir_ / "store", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path hive = dir_ / "store" / "machine.json";
    std::ofstream(hive) << content;
    fs::permissions(hive, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    Node tree;
  CSettingsReader settings(tree);
    EXPECT_EQ(settings.LoadSettings(0, 0), S_OK);
    EXPECT_EQ(settings.GetInt("EnableMultiMonitorMode"), 1);
    EXPECT_EQ(settings.GetLanguage(), "en");
    // Nothing the user saved is overwritten by a toggle.
    settings.ToggleMusicInWallpaper();
    std::ifstream in(hive);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), content);
  }
  EXPECT_NE(Log().find("Warning: Can't load m_Settings!"), std::string::npos);
}

TEST_F(SettingsReaderTest, HighQualityTexturesNeedMoreThan2GBAndMoreThan1000Lines) {
  struct {
    std::uint64_t memory;
    int height;
    int expected;
  } const cases[] = {
      {2048 * kMB, 1040, 0}, {2048 * kMB + kMB - 1, 1040, 0}, {2049 * kMB, 1001, 1},
      {3072 * kMB, 1040, 1}, {3072 * kMB, 1000, 0},           {0, 2160, 0},
      {std::uint64_t{1} << 40, 1440, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultHighQualityTextures(c.memory, c.height), c.expected) << c.memory << " " << c.height;
  }
  // The default decides "ShrinkTextures" together with a stored quality above 1.
  Put("GraphicsQuality", "2: 2");
  Node tree;
  CSettingsReader settings(tree);
  Options options;
  settings.LoadSettings(3072 * kMB, 1040);
  settings.BuildOptions(options);
  EXPECT_EQ(options["ShrinkTextures"], "false");
  settings.LoadSettings(2048 * kMB, 1040);
  settings.BuildOptions(options);
  EXPECT_EQ(options["ShrinkTextures"], "true");
  Put("HighQualityTextures", "2: 1");
  settings.LoadSettings(0, 0);
  settings.BuildOptions(options);
  EXPECT_EQ(options["ShrinkTextures"], "false");
}

TEST_F(SettingsReaderTest, LanguageIsTakenOnlyFromTheExactStoredText) {
  struct {
    platform::StoreValue value;
    const char* expected;
  } const cases[] = {
      {platform::StoreValue::String("3: de"), "de"},  {platform::StoreValue::String("3: fr"), "fr"},
      {platform::StoreValue::String("3: ru"), "ru"},  {platform::StoreValue::String("3: en"), "en"},
      {platform::StoreValue::String("3: DE"), "en"},  {platform::StoreValue::String("de"), "en"},
      {platform::StoreValue::String("3: de "), "en"}, {platform::StoreValue::String("3: es"), "en"},
      {platform::StoreValue::Binary("3: de"), "en"},  {platform::StoreValue::Dword(1), "en"},
  };
  Node tree;
  CSettingsReader settings(tree);
  EXPECT_EQ(settings.GetLanguage(), "en");
  for (const auto& c : cases) {
    Put("Language", c.value);
    EXPECT_EQ(settings.GetLanguage(), c.expected) << c.value.data;
  }
}

TEST_F(SettingsReaderTest, TogglingTheWallpaperMusicWritesItToTheStore) {
  Node tree;
  CSettingsReader settings(tree);
  settings.LoadSettings(0, 0);
  platform::Store store;
  platform::StoreValue stored;
  settings.ToggleMusicInWallpaper();
  EXPECT_TRUE(settings.IsMusicInWallpaper());
  ASSERT_TRUE(store.ReadValue(platform::RootKey::kLocalMachine, kKey, "MusicInWallpaper", &stored));
  EXPECT_EQ(stored, platform::StoreValue::String("2: 1"));
  settings.ToggleMusicInWallpaper();
  EXPECT_FALSE(settings.IsMusicInWallpaper());
  ASSERT_TRUE(store.ReadValue(platform::RootKey::kLocalMachine, kKey, "MusicInWallpaper", &stored));
  EXPECT_EQ(stored, platform::StoreValue::String("2: 0"));

  // A reload reads the written value back; any positive number counts as on.
  Put("MusicInWallpaper", "2: 5");
  settings.LoadSettings(0, 0);
  EXPECT_TRUE(settings.IsMusicInWallpaper());
  settings.ToggleMusicInWallpaper();
  EXPECT_FALSE(settings.IsMusicInWallpaper());
}

}  // namespace
