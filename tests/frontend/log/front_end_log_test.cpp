#include "frontend/log/front_end_log.h"

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <regex>
#include <string>

namespace {

using frontend::CLogFile;
using frontend::FormatString;
using frontend::PrintMessage;
using frontend::StampLines;

const char kStamp[] = R"(\d\d:\d\d:\d\d:\d\d\d\d - )";

// The text with every stamp replaced by "@".
std::string Unstamped(const std::string& text) { return std::regex_replace(text, std::regex(kStamp), "@"); }

TEST(FrontEndLogTest, LinesAreStampedAndAnOpenLineContinues) {
  const struct {
    const char* text;
    bool lineStart;
    const char* expected;
    bool lineStartAfter;
  } cases[] = {
      {"a\nb\n", true, "@a\n@b\n", true},
      {"x", true, "@x", false},
      {"y\n", false, "y\n", true},
      {"", true, "@", false},
      {"\n", true, "@\n", true},
      {"a\r\nb", false, "a\r\n@b", false},
  };
  for (const auto& c : cases) {
    bool lineStart = c.lineStart;
    EXPECT_EQ(Unstamped(StampLines(c.text, lineStart)), c.expected) << c.text;
    EXPECT_EQ(lineStart, c.lineStartAfter) << c.text;
  }
  // One reading of the clock for all lines of a message.
  bool lineStart = true;
  const std::string stamped = StampLines("a\nb\nc", lineStart);
  std::smatch first;
  ASSERT_TRUE(std::regex_search(stamped, first, std::regex(kStamp)));
  EXPECT_EQ(stamped, first.str() + "a\n" + first.str() + "b\n" + first.str() + "c");
}

TEST(FrontEndLogTest, MessagesAppendToTheTextAcrossCalls) {
  CLogFile log;
  PrintMessage(log, "x");
  PrintMessage(log, "%s %d\n", "y", 5);
  PrintMessage(log, "z\n");
  EXPECT_EQ(Unstamped(log.GetText()), "@xy 5\n@z\n");
  // Output beyond the message limit is cut.
  CLogFile big;
  PrintMessage(big, "%s", std::string(20000, 'q').c_str());
  EXPECT_EQ(Unstamped(big.GetText()), "@" + std::string(14997, 'q'));
}

TEST(FrontEndLogTest, TheBudgetSuspendsLoggingIntoABacklogOfTen) {
  CLogFile log;
  log.SetMaxLines(2);
  for (int i = 0; i < 2; ++i) log.Write("m" + std::to_string(i) + "\n");
  EXPECT_EQ(log.GetText(), std::string("m0\nm1\n") + frontend::kLogSuspendedLine);
  for (int i = 2; i < 14; ++i) log.Write("m" + std::to_string(i) + "\n");
  EXPECT_EQ(log.BacklogSize(), 10u);
  log.SetMaxLines(5);
  EXPECT_EQ(log.BacklogSize(), 10u);
  log.Write("n\n");
  log.SetMaxLines(-1);
  std::string expected = std::string("m0\nm1\n") + frontend::kLogSuspendedLine + "n\n";
  for (int i = 4; i < 14; ++i) expected += "m" + std::to_string(i) + "\n";
  EXPECT_EQ(log.GetText(), expected);
  EXPECT_EQ(log.BacklogSize(), 0u);
}

TEST(FrontEndLogTest, AMirrorFileGetsEveryMessage) {
  std::string path = test_support::TemporaryPath("orbiqua-fe-log-XXXXXX");
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  close(fd);
  CLogFile log;
  ASSERT_TRUE(log.Open(path, "w"));
  EXPECT_EQ(log.GetName(), path);
  log.Write("one\n");
  log.Close();
  log.Write("two\n");
  FILE* file = std::fopen(path.c_str(), "r");
  char buffer[32] = {};
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer - 1, file), 4u);
  std::fclose(file);
  std::remove(path.c_str());
  EXPECT_STREQ(buffer, "one\n");
  EXPECT_EQ(log.GetText(), "one\ntwo\n");
  EXPECT_FALSE(log.Open("/nonexistent-folder/x.log", "w"));
}

TEST(FrontEndLogTest, FormatStringKeepsTo4090CharactersAndTheCLocale) {
  EXPECT_EQ(FormatString("%s", std::string(4090, 'a').c_str()).size(), 4090u);
  EXPECT_EQ(FormatString("%s", std::string(4091, 'a').c_str()), "");
  EXPECT_EQ(FormatString("Error code: %u.", 2u), "Error code: 2.");
  // The toolkit sets the user's locale; numbers keep their point.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) == nullptr) continue;
    EXPECT_EQ(FormatString("%.2f", 1.5), "1.50") << name;
  }
  std::setlocale(LC_NUMERIC, previous.c_str());
}

}  // namespace
