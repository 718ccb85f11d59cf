#include "platform/process_origin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProcessOriginTest, SessionAutostartIsKnownByTheParentOrTheUnit) {
  struct {
    const char* parent;
    const char* groups;
    bool expected;
  } const cases[] = {
      {"gnome-session-binary", "0::/user.slice/user-1000.slice/session-2.scope\n", true},
      {"xfce4-session", "", true},
      {"ksmserver", "", true},
      {"systemd", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-TolvaneAnimatedWallpaper@autostart.service\n",
       true},
      {"systemd", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-x-1234.scope\n", false},
      {"bash", "0::/user.slice/user-1000.slice/session-2.scope\n", false},
      {"Orbiqua 3D Screensaver.exe", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsSessionAutostart(c.parent, c.groups), c.expected) << c.parent << " " << c.groups;
  }
}

TEST(ProcessOriginTest, ArgumentsAreThoseOfThisProcess) {
  const std::vector<std::string> args = platform::ProcessArguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args.front().find("orbiqua_platform_tests"), std::string::npos) << args.front();
}

}  // namespace
