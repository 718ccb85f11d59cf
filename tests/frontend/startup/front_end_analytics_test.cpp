#include "frontend/startup/front_end_analytics.h"

#include "analytics/startup/analytics_startup.h"
#include "platform/client_identity.h"
#include "platform/store.h"
#include "support/scratch_environment.h"

#include <gtest/gtest.h>

namespace {

using frontend::Node;

TEST(FrontEndAnalyticsTest, CollectorSettingsComeFromTextEntriesAndAreEmptyByDefault) {
  Node settings;
  analytics::TCollectorSettings collector = frontend::CollectorSettingsOf(settings);
  EXPECT_TRUE(collector.CollectorHost.empty());
  EXPECT_TRUE(collector.MeasurementId.empty());
  EXPECT_TRUE(collector.SiteOrigin.empty());
  EXPECT_TRUE(settings.Entries().empty());  // nothing was created

  settings.GetValue("CollectorHost") = Node::Value::FromString("collector.example");
  settings.GetValue("MeasurementId") = Node::Value::FromInt(5);  // not text: ignored
  settings.GetValue("SiteOrigin") = Node::Value::FromString("https://site.example");
  collector = frontend::CollectorSettingsOf(settings);
  EXPECT_EQ(collector.CollectorHost, "collector.example");
  EXPECT_EQ(collector.MeasurementId, "");
  EXPECT_EQ(collector.SiteOrigin, "https://site.example");
}

// Without a monitor the settings mode leaves no trace; without a collector it keeps the
// identity and the session count (and has nowhere to send to).
TEST(FrontEndAnalyticsTest, WithoutAMonitorNothingStartsAndWithoutACollectorTheIdentityIsKept) {
  test_support::ScratchEnvironment scratch("orbiqua-frontend-analytics");
  scratch.Set("ORBIQUA_STORE_DIR", scratch.Folder("store").string());
  Node settings;
  settings.GetValue("CollectorHost") = Node::Value::FromString("localhost:1");
  settings.GetValue("MeasurementId") = Node::Value::FromString("G-1");
  frontend::StartSettingsAnalytics(settings, {});
  EXPECT_FALSE(analytics::AnalyticsClient());
  platform::StoreValue value;
  EXPECT_FALSE(platform::Store().ReadValue(platform::RootKey::kLocalMachine, platform::kMakerKey, "ClientGuid", &value));

  Node unconfigured;
  frontend::StartSettingsAnalytics(unconfigured, {platform::Rect{0, 0, 1024, 768}});
  EXPECT_TRUE(analytics::AnalyticsClient());
  ASSERT_TRUE(platform::Store().ReadValue(platform::RootKey::kLocalMachine, platform::kMakerKey, "ClientGuid", &value));
  EXPECT_EQ(value.Text().size(), 36u);
  ASSERT_TRUE(
      platform::Store().ReadValue(platform::RootKey::kLocalMachine, platform::kMakerKey, "SessionCount", &value));
  EXPECT_EQ(value.Text(), "1");
  analytics::ShutdownAnalytics();
}

}  // namespace
