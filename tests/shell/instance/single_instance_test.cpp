#include "shell/instance/single_instance.h"

#include "platform/named_objects.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Waits are generous: the tests must hold on a loaded two-core machine.
constexpr auto kLongWait = std::chrono::seconds(60);

const std::string kTool = std::string(ORBIQUA_TEST_TOOLS_DIR) + "/single_instance_tool";

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_support::TemporaryPath("orbiqua-instance-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) oldRuntime_ = old;
    hadRuntime_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  }

  void TearDown() override {
    for (auto& p : processes_) {
      if (p.Valid() && !p.Wait(0)) {
        p.Terminate();
        p.Wait(-1);
      }
    }
    if (hadRuntime_) setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir_);
  }

  std::string StatusFile(const std::string& name) const { return (dir_ / (name + ".status")).string(); }

  // Starts the stand-in renderer; returns its index in processes_.
  size_t Start(const std::string& name, bool wallpaper, bool deaf = false) {
    std::vector<std::string> args = {kTool, "--status", StatusFile(name)};
    if (wallpaper) args.push_back("--wallpaper");
    if (deaf) args.push_back("--deaf");
    std::string error;
    processes_.push_back(platform::Process::Start(kTool, args, dir_.string(), &error));
    EXPECT_TRUE(processes_.back().Valid()) << error;
    return processes_.size() - 1;
  }

  static std::string ReadStatus(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool WaitForStatus(const std::string& name, const std::string& word) const {
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ReadStatus(StatusFile(name)) == word) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Waits for a tool to end; its exit code, or -1000 when it did not end in time.
  int WaitForExit(size_t index) {
    int code = -1;
    if (!processes_[index].Wait(static_cast<int>(std::chrono::milliseconds(kLongWait).count()), &code)) return -1000;
    return code;
  }

  static void RequestQuit(const char* eventName) {
    platform::NamedEvent quit = platform::NamedEvent::Open(eventName);
    ASSERT_TRUE(quit.Valid()) << eventName;
    quit.Set();
  }

  fs::path dir_;
  std::string oldRuntime_;
  bool hadRuntime_ = false;
  std::vector<platform::Process> processes_;
};

TEST_F(SingleInstanceTest, ASecondScreensaverMakesTheFirstQuitAndTakesOver) {
  const size_t first = Start("first", false);
  ASSERT_TRUE(WaitForStatus("first", "active"));
  const size_t second = Start("second", false);
  ASSERT_TRUE(WaitForStatus("second", "active"));
  // The first one left through its quit event, not by being ended.
  EXPECT_EQ(WaitForExit(first), 0);
  EXPECT_EQ(ReadStatus(StatusFile("first")), "quit");
  EXPECT_EQ(platform::NamedMutex::HolderPid(kScreensaverMutexName), processes_[second].Id());

  RequestQuit(kScreensaverEventName);
  EXPECT_EQ(WaitForExit(second), 0);
  EXPECT_FALSE(platform::NamedMutex::Exists(kScreensaverMutexName));
}

TEST_F(SingleInstanceTest, AScreensaverPausesTheWallpaperUntilItHasEnded) {
  const size_t wallpaper = Start("wallpaper", true);
  ASSERT_TRUE(WaitForStatus("wallpaper", "active"));
  const size_t screensaver = Start("screensaver", false);
  ASSERT_TRUE(WaitForStatus("screensaver", "active"));
  ASSERT_TRUE(WaitForStatus("wallpaper", "paused"));
  // Both run side by side: the modes do not share their mutexes.
  EXPECT_FALSE(processes_[wallpaper].Wait(0));
  EXPECT_FALSE(processes_[screensaver].Wait(0));

  RequestQuit(kScreensaverEventName);
  EXPECT_EQ(WaitForExit(screensaver), 0);
  EXPECT_TRUE(WaitForStatus("wallpaper", "active"));

  RequestQuit(kWallpaperEventName);
  EXPECT_EQ(WaitForExit(wallpaper), 0);
}

TEST_F(SingleInstanceTest, AKilledHolderDoesNotBlockTheNextStart) {
  for (const bool wallpaper : {false, true}) {
    SCOPED_TRACE(wallpaper ? "wallpaper" : "screensaver");
    const std::string tag = wallpaper ? "w" : "s";
    const size_t killed = Start("killed-" + tag, wallpaper);
    ASSERT_TRUE(WaitForStatus("killed-" + tag, "active"));
    ASSERT_TRUE(processes_[killed].Terminate());
    WaitForExit(killed);
    const size_t next = Start("next-" + tag, wallpaper);
    ASSERT_TRUE(WaitForStatus("next-" + tag, "active"));
    EXPECT_EQ(platform::NamedMutex::HolderPid(wallpaper ? kWallpaperMutexName : kScreensaverMutexName),
              processes_[next].Id());
    RequestQuit(wallpaper ? kWallpaperEventName : kScreensaverEventName);
    EXPECT_EQ(WaitForExit(next), 0);
  }
}

// A renderer that does not answer its quit request is ended; only that one: the wallpaper,
// which runs from the same program file, goes on.
TEST_F(SingleInstanceTest, AHungScreensaverIsEndedAndTheWallpaperRunsOn) {
  const size_t wallpaper = Start("wallpaper", true);
  ASSERT_TRUE(WaitForStatus("wallpaper", "active"));
  const size_t hung = Start("hung", false, /*deaf=*/true);
  ASSERT_TRUE(WaitForStatus("hung", "active"));
  const size_t next = Start("next", false);
  ASSERT_TRUE(WaitForStatus("next", "active"));
  EXPECT_EQ(WaitForExit(hung), 128 + 9);
  EXPECT_EQ(platform::NamedMutex::HolderPid(kScreensaverMutexName), processes_[next].Id());
  EXPECT_FALSE(processes_[wallpaper].Wait(0));
  EXPECT_EQ(platform::NamedMutex::HolderPid(kWallpaperMutexName), processes_[wallpaper].Id());

  RequestQuit(kScreensaverEventName);
  EXPECT_EQ(WaitForExit(next), 0);
  RequestQuit(kWallpaperEventName);
  EXPECT_EQ(WaitForExit(wallpaper), 0);
}

TEST_F(SingleInstanceTest, TwentyConcurrentStartsLeaveExactlyOneRunning) {
  constexpr size_t kStarts = 20;
  for (size_t i = 0; i < kStarts; ++i) Start("s" + std::to_string(i), false);

  // Every start but one ends (quit, ended or gave up); one keeps running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  std::vector<size_t> running;
  for (;;) {
    running.clear();
    for (size_t i = 0; i < kStarts; ++i) {
      if (!processes_[i].Wait(0)) running.push_back(i);
    }
    if (running.size() <= 1 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(running.size(), 1u);
  const size_t survivor = running.front();
  ASSERT_TRUE(WaitForStatus("s" + std::to_string(survivor), "active"));
  // It stays: nothing asks it to quit any more.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(processes_[survivor].Wait(0));
  EXPECT_EQ(platform::NamedMutex::HolderPid(kScreensaverMutexName), processes_[survivor].Id());

  RequestQuit(kScreensaverEventName);
  EXPECT_EQ(WaitForExit(survivor), 0);
}

// The wallpaper's idle check, driven by hand with its own clock.
TEST_F(SingleInstanceTest, WallpaperPauseFollowsTheScreensaverAndLooksOnceASecond) {
  CSingleInstance wallpaper(true);
  ASSERT_EQ(wallpaper.Acquire(), S_OK);
  bool active = true;
  std::uint32_t now = 0xFFFFFF00u;  // the clock wraps around during the test
  EXPECT_FALSE(wallpaper.CheckQuitEvents(active, now));  // the first pass only starts the clock

  {
    // A screensaver starts: it sets the pause event as it takes its own mutex.
    CSingleInstance screensaver(false);
    ASSERT_EQ(screensaver.Acquire(), S_OK);
    EXPECT_FALSE(wallpaper.CheckQuitEvents(active, now + 1000));
    EXPECT_TRUE(active) << "looked again within a second";
    EXPECT_FALSE(wallpaper.CheckQuitEvents(active, now + 1001));
    EXPECT_FALSE(active);
    EXPECT_TRUE(wallpaper.PausedByScreensaver());
    now += 1001;
    EXPECT_FALSE(wallpaper.CheckQuitEvents(active, now + 1500));
    EXPECT_FALSE(active) << "the screensaver still runs";
    now += 1500;
  }
  EXPECT_FALSE(wallpaper.CheckQuitEvents(active, now + 500));
  EXPECT_FALSE(active);
  EXPECT_FALSE(wallpaper.CheckQuitEvents(active, now + 1001));
  EXPECT_TRUE(active);
  EXPECT_FALSE(wallpaper.PausedByScreensaver());
  now += 1001;

  // Stopped by hand (the tray): a screensaver's request is consumed and changes nothing,
  // so the end of that screensaver does not start the wallpaper again.
  active = false;
  {
    CSingleInstance screensaver(false);
    ASSERT_EQ(screensaver.Acquire(), S_OK);
    EXPECT_FALSE(wallpaper.CheckQuitEvents(active, now + 1001));
    now += 1001;
    EXPECT_FALSE(active);
    EXPECT_FALSE(wallpaper.PausedByScreensaver());
  }
  EXPECT_FALSE(wallpaper.CheckQuitEvents(active, now + 1001));
  now += 1001;
  EXPECT_FALSE(active);

  // A quit request closes in any state, at once.
  RequestQuit(kWallpaperEventName);
  active = true;
  EXPECT_TRUE(wallpaper.CheckQuitEvents(active, now + 1));
  EXPECT_FALSE(active);
}

TEST_F(SingleInstanceTest, AScreensaverWithoutARunningWallpaperStartsAlone) {
  CSingleInstance screensaver(false);
  ASSERT_EQ(screensaver.Acquire(), S_OK);
  EXPECT_TRUE(screensaver.Owned());
  EXPECT_FALSE(platform::NamedEvent::Exists(kWallpaperPauseEventName));
  bool active = true;
  EXPECT_FALSE(screensaver.CheckQuitEvents(active, 0));
  EXPECT_FALSE(screensaver.CheckQuitEvents(active, 5000));
  EXPECT_TRUE(active);
  screensaver.Release();
  EXPECT_FALSE(platform::NamedMutex::Exists(kScreensaverMutexName));
}

}  // namespace
