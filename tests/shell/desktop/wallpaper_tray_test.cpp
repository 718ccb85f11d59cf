// The wallpaper's menu, its commands, the start-at-logon value and the balloon, through
// the application's window procedure (no display needed: the tests' window is 0, so a
// posted WM_CLOSE lands in the thread's queue).
#include "platform/autostart.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "shell/desktop/front_end_launcher.h"
#include "shell/desktop/language_table.h"
#include "services/log/program_log.h"
#include "shell/desktop/wallpaper_tray.h"
#include "tests/shell/wallpaper_test_application.h"
#include "tests/support/scratch_environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace platform;

namespace {

class WallpaperTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<test_support::ScratchEnvironment>("orbiqua-tray");
    ASSERT_FALSE(env_->Path().empty());
    scratch_ = env_->Path();
    env_->Folder("frontend");
    env_->Set("XDG_CONFIG_HOME", env_->Folder("config"));
    env_->Set("XDG_STATE_HOME", env_->Folder("state"));
    env_->Set("XDG_RUNTIME_DIR", env_->Folder("run"));
    env_->Unset("ORBIQUA_STORE_DIR");
    CLocalization::Reset();
    ResetMessageQueue();
  }
  void TearDown() override {
    SetLaunchPlaces(TLaunchPlaces());
    DestroyProgramLog();
    ResetMessageQueue();
    env_.reset();
  }

  static void Command(WallpaperTestApplication& app, unsigned id) { app.WindowProc(0, WM_COMMAND, id, 0); }

  static int QueuedCloses() {
    int closes = 0;
    Message m;
    while (PeekMessage(m, true)) closes += m.code == WM_CLOSE ? 1 : 0;
    return closes;
  }

  std::vector<std::string> StoredCommand() {
    std::vector<std::string> command = {"not read"};
    if (!ReadAutostartValue(kAutostartValueName, command)) return {"missing"};
    return command;
  }

  std::unique_ptr<test_support::ScratchEnvironment> env_;
  fs::path scratch_;
};

TEST_F(WallpaperTrayTest, MenuShowsTheStatesInItsOrder) {
  const auto same = [](const std::string& text) { return text; };
  const unsigned ids[] = {1002, 1003, 0, 1007, 0, 1009, 0, 1004, 0, 1006, 0, 1001};
  const char* const texts[] = {"Start", "Stop", "", "Restart", "", "Enable music", "", "Settings...", "",
                               "Run at Windows startup", "", "Exit"};
  for (const bool active : {true, false}) {
    TTrayMenuState state;
    state.Active = active;
    state.Autostart = !active;
    state.Music = active;
    const std::vector<MenuItem> items = BuildTrayMenu(state, same);
    ASSERT_EQ(items.size(), 12u);
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].id, ids[i]) << i;
      EXPECT_EQ(items[i].separator, ids[i] == 0) << i;
      EXPECT_EQ(items[i].text, texts[i]) << i;
    }
    EXPECT_EQ(items[0].grayed, active);   // Start
    EXPECT_EQ(items[1].grayed, !active);  // Stop
    EXPECT_EQ(items[5].checked, active);  // Enable music
    EXPECT_EQ(items[9].checked, !active); // Run at Windows startup
    EXPECT_FALSE(items[3].grayed || items[7].grayed || items[11].grayed);
  }
  // The texts go through the translation.
  const std::vector<MenuItem> items = BuildTrayMenu(TTrayMenuState(), [](const std::string& t) { return "<" + t + ">"; });
  EXPECT_EQ(items[11].text, "<Exit>");
}

TEST_F(WallpaperTrayTest, CommandsChangeTheStateOnTheMainThread) {
  WallpaperTestApplication app;
  Command(app, kTrayCommandStop);
  EXPECT_FALSE(app.IsActive());
  Command(app, kTrayCommandStop);
  EXPECT_FALSE(app.IsActive());
  Command(app, kTrayCommandStart);
  EXPECT_TRUE(app.IsActive());

  // A dismissed menu and ids of no command change nothing and are answered.
  for (const WPARAM id : {WPARAM{0}, WPARAM{1005}, WPARAM{1008}}) {
    EXPECT_EQ(app.WindowProc(0, WM_COMMAND, id, 0), 0);
    EXPECT_TRUE(app.IsActive());
    EXPECT_EQ(QueuedCloses(), 0);
  }

  // Music flips the stored setting each time.
  const bool music = IsMusicInWallpaper(app);
  Command(app, kTrayCommandMusic);
  EXPECT_EQ(IsMusicInWallpaper(app), !music);
  Command(app, kTrayCommandMusic);
  EXPECT_EQ(IsMusicInWallpaper(app), music);
  EXPECT_EQ(app.musicToggles, 2);

  Command(app, kTrayCommandExit);
  EXPECT_FALSE(app.IsActive());
  EXPECT_EQ(QueuedCloses(), 1);
}

TEST_F(WallpaperTrayTest, NotMenuCommandsAndTheScreensaverAreLeftAlone) {
  {
    WallpaperTestApplication app;
    // A command from a control (high word set) is no menu command.
    app.WindowProc(0, WM_COMMAND, (1u << 16) | kTrayCommandStop, 0);
    EXPECT_TRUE(app.IsActive());
  }
  {
    WallpaperTestApplication screensaver("");
    screensaver.WindowProc(0, WM_COMMAND, kTrayCommandStop, 0);
    EXPECT_TRUE(screensaver.IsActive());
  }
}

TEST_F(WallpaperTrayTest, SlashWSlashAWritesTheValueAtOnce) {
  EXPECT_EQ(StoredCommand(), std::vector<std::string>{"missing"});
  {
    WallpaperTestApplication screensaverWithA("/a");  // "/a" alone does nothing
  }
  EXPECT_EQ(StoredCommand(), std::vector<std::string>{"missing"});
  {
    WallpaperTestApplication app("/w /a");
    EXPECT_FALSE(app.IsAutostartOn());  // the choice and its mark are cleared again
    EXPECT_FALSE(app.AutostartChanged());
  }
  EXPECT_EQ(StoredCommand(), (std::vector<std::string>{ProgramPath(), "/w"}));
  const std::string entry = platform::ReadWholeFile(AutostartEntryPath(kAutostartValueName));
  EXPECT_NE(entry.find("Name=Orbiqua 3D Animated Wallpaper\n"), std::string::npos) << entry;

  // The value is read back as ticked.
  WallpaperTestApplication app;
  app.ReadAutostart();
  EXPECT_TRUE(app.IsAutostartOn());
}

TEST_F(WallpaperTrayTest, TheCheckMarkNeedsTheExactCommandOfThisProgram) {
  struct Case {
    std::vector<std::string> stored;
    bool ticked;
  } const cases[] = {
      {{ProgramPath(), "/w"}, true},
      {{"/elsewhere/Orbiqua 3D Screensaver.exe", "/w"}, false},  // the program moved
      {{ProgramPath(), "/W"}, false},
      {{ProgramPath()}, false},
      {{}, false},  // switched off
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteAutostartValue(kAutostartValueName, c.stored));
    WallpaperTestApplication app;
    app.ReadAutostart();
    EXPECT_EQ(app.IsAutostartOn(), c.ticked) << (c.stored.empty() ? "(empty)" : c.stored[0]);
  }
  // A program path that differs only in letter case is another file on this system.
  std::string upper = ProgramPath();
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper != ProgramPath()) {
    ASSERT_TRUE(WriteAutostartValue(kAutostartValueName, {upper, "/w"}));
    WallpaperTestApplication app;
    app.ReadAutostart();
    EXPECT_FALSE(app.IsAutostartOn());
  }
}

TEST_F(WallpaperTrayTest, TheChoiceIsWrittenWhenTheUserChangesItAndAgainAtExit) {
  // Unchanged: nothing is written.
  {
    WallpaperTestApplication app;
    app.Close();
  }
  EXPECT_EQ(StoredCommand(), std::vector<std::string>{"missing"});

  // Ticked on: the command.
  {
    WallpaperTestApplication app;
    Command(app, kTrayCommandAutostart);
    EXPECT_TRUE(app.IsAutostartOn());
    // Stored at once, before any exit.
    EXPECT_EQ(StoredCommand(), (std::vector<std::string>{ProgramPath(), "/w"}));
    ASSERT_TRUE(WriteAutostartValue(kAutostartValueName, {}));
    app.Close();
  }
  EXPECT_EQ(StoredCommand(), (std::vector<std::string>{ProgramPath(), "/w"})) << "written again at exit";

  // Ticked twice: the choice is as it was, and still written.
  ASSERT_TRUE(WriteAutostartValue(kAutostartValueName, {"/somebody/else", "/w"}));
  {
    WallpaperTestApplication app;
    app.ReadAutostart();
    EXPECT_FALSE(app.IsAutostartOn());
    Command(app, kTrayCommandAutostart);
    EXPECT_EQ(StoredCommand(), (std::vector<std::string>{ProgramPath(), "/w"}));
    Command(app, kTrayCommandAutostart);
    EXPECT_FALSE(app.IsAutostartOn());
    EXPECT_EQ(StoredCommand(), std::vector<std::string>{});
    app.Close();
  }
  EXPECT_EQ(StoredCommand(), std::vector<std::string>{});
  EXPECT_NE(platform::ReadWholeFile(AutostartEntryPath(kAutostartValueName)).find("Hidden=true"), std::string::npos);

  // Unticked: the entry stays, hidden.
  ASSERT_TRUE(WriteAutostartValue(kAutostartValueName, {ProgramPath(), "/w"}));
  {
    WallpaperTestApplication app;
    app.ReadAutostart();
    ASSERT_TRUE(app.IsAutostartOn());
    Command(app, kTrayCommandAutostart);
    EXPECT_EQ(StoredCommand(), std::vector<std::string>{});
    app.Close();
  }
  EXPECT_TRUE(fs::exists(AutostartEntryPath(kAutostartValueName)));
  EXPECT_EQ(StoredCommand(), std::vector<std::string>{});
}

TEST_F(WallpaperTrayTest, SettingsCommandStartsTheFrontEndWithSlashC) {
  // A stand-in front end that writes down its arguments.
  const fs::path record = scratch_ / "frontend-arguments.txt";
  const fs::path frontEnd = scratch_ / "frontend" / "Orbiqua 3D Screensaver.scr";
  {
    std::ofstream script(frontEnd);
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << record.string() << ".tmp\"\nmv \"" << record.string()
           << ".tmp\" \"" << record.string() << "\"\n";
  }
  fs::permissions(frontEnd, fs::perms::owner_all);
  TLaunchPlaces places;
  places.FrontEndFolder = (scratch_ / "frontend").string();
  SetLaunchPlaces(places);

  WallpaperTestApplication app;
  Command(app, kTrayCommandSettings);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(platform::ReadWholeFile(record), "/c\n");
  EXPECT_TRUE(app.IsActive());  // the wallpaper runs on
  EXPECT_EQ(QueuedCloses(), 0);
}

TEST_F(WallpaperTrayTest, BalloonGoesToTheLogWithoutANotificationService) {
  const std::string log = CreateProgramLog();
  WallpaperTestApplication app;
  app.ShowBalloon(kWallpaperStoppedText, kWallpaperStoppedSeconds);
  EXPECT_EQ(app.notifications.Shown(),
            std::vector<std::string>{"Orbiqua 3D Animated Wallpaper|Wallpaper has been stopped.|3000"});
  EXPECT_EQ(platform::ReadWholeFile(log).find("Wallpaper has been stopped."), std::string::npos);

  app.notifications.serviceRuns = false;
  app.ShowBalloon(kWallpaperStoppedText, kWallpaperStoppedSeconds);
  DestroyProgramLog();
  EXPECT_NE(platform::ReadWholeFile(log).find("Orbiqua 3D Animated Wallpaper: Wallpaper has been stopped."), std::string::npos);
}

TEST_F(WallpaperTrayTest, WithoutAWatchNothingStops) {
  WallpaperTestApplication app;
  EXPECT_FALSE(app.HasWallpaperChanged());
  EXPECT_EQ(app.WindowProc(0, WM_SETTINGCHANGE, 20, 0), 0);
  EXPECT_EQ(app.FrameMove(), S_OK);
  EXPECT_TRUE(app.IsActive());
  EXPECT_EQ(app.frames, 1);
}

}  // namespace
