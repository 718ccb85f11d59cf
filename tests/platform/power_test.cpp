// The system power's "a screensaver runs" flag, which needs no display: a file in the
// runtime folder that names the process that set it.
#include "platform/power.h"

#include "platform/window.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class ScreensaverFlagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CloseDisplayConnection();
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr) savedDisplay_ = display;
    unsetenv("DISPLAY");  // the X server's own screen saver is not asked here
    dir_ = fs::temp_directory_path() / ("orbiqua-power-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    power_ = platform::CreateSystemPower();
  }
  void TearDown() override {
    power_.reset();
    fs::remove_all(dir_);
    if (!savedDisplay_.empty()) setenv("DISPLAY", savedDisplay_.c_str(), 1);
  }
  void WriteFlag(long pid) {
    std::ofstream out(platform::ScreensaverFlagPath());
    out << pid << '\n';
  }
  bool Running() {
    bool running = true;
    EXPECT_TRUE(power_->IsScreensaverRunning(running));
    return running;
  }

  fs::path dir_;
  std::string savedDisplay_;
  std::unique_ptr<platform::Power> power_;
};

TEST_F(ScreensaverFlagTest, SetAndClearedByTheScreensaver) {
  EXPECT_EQ(platform::ScreensaverFlagPath(), (dir_ / "tolvane" / "screensaver-running").string());
  EXPECT_FALSE(Running());
  power_->SetScreensaverRunning(true);
  EXPECT_TRUE(fs::exists(platform::ScreensaverFlagPath()));
  EXPECT_TRUE(Running());
  power_->SetScreensaverRunning(false);
  EXPECT_FALSE(fs::exists(platform::ScreensaverFlagPath()));
  EXPECT_FALSE(Running());
}

TEST_F(ScreensaverFlagTest, AFlagLeftByADeadProcessCountsForNothing) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  power_->SetScreensaverRunning(true);  // makes the folder
  WriteFlag(child);
  EXPECT_FALSE(Running());
}

TEST_F(ScreensaverFlagTest, AnotherLiveScreensaversFlagStays) {
  power_->SetScreensaverRunning(true);
  WriteFlag(getppid());
  EXPECT_TRUE(Running());
  power_->SetScreensaverRunning(false);
  EXPECT_TRUE(Running()) << "only our own flag is cleared";
}

TEST(SystemPowerTest, TheMainsStatusIsAlwaysKnown) {
  auto power = platform::CreateSystemPower();
  platform::PowerStatus status;
  unsigned error = 0;
  ASSERT_TRUE(power->GetPowerStatus(status, error));
  EXPECT_TRUE(status.acLineStatus == platform::PowerStatus::kMains ||
              status.acLineStatus == platform::PowerStatus::kBattery);
  EXPECT_FALSE(power->RegisterMonitorPowerNotification(0));
  const std::uint32_t a = power->Milliseconds();
  const std::uint32_t b = power->Milliseconds();
  EXPECT_LE(b - a, 1000u);
}

}  // namespace
