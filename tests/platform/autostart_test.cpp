// Start-at-logon entries: the Exec line's quoting and the entry's round trip.
#include "platform/autostart.h"
#include "platform/folders.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

namespace {

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = test_support::TemporaryPath("orbiqua-autostart-XXXXXX");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    scratch_ = tmpl;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadConfig_ = old != nullptr;
    if (hadConfig_) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", scratch_.c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig_) {
      setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  std::string EntryText() { return ReadWholeFile(AutostartEntryPath("TestValue")); }

  std::string scratch_;
  bool hadConfig_ = false;
  std::string oldConfig_;
};

// Paths that a shell or the desktop's launcher would read as something else when written
// unquoted; each must come back as the same argument.
const char* const kAwkwardPaths[] = {
    "/usr/bin/orbiqua",
    "/opt/Orbiqua 3D/Orbiqua 3D Screensaver.exe",
    "/home/a\"b/run",
    "/home/it's/run",
    "/tmp/$(touch pwned)/x",
    "/tmp/`id`/x",
    "/tmp/back\\slash/x",
    "/tmp/100%/x %f %u",
    "/tmp/a;b|c&d>e<f~g*h?i#j(k)",
    "/tmp/\xc3\xbcml\xc3\xa4ut/x=y",
    "",
};

TEST_F(AutostartTest, ExecLineKeepsEveryArgumentWhole) {
  for (const char* path : kAwkwardPaths) {
    const std::vector<std::string> command = {path, "/w"};
    std::string line;
    ASSERT_TRUE(FormatExecLine(command, line)) << path;
    std::vector<std::string> back;
    ASSERT_TRUE(ParseExecLine(line, back)) << line;
    EXPECT_EQ(back, command) << "line: " << line;
    // No field code may survive: every percent sign is doubled.
    for (std::size_t i = line.find('%'); i != std::string::npos; i = line.find('%', i + 2)) {
      ASSERT_LT(i + 1, line.size());
      EXPECT_EQ(line[i + 1], '%') << line;
    }
  }
}

TEST_F(AutostartTest, ExecLineFollowsTheDesktopEntryQuoting) {
  struct Case {
    std::vector<std::string> command;
    const char* line;
  } const cases[] = {
      {{"/usr/bin/orbiqua", "/w"}, "/usr/bin/orbiqua /w"},
      {{"/opt/my dir/run", "/w"}, "\"/opt/my dir/run\" /w"},
      {{"/a\"b", "/w"}, "\"/a\\\\\"b\" /w"},  // quote escaped inside quotes, then the backslash doubled
      {{"/a\\b"}, "\"/a\\\\\\\\b\""},         // a literal backslash takes four
      {{"/a$b"}, "\"/a\\\\$b\""},
      {{"/50%"}, "/50%%"},
  };
  for (const Case& c : cases) {
    std::string line;
    ASSERT_TRUE(FormatExecLine(c.command, line));
    EXPECT_EQ(line, c.line);
  }
}

TEST_F(AutostartTest, BrokenQuotingIsRefused) {
  std::vector<std::string> command;
  EXPECT_FALSE(ParseExecLine("\"/opt/unclosed /w", command));
  EXPECT_FALSE(ParseExecLine("\"/opt/a\"b /w", command));
}

TEST_F(AutostartTest, RoundTripAndSwitchingOffKeepsTheEntry) {
  std::vector<std::string> command;
  EXPECT_FALSE(ReadAutostartValue("TestValue", command));

  const std::vector<std::string> on = {"/opt/Orbiqua 3D/run \"it\" 100%", "/w"};
  ASSERT_TRUE(WriteAutostartValue("TestValue", on, "Test Title"));
  ASSERT_TRUE(ReadAutostartValue("TestValue", command));
  EXPECT_EQ(command, on);
  EXPECT_NE(EntryText().find("Name=Test Title\n"), std::string::npos);
  EXPECT_EQ(EntryText().find("Hidden"), std::string::npos);

  ASSERT_TRUE(WriteAutostartValue("TestValue", {}, "Test Title"));
  EXPECT_TRUE(fs::exists(AutostartEntryPath("TestValue")));
  EXPECT_NE(EntryText().find("Hidden=true\n"), std::string::npos);
  command = {"left over"};
  ASSERT_TRUE(ReadAutostartValue("TestValue", command));
  EXPECT_TRUE(command.empty());
  // Nothing but the entry is left in the folder (no temporary files).
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(scratch_) / "autostart")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(AutostartTest, ALineBreakCannotBeWrittenAndLeavesTheEntryAsItWas) {
  const std::vector<std::string> on = {"/usr/bin/orbiqua", "/w"};
  ASSERT_TRUE(WriteAutostartValue("TestValue", on));
  EXPECT_FALSE(WriteAutostartValue("TestValue", {"/tmp/x\nExec=/bin/evil", "/w"}));
  std::vector<std::string> command;
  ASSERT_TRUE(ReadAutostartValue("TestValue", command));
  EXPECT_EQ(command, on);
  EXPECT_EQ(EntryText().find("evil"), std::string::npos);
}

TEST_F(AutostartTest, ReadsEntriesWrittenByOthers) {
  ASSERT_TRUE(MakeFolders(fs::path(scratch_) / "autostart", 0700));
  struct Case {
    const char* text;
    std::vector<std::string> command;
  } const cases[] = {
      {"[Desktop Entry]\nType=Application\nExec = /usr/bin/x\\s/w \n", {"/usr/bin/x", "/w"}},
      {"# comment\n[Other]\nExec=/wrong\n[Desktop Entry]\nExec=\"/a b\" /w\nHidden=false\n", {"/a b", "/w"}},
      {"[Desktop Entry]\nExec=/usr/bin/x /w\nHidden=true\n", {}},
      {"[Desktop Entry]\nName=x\n", {}},
      {"[Desktop Entry]\nExec=\"/unclosed /w\n", {}},
  };
  for (const Case& c : cases) {
    {
      FILE* f = std::fopen(AutostartEntryPath("TestValue").c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(c.text, f);
      std::fclose(f);
    }
    std::vector<std::string> command = {"stale"};
    ASSERT_TRUE(ReadAutostartValue("TestValue", command)) << c.text;
    EXPECT_EQ(command, c.command) << c.text;
  }
}

}  // namespace
