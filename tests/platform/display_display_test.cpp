// The monitor list on real X servers: the test display, and a private one split into
// three RandR monitors.
#include "platform/display.h"
#include "platform/window.h"
#include "support/private_xvfb.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(ListMonitorsTest, TheTestDisplayIsOneMonitor) {
  const std::vector<MonitorDescription> monitors = ListMonitors();
  ASSERT_EQ(monitors.size(), 1u);
  const MonitorDescription& m = monitors[0];
  EXPECT_EQ(m.rect, (Rect{0, 0, 1280, 1024}));
  EXPECT_EQ(m.handle, 1u);
  EXPECT_FALSE(m.deviceName.empty());
  EXPECT_FALSE(m.displayName.empty());
  EXPECT_EQ(m.currentMode.width, 1280u);
  EXPECT_EQ(m.currentMode.bitsPerPixel, 24u);
  EXPECT_FALSE(m.modes.empty());
  for (const DisplayMode& mode : m.modes) {
    EXPECT_GE(mode.width, 640u);
    EXPECT_GE(mode.height, 480u);
  }
  EXPECT_EQ(MonitorFromRect({100, 100, 200, 200}), m.handle);
  EXPECT_EQ(MonitorFromRect({5000, 5000, 5100, 5100}), 0u);
}

class ThreeMonitorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CloseDisplayConnection();
    ASSERT_TRUE(xvfb_.Start(3840, 1080, 3)) << "could not start a private Xvfb";
  }
  void TearDown() override {
    CloseDisplayConnection();
    xvfb_.Stop();
  }
  PrivateXvfb xvfb_;
};

TEST_F(ThreeMonitorsTest, OneEntryPerMonitorPrimaryFirstThenByPosition) {
  const std::vector<MonitorDescription> monitors = ListMonitors();
  ASSERT_EQ(monitors.size(), 3u);
  const char* names[] = {"M1", "M2", "M3"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(monitors[i].deviceName, names[i]);
    EXPECT_EQ(monitors[i].rect, (Rect{1280 * i, 0, 1280 * (i + 1), 1080}));
    EXPECT_EQ(monitors[i].handle, static_cast<MonitorHandle>(i + 1));
    EXPECT_EQ(monitors[i].currentMode.width, 1280u);
    EXPECT_EQ(monitors[i].currentMode.height, 1080u);
    // Xvfb's mode line has no timings.
    EXPECT_EQ(monitors[i].refreshRate, 0u);
  }
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_FALSE(monitors[1].primary);
  EXPECT_EQ(MonitorFromRect({2600, 10, 2700, 20}), 3u);
}

TEST_F(ThreeMonitorsTest, APrimaryOnTheRightComesFirst) {
  ASSERT_TRUE(PrivateXvfb::SetMonitors({"M1=0,0,1280,1080", "M2=1280,0,1280,1080", "+M3=2560,0,1280,1080@"}));
  const std::vector<MonitorDescription> monitors = ListMonitors();
  ASSERT_EQ(monitors.size(), 3u);
  EXPECT_EQ(monitors[0].deviceName, "M3");
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[1].deviceName, "M1");
  EXPECT_EQ(monitors[2].deviceName, "M2");
}

}  // namespace
