#include "platform/named_objects.h"

#include "platform/process.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::NamedEvent;
using platform::NamedMutex;
using platform::Process;

namespace {

// Names as the renderer uses them: blanks and a backslash included.
const char kMutexName[] = "Tolvane Screensaver mutex";
const char kEventName[] = "Local\\Tolvane Screensaver event";

std::string Tool() { return std::string(ORBIQUA_TEST_TOOLS_DIR) + "/platform_named_object_tool"; }

bool WaitForFile(const fs::path& path, int timeout_ms = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class NamedObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = test_support::TemporaryPath("orbiqua-named-XXXXXX");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    had_runtime_ = old != nullptr;
    if (had_runtime_) old_runtime_ = old;
    ::setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  }
  void TearDown() override {
    for (auto& p : helpers_) {
      p.Terminate();
      p.Wait(30000);
    }
    if (had_runtime_) {
      ::setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    fs::remove_all(base_);
  }

  // Starts the tool with `args` and waits until it says it is ready (when it takes a ready file).
  Process StartTool(std::vector<std::string> args, const std::string& ready_name = {}) {
    args.insert(args.begin(), "platform_named_object_tool");
    const fs::path ready = base_ / ready_name;
    if (!ready_name.empty()) args.push_back(ready.string());
    std::string error;
    Process p = Process::Start(Tool(), args, "", &error);
    EXPECT_TRUE(p.Valid()) << error;
    if (!ready_name.empty()) {
      EXPECT_TRUE(WaitForFile(ready)) << "tool not ready: " << ready_name;
    }
    return p;
  }

  fs::path base_;
  bool had_runtime_ = false;
  std::string old_runtime_;
  std::vector<Process> helpers_;
};

TEST_F(NamedObjectsTest, AMutexIsOwnedByOneHandleAtATime) {
  bool existed = true;
  NamedMutex first = NamedMutex::Create(kMutexName, &existed);
  ASSERT_TRUE(first.Valid());
  EXPECT_FALSE(existed);
  EXPECT_TRUE(first.Owned());
  EXPECT_TRUE(NamedMutex::Exists(kMutexName));
  EXPECT_EQ(NamedMutex::HolderPid(kMutexName), ::getpid());

  NamedMutex second = NamedMutex::Create(kMutexName, &existed);
  ASSERT_TRUE(second.Valid());
  EXPECT_TRUE(existed);
  EXPECT_FALSE(second.Owned());
  EXPECT_FALSE(second.Wait(50));

  // Released while the second waits: the wait takes it.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.Release();
  });
  EXPECT_TRUE(second.Wait(30000));
  releaser.join();
  EXPECT_TRUE(second.Owned());
  EXPECT_FALSE(first.Owned());
  EXPECT_TRUE(NamedMutex::Exists(kMutexName));

  second.Close();
  first.Close();
  EXPECT_FALSE(NamedMutex::Exists(kMutexName));
  EXPECT_EQ(NamedMutex::HolderPid(kMutexName), 0);
  EXPECT_FALSE(NamedMutex::Exists("never created"));
}

TEST_F(NamedObjectsTest, AskingWhetherAMutexExistsNeverTakesIt) {
  std::atomic<bool> stop{false};
  std::thread prober([&] {
    while (!stop) NamedMutex::Exists(kMutexName);
  });
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    bool existed = true;
    NamedMutex m = NamedMutex::Create(kMutexName, &existed);
    if (existed || !m.Owned()) ++refused;
  }
  stop = true;
  prober.join();
  EXPECT_EQ(refused, 0);
}

TEST_F(NamedObjectsTest, AKilledOwnerLeavesTheMutexFreeAndItsIdWasReadable) {
  helpers_.push_back(StartTool({"hold-mutex", kMutexName}, "held"));
  Process& holder = helpers_.back();
  EXPECT_TRUE(NamedMutex::Exists(kMutexName));
  EXPECT_EQ(NamedMutex::HolderPid(kMutexName), holder.Id());

  bool existed = false;
  NamedMutex mine = NamedMutex::Create(kMutexName, &existed);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(mine.Owned());
  EXPECT_EQ(NamedMutex::HolderPid(kMutexName), holder.Id()) << "probing left the owner alone";

  ASSERT_TRUE(platform::EndProcess(holder.Id()));
  ASSERT_TRUE(holder.Wait(30000));
  EXPECT_TRUE(mine.Wait(30000));
  EXPECT_EQ(NamedMutex::HolderPid(kMutexName), ::getpid());
  mine.Close();

  NamedMutex next = NamedMutex::Create(kMutexName, &existed);
  EXPECT_FALSE(existed);
  EXPECT_TRUE(next.Owned());
}

TEST_F(NamedObjectsTest, AnAutomaticEventIsResetByTheWaitThatSawIt) {
  bool existed = true;
  NamedEvent event = NamedEvent::Create(kEventName, false, false, &existed);
  ASSERT_TRUE(event.Valid());
  EXPECT_FALSE(existed);
  EXPECT_FALSE(event.Wait(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(150));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140)) << "waited its time";

  ASSERT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));

  ASSERT_TRUE(event.Set());
  ASSERT_TRUE(event.Reset());
  EXPECT_FALSE(event.Wait(0));

  // A second handle shares the state and keeps the kind.
  NamedEvent other = NamedEvent::Create(kEventName, true, true, &existed);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(other.Wait(0)) << "creating an existing event keeps its state";
  other.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(other.Wait(0)) << "still reset automatically";
}

TEST_F(NamedObjectsTest, AManualEventStaysSetUntilReset) {
  NamedEvent event = NamedEvent::Create("manual", true, true, nullptr);
  ASSERT_TRUE(event.Valid());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(100));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST_F(NamedObjectsTest, AnEventExistsWhileAProcessHoldsIt) {
  EXPECT_FALSE(NamedEvent::Open(kEventName).Valid());
  EXPECT_FALSE(NamedEvent::Exists(kEventName));
  {
    NamedEvent mine = NamedEvent::Create(kEventName, false, false, nullptr);
    mine.Set();
    EXPECT_TRUE(NamedEvent::Exists(kEventName));
  }
  EXPECT_FALSE(NamedEvent::Exists(kEventName));
  EXPECT_FALSE(NamedEvent::Open(kEventName).Valid());
  {
    // A new event does not inherit the state that the last holder left behind.
    NamedEvent fresh = NamedEvent::Create(kEventName, false, false, nullptr);
    EXPECT_FALSE(fresh.Wait(0));
  }

  helpers_.push_back(StartTool({"hold-event", kEventName}, "held"));
  EXPECT_TRUE(NamedEvent::Exists(kEventName));
  NamedEvent opened = NamedEvent::Open(kEventName);
  EXPECT_TRUE(opened.Valid());
  ASSERT_TRUE(platform::EndProcess(helpers_.back().Id()));
  ASSERT_TRUE(helpers_.back().Wait(30000));
  EXPECT_TRUE(NamedEvent::Exists(kEventName)) << "our own handle still holds it";
  opened.Close();
  EXPECT_FALSE(NamedEvent::Exists(kEventName));
}

TEST_F(NamedObjectsTest, AnEventSetInOneProcessWakesAWaiterInAnother) {
  NamedEvent event = NamedEvent::Create(kEventName, false, false, nullptr);
  ASSERT_TRUE(event.Valid());

  // Another process waits; this one sets.
  Process waiter = StartTool({"wait-event", kEventName, "60000"}, "waiting");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(event.Set());
  int code = -1;
  ASSERT_TRUE(waiter.Wait(60000, &code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(event.Wait(0)) << "the waiter reset it";

  // Another process sets; this one waits.
  Process setter = StartTool({"set-event", kEventName});
  EXPECT_TRUE(event.Wait(60000));
  ASSERT_TRUE(setter.Wait(60000, &code));
  EXPECT_EQ(code, 0);

  // A waiter in another process times out when nobody sets it.
  Process patient = StartTool({"wait-event", kEventName, "200"}, "waiting-2");
  ASSERT_TRUE(patient.Wait(60000, &code));
  EXPECT_EQ(code, 1);
}

TEST(NamedObjectFileNames, AreSafeAndDistinct) {
  const std::vector<std::string> names = {
      "Tolvane Screensaver mutex", "Tolvane Screensaver event", "Tolvane Animated Wallpaper pause event",
      "a/b",  "a\\b", "a b", "a%20b", "..", "", std::string(300, 'x'), std::string(300, 'x') + "y", "\xc3\xa9",
  };
  std::set<std::string> files;
  for (const auto& name : names) {
    const std::string file = platform::NamedObjectFileName("mutex", name);
    EXPECT_EQ(file.find('/'), std::string::npos) << file;
    EXPECT_EQ(file.find(' '), std::string::npos) << file;
    EXPECT_EQ(file.find('\\'), std::string::npos) << file;
    EXPECT_LE(file.size(), 200u);
    EXPECT_EQ(file.rfind("mutex.", 0), 0u) << file;
    files.insert(file);
  }
  EXPECT_EQ(files.size(), names.size());
  EXPECT_NE(platform::NamedObjectFileName("mutex", "A"), platform::NamedObjectFileName("mutex", "a"));
}

TEST(NamedObjectsFolder, ARuntimeFolderOpenToOthersIsRefused) {
  std::string tmpl = test_support::TemporaryPath("orbiqua-named-open-XXXXXX");
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path base = tmpl;
  fs::create_directories(base / "tolvane");
  fs::permissions(base / "tolvane", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  std::string error;
  bool existed = false;
  NamedMutex m = NamedMutex::Create("x", &existed, &error);
  EXPECT_FALSE(m.Valid());
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(NamedEvent::Create("x", false, false, nullptr).Valid());
  if (old != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  fs::remove_all(base);
}

}  // namespace
