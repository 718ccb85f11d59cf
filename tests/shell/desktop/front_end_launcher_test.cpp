// Starting the front end and a new renderer: which file is the front end, the argument
// vectors, the waits, the fallback page and the log lines; and the application's own
// entry points for the tray commands. A stand-in program records what it was started with.
#include "platform/folders.h"
#include "platform/messages.h"
#include "shell/desktop/front_end_launcher.h"
#include "services/log/program_log.h"
#include "tests/shell/input_test_application.h"
#include "tests/support/scratch_environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

namespace {

const char kTitle[] = "Orbiqua 3D Screensaver";
const std::string kTool = std::string(ORBIQUA_TEST_TOOLS_DIR) + "/fake_front_end";

// A closing newline adds no empty element, so "a\n" gives one line and an empty text gives none.
// That lets a recorded argument vector be compared directly with a list of the arguments.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Polls every 20 ms and tests the condition before the deadline, so a condition that already holds
// returns at once. It reports a timeout only by returning false, so the caller has to check the
// result.
bool WaitFor(const std::function<bool()>& done, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(FrontEndPathTest, TheUnderscoreFormOnlyOnNtfsAndOnlyWhenItExists) {
  EXPECT_EQ(FrontEndFileName(kTitle), "Orbiqua 3D Screensaver.scr");
  EXPECT_EQ(FrontEndUnderscoreFileName(kTitle), "Orbiqua_3D_Screensaver.scr");
  const std::string blanks = "/opt/o/bin/Orbiqua 3D Screensaver.scr";
  const std::string underscores = "/opt/o/bin/Orbiqua_3D_Screensaver.scr";
  // Each set plays the part of the disk: the predicate passed to ChooseFrontEndPath looks paths up
  // in it. With both files on NTFS the underscore form wins. With neither, the form with blanks
  // still comes back, so a returned path does not prove that the file exists.
  struct Case {
    bool ntfs;
    std::set<std::string> files;
    std::string expected;
  } cases[] = {
      {true, {underscores}, underscores},
      {true, {blanks, underscores}, underscores},
      {true, {blanks}, blanks},
      {true, {}, blanks},
      {false, {underscores}, blanks},  // not NTFS: the underscore form is not tried
      {false, {blanks, underscores}, blanks},
      {false, {}, blanks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ntfs " << c.ntfs << ", " << c.files.size() << " files");
    EXPECT_EQ(ChooseFrontEndPath("/opt/o/bin", kTitle, c.ntfs,
                                 [&](const std::string& path) { return c.files.count(path) > 0; }),
              c.expected);
  }
}

// Gives each test its own folders, launch places and log, and undoes the process-wide settings
// afterwards.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variables go back as they were when the fixture goes: a later test of the same
    // program would otherwise make the removed folders again.
    ASSERT_FALSE(env_.Path().empty());
    scratch_ = env_.Path();
    for (const char* sub : {"state", "config", "run", "frontend", "share"}) fs::create_directories(scratch_ / sub);
    // The XDG convention wants the runtime folder to be accessible to its owner only, so the mode
    // is set outright instead of being left to the umask.
    fs::permissions(scratch_ / "run", fs::perms::owner_all);
    env_.Set("XDG_STATE_HOME", (scratch_ / "state").string());
    env_.Set("XDG_CONFIG_HOME", (scratch_ / "config").string());
    env_.Set("XDG_RUNTIME_DIR", (scratch_ / "run").string());
    record_ = scratch_ / "argv.txt";
    env_.Set("ORBIQUA_FAKE_RECORD", record_.string());
    env_.Set("ORBIQUA_FAKE_SLEEP_MS", "0");
    places_.FrontEndFolder = (scratch_ / "frontend").string();
    places_.DocumentFolder = (scratch_ / "share").string();
    places_.DocumentOpener = kTool;
    places_.ProgramPath = kTool;
    SetLaunchPlaces(places_);
    log_ = CreateProgramLog();
    ResetMessageQueue();
  }
  void TearDown() override {
    // A stand-in still asleep is ended here.
    const std::string pid = platform::ReadWholeFile(record_.string() + ".pid");
    // The process is killed only if it told its id and left no ".ended" file, since the id of an
    // ended process may belong to another one. The check for empty text matters too: atoi would
    // turn it into 0, and kill with 0 signals the caller's whole process group.
    if (!pid.empty() && !fs::exists(record_.string() + ".ended")) ::kill(std::atoi(pid.c_str()), SIGKILL);
    // The places outlive the fixture, so the defaults are put back for the tests that follow.
    SetLaunchPlaces(TLaunchPlaces());
    // A test that called LogLines has closed the log already, so this can be the second call in a
    // row.
    DestroyProgramLog();
    ResetMessageQueue();
    unsetenv("ORBIQUA_FAKE_RECORD");
    unsetenv("ORBIQUA_FAKE_SLEEP_MS");
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the tear-down.
    fs::remove_all(scratch_, ec);
  }

  // Installs the stand-in as the front end.
  fs::path InstallFrontEnd() {
    const fs::path frontEnd = scratch_ / "frontend" / FrontEndFileName(kTitle);
    fs::create_symlink(kTool, frontEnd);
    return frontEnd;
  }
  void InstallPage() { std::ofstream(scratch_ / "share" / (std::string(kTitle) + ".html")) << "<html></html>\n"; }

  std::vector<std::string> Recorded() {
    if (!WaitFor([&] { return fs::exists(record_); })) return {"nothing started"};
    return Lines(platform::ReadWholeFile(record_));
  }
  bool Ended() const { return fs::exists(record_.string() + ".ended"); }
  // Closes the log before reading it, so a test that launches again afterwards has to call
  // CreateProgramLog first.
  std::vector<std::string> LogLines() {
    DestroyProgramLog();
    return Lines(platform::ReadWholeFile(log_));
  }
  // Whether the log holds these lines one after the other.
  static bool HasLines(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
    // Each wanted text only has to occur somewhere in its line, so other text around it does no
    // harm. The bound adds instead of subtracting because the sizes are unsigned: a log shorter
    // than the wanted list would wrap round. With 5 log lines and 2 wanted, i runs from 0 to 3.
    for (std::size_t i = 0; i + wanted.size() <= log.size(); ++i) {
      bool all = true;
      for (std::size_t j = 0; j < wanted.size() && all; ++j) all = log[i + j].find(wanted[j]) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

  test_support::ScratchEnvironment env_{"orbiqua-launch"};
  fs::path scratch_;
  fs::path record_;
  std::string log_;
  // The test's working copy of the places. After changing a field, pass it to SetLaunchPlaces
  // again before launching.
  TLaunchPlaces places_;
};

TEST_F(LaunchTest, SettingsAfterTheScreensaverStartsTheFrontEndWithoutASwitchAndWaitsForIt) {
  const fs::path frontEnd = InstallFrontEnd();
  setenv("ORBIQUA_FAKE_SLEEP_MS", "700", 1);
  const TLaunchResult result = LaunchSettingsAfterExit(kTitle);
  EXPECT_TRUE(result.Started);
  EXPECT_TRUE(result.Waited);
  EXPECT_TRUE(Ended()) << "the renderer waits until the dialog's process has ended";
  EXPECT_FALSE(result.DocumentOpened);
  EXPECT_EQ(Recorded(), std::vector<std::string>{frontEnd.string()});
  EXPECT_TRUE(HasLines(LogLines(),
                       {"Opening settings window: " + frontEnd.string() + " ... ", "succeeded"}));
}

TEST_F(LaunchTest, TheWaitForTheFrontEndEndsAfterItsLimit) {
  InstallFrontEnd();
  setenv("ORBIQUA_FAKE_SLEEP_MS", "60000", 1);
  // The limit of 300 ms runs out long before the sleep of 60000 ms. Started stays true while
  // Waited is false, so Waited means that the front end ended within the limit, not merely that a
  // wait took place.
  places_.SettingsWaitMs = 300;
  SetLaunchPlaces(places_);
  const TLaunchResult result = LaunchSettingsAfterExit(kTitle);
  EXPECT_TRUE(result.Started);
  EXPECT_FALSE(result.Waited);
  EXPECT_FALSE(Ended());
  EXPECT_EQ(GetLaunchPlaces().SettingsWaitMs, 300);
  EXPECT_EQ(TLaunchPlaces().SettingsWaitMs, 60000);
  // The stand-in, still asleep, is ended by the tear-down once it has told its process id
  // (a slow start may tell it only after the wait is over).
  EXPECT_TRUE(WaitFor([&] { return fs::exists(record_.string() + ".pid"); }));
}

TEST_F(LaunchTest, LaunchesThatFailAreLoggedAndOnlyTheSettingsAfterTheScreensaverFallBackToThePage) {
  enum Launch { kAfterExit, kTray, kRestart };
  enum Program { kMissing, kNotRunnable };
  struct Case {
    const char* name;
    Launch launch;
    Program program;
    bool page;  // the product page is installed
    // The errno of the failed start, which also appears in the log: ENOENT is 2 and EACCES is 13
    // on Linux.
    unsigned error;
    bool pageOpened;
    // Text expected in the last line of the log. When the page is missing as well, the log ends
    // with "Can't find " instead of the failure code.
    const char* lastLine;
  } cases[] = {
      {"no front end after the screensaver", kAfterExit, kMissing, true, ENOENT, true, "failed (2)"},
      {"no front end and no page", kAfterExit, kMissing, false, ENOENT, false, "Can't find "},
      {"front end not runnable after the screensaver", kAfterExit, kNotRunnable, true, EACCES, true, "failed (13)"},
      {"no front end from the tray", kTray, kMissing, true, ENOENT, false, "failed (2)"},
      {"front end not runnable from the tray", kTray, kNotRunnable, true, EACCES, false, "failed (13)"},
      {"no renderer to restart", kRestart, kMissing, true, ENOENT, false, "failed (2)"},
  };
  const std::string page = (scratch_ / "share" / (std::string(kTitle) + ".html")).string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // The cases share one scratch folder. A record left by the case before would pass for a launch
    // of this one, and a leftover program or page would change the outcome.
    for (const fs::path& p : {fs::path(record_), scratch_ / "frontend" / FrontEndFileName(kTitle), fs::path(page),
                              scratch_ / "renderer"}) {
      fs::remove(p, ec);
    }
    if (c.page) InstallPage();
    const fs::path program =
        c.launch == kRestart ? scratch_ / "renderer" : scratch_ / "frontend" / FrontEndFileName(kTitle);
    // A file written through a stream gets no execute permission, so starting it fails with
    // EACCES. For kMissing nothing is created, which gives ENOENT.
    if (c.program == kNotRunnable) std::ofstream(program) << "not a program\n";
    places_.ProgramPath = (scratch_ / "renderer").string();
    SetLaunchPlaces(places_);
    log_ = CreateProgramLog();

    const TLaunchResult result = c.launch == kAfterExit ? LaunchSettingsAfterExit(kTitle)
                                 : c.launch == kTray    ? LaunchSettingsWindow(kTitle)
                                                        : LaunchRestart();
    EXPECT_FALSE(result.Started);
    EXPECT_FALSE(result.Waited);
    EXPECT_EQ(result.Error, c.error);
    EXPECT_EQ(result.DocumentOpened, c.pageOpened);
    if (c.pageOpened) {
      EXPECT_EQ(Recorded(), (std::vector<std::string>{kTool, page})) << "the page goes to the document opener";
    } else {
      EXPECT_FALSE(fs::exists(record_));
    }
    const std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    // The log wording differs by launch: the path stands bare when no switch is passed, and in
    // quotes when "/c" or "/w" follows it.
    const std::string first = c.launch == kRestart ? "Restarting \"" + program.string() + "\" /w ... "
                              : c.launch == kTray  ? "Opening settings window: \"" + program.string() + "\" /c ... "
                                                   : "Opening settings window: " + program.string() + " ... ";
    EXPECT_TRUE(HasLines(log, {first, "failed ("})) << log.back();
    EXPECT_NE(log.back().find(c.lastLine), std::string::npos) << log.back();
  }
}

TEST_F(LaunchTest, ArgumentsAreNeverReadByAShell) {
  // A folder name that a shell would take apart.
  const fs::path odd = scratch_ / "a'b\"; touch x; $(y)";
  fs::create_directories(odd);
  places_.FrontEndFolder = odd.string();
  SetLaunchPlaces(places_);
  const fs::path frontEnd = odd / FrontEndFileName(kTitle);
  fs::create_symlink(kTool, frontEnd);
  const TLaunchResult result = LaunchSettingsWindow(kTitle);
  EXPECT_TRUE(result.Started);
  // The path has to arrive as one unchanged argument, with its quotes, blanks and semicolon, and
  // "/c" as a separate one.
  EXPECT_EQ(Recorded(), (std::vector<std::string>{frontEnd.string(), "/c"}));
  EXPECT_FALSE(fs::exists(scratch_ / "x"));
}

TEST_F(LaunchTest, TraySettingsCommandStartsTheFrontEndWithSlashCAndTheWallpaperRunsOn) {
  const fs::path frontEnd = InstallFrontEnd();
  setenv("ORBIQUA_FAKE_SLEEP_MS", "60000", 1);
  InputTestApplication app("/w");
  app.OpenSettings();  // returns while the front end still runs
  EXPECT_EQ(Recorded(), (std::vector<std::string>{frontEnd.string(), "/c"}));
  EXPECT_FALSE(Ended());
  EXPECT_TRUE(app.IsActive());
  Message m;
  EXPECT_FALSE(PeekMessage(m, true)) << "nothing closes the wallpaper";
  EXPECT_TRUE(HasLines(LogLines(),
                       {"Opening settings window: \"" + frontEnd.string() + "\" /c ... ", "succeeded"}));
}

TEST_F(LaunchTest, RestartStartsTheRendererWithSlashWAndClosesThisOne) {
  for (const bool startable : {true, false}) {
    SCOPED_TRACE(startable ? "restart started" : "restart failed: this renderer closes all the same");
    std::error_code ec;
    // Without this, the record of the first round would still be there in the second, where
    // nothing can be started.
    fs::remove(record_, ec);
    const std::string program = startable ? kTool : (scratch_ / "missing renderer").string();
    places_.ProgramPath = program;
    SetLaunchPlaces(places_);
    log_ = CreateProgramLog();
    InputTestApplication app("/w");
    app.Restart();
    if (startable) {
      EXPECT_EQ(Recorded(), (std::vector<std::string>{kTool, "/w"}));
    }
    EXPECT_FALSE(app.IsActive());
    // This renderer closes whatever became of the new one.
    Message m;
    // PeekMessage with true takes each message off the queue, which is what ends the loop.
    // Counting the closes, instead of looking for one, also catches a close that was posted twice.
    int closes = 0;
    while (PeekMessage(m, true)) closes += m.code == WM_CLOSE ? 1 : 0;
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(HasLines(LogLines(), {"Restarting \"" + program + "\" /w ... ",
                                      startable ? "succeeded" : "failed (2)"}));
  }
}

TEST_F(LaunchTest, TheInstalledPlacesAreTheRunningProgramsOwn) {
  SetLaunchPlaces(TLaunchPlaces());
  // This test program's folder holds no front end: the path names the form with blanks there.
  char self[4096] = {};
  // readlink writes no terminator. Reading one byte less than the zeroed buffer holds keeps a zero
  // at the end, and the check below covers both failure (-1) and an empty result.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(FindFrontEndPath(kTitle), (fs::path(self).parent_path() / FrontEndFileName(kTitle)).string());
}

}  // namespace
