/*
 * Checks the program's log from outside: tests point XDG_STATE_HOME at a scratch folder, create
 * the log, send lines, destroy the log and then read back the file or the captured standard error.
 * They cover where the file lies and who may read it, the time before each line, writing from
 * several threads, the folding of repeated lines and the fallback to standard error. The log is
 * one object for the whole process, and the environment variable is read when it is created, so
 * the variable has to be set before CreateProgramLog.
 */
#include "services/log/program_log.h"

#include <OgreLogManager.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ProgramLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("orbiqua-log-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    setenv("XDG_STATE_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    // Most tests have destroyed the log by now, so a second call has to do no harm. It comes
    // before the removal so that no log is open in the folder being deleted.
    DestroyProgramLog();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ProgramLogTest, LivesInThePrivateStateFolderAndReplacesTheLastRun) {
  const std::string path = CreateProgramLog();
  EXPECT_EQ(path, (dir_ / "tolvane" / "Orbiqua.log").string());
  // Masking with perms::all leaves out the set-id and sticky bits, so just the rwx rights are
  // compared, here 0700.
  EXPECT_EQ(fs::status(dir_ / "tolvane").permissions() & fs::perms::all, fs::perms::owner_all);
  LogMessage("first run line");
  // Closing the log before reading makes sure that everything held back has been written.
  DestroyProgramLog();
  EXPECT_NE(ReadAll(path).find("first run line"), std::string::npos);

  CreateProgramLog();
  LogMessage("second run line");
  DestroyProgramLog();
  const std::string text = ReadAll(path);
  // The file is replaced and not appended to, so the first run's line must be gone.
  EXPECT_EQ(text.find("first run line"), std::string::npos);
  EXPECT_NE(text.find("second run line"), std::string::npos);
}

TEST_F(ProgramLogTest, EachLineStartsWithTheTimeOfDay) {
  const std::string path = CreateProgramLog();
  LogMessage("Reading m_Settings");
  DestroyProgramLog();
  const std::string text = ReadAll(path);
  // The pattern is tied to a line start and a line end, so neither extra text before the time nor
  // a tail after the message would pass.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"((^|\n)\d\d:\d\d:\d\d: Reading m_Settings\n)")))
      << text;
}

TEST_F(ProgramLogTest, LinesFromManyThreadsAtOnceStayWholeAndInOneLineEach) {
  const std::string path = CreateProgramLog();
  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Thread and line number make each message different, so the folding of repeats has nothing
      // to leave out and the full count can be expected.
      for (int i = 0; i < kLines; ++i) LogMessage(FormatString("thread %d line %d of the concurrent test", t, i));
    });
  }
  // All writers must have finished before the log is destroyed.
  for (std::thread& thread : threads) thread.join();
  DestroyProgramLog();

  std::istringstream text(ReadAll(path));
  const std::regex whole(R"(\d\d:\d\d:\d\d: thread (\d+) line (\d+) of the concurrent test)");
  std::set<std::string> seen;
  std::string line;
  int count = 0;
  while (std::getline(text, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << "a mixed line: " << line;
    // A thread/line pair seen twice fails here. Together with the count of 8 * 400 = 3200 below,
    // this shows that no line was lost or doubled.
    EXPECT_TRUE(seen.insert(m[1].str() + "/" + m[2].str()).second) << line;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// The log holds system details and paths: only its owner may read it, whatever the umask
// and whatever rights an older file had.
TEST_F(ProgramLogTest, TheFileIsMadeForItsOwnerOnly) {
  // With a umask of 0 the system takes no rights away from new files, so the narrow rights must
  // come from the log code itself.
  const mode_t old = umask(0);
  const std::string path = CreateProgramLog();
  LogMessage("a line");
  DestroyProgramLog();
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir_ / "tolvane").permissions() & fs::perms::all, fs::perms::owner_all);

  // Widens the existing file to 0644; creating the log again has to bring it back to 0600, not
  // just reuse the file as it is.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  CreateProgramLog();
  DestroyProgramLog();
  umask(old);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// No private log folder (or no file in it): the log goes to standard error, which says so
// in one line first, and never to the current folder.
TEST_F(ProgramLogTest, WithoutItsFolderTheLogGoesToStandardErrorAndNeverToTheCurrentFolder) {
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  // A regular file used as the state folder: no folder can be made below it, whatever the rights
  // of the user running the test.
  const fs::path blocker = dir_ / "a-file";
  std::ofstream(blocker) << "not a folder";
  const struct {
    const char* Name;
    std::function<void()> Prepare;
    std::string Notice;
  } cases[] = {
      {"the state folder is a file", [&] { setenv("XDG_STATE_HOME", blocker.c_str(), 1); },
       "Orbiqua: the private log folder " + (blocker / "tolvane").string() + " cannot be made"},
      {"the log folder lets others in",
       [&] {
         // The folder exists and can be written, but its mode of 0755 lets others list it, which
         // is reason enough to refuse it.
         fs::create_directories(dir_ / "open" / "tolvane");
         fs::permissions(dir_ / "open" / "tolvane", fs::perms::owner_all | fs::perms::group_read |
                                                        fs::perms::group_exec | fs::perms::others_read |
                                                        fs::perms::others_exec);
         setenv("XDG_STATE_HOME", (dir_ / "open").c_str(), 1);
       },
       "Orbiqua: the private log folder " + (dir_ / "open" / "tolvane").string() + " cannot be made"},
      {"the log file is a folder",
       [&] {
         // A folder stands where the log file should be. Its parent is made private first, so that
         // the failure comes from opening the file and not from the folder check.
         fs::create_directories(dir_ / "taken" / "tolvane" / "Orbiqua.log");
         fs::permissions(dir_ / "taken" / "tolvane", fs::perms::owner_all);
         setenv("XDG_STATE_HOME", (dir_ / "taken").c_str(), 1);
       },
       "Orbiqua: the log file " + (dir_ / "taken" / "tolvane" / "Orbiqua.log").string() + " cannot be opened"},
  };
  const fs::path before = fs::current_path();
  // The current folder is an empty one, so a log written there by mistake shows up in the is_empty
  // check.
  fs::current_path(work);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Prepare();
    testing::internal::CaptureStderr();
    const std::string path = CreateProgramLog();
    LogMessage("first line");
    LogMessage("second line");
    DestroyProgramLog();
    const std::string err = testing::internal::GetCapturedStderr();
    // An empty path is how the caller learns that there is no log file.
    EXPECT_EQ(path, "");
    std::istringstream lines(err);
    std::string line;
    int notices = 0;
    while (std::getline(lines, line)) notices += line.find("the log goes to standard error") != std::string::npos;
    EXPECT_EQ(notices, 1) << err;
    // Position 0 means that the notice comes before any logged line.
    EXPECT_EQ(err.find(c.Notice), 0u) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(\n\d\d:\d\d:\d\d: first line\n\d\d:\d\d:\d\d: second line\n)")))
        << err;
    EXPECT_TRUE(fs::is_empty(work)) << "a log in the current folder";
  }
  // Goes back before TearDown deletes dir_, which contains the working folder.
  fs::current_path(before);
}

// The same few lines again and again (a damaged texture, every frame) are written once,
// then counted in one line; the count is written at the close at the latest.
TEST_F(ProgramLogTest, RepeatedLinesAreWrittenOnceWithACount) {
  const std::string path = CreateProgramLog();
  // 74 rounds of 3 lines make 222; the first 3 are written and the other 219 end up in the
  // summary. The next different line brings that summary out, while the single repeat of "again"
  // is told only when the log is destroyed.
  for (int i = 0; i < 74; ++i) {
    LogMessage("Texture refused");
    LogMessage("Material broken");
    LogMessage("Layer blank");
  }
  LogMessage("something else");
  LogMessage("again");
  LogMessage("again");
  DestroyProgramLog();
  std::vector<std::string> lines;
  std::istringstream text(ReadAll(path));
  for (std::string line; std::getline(text, line);) {
    ASSERT_TRUE(std::regex_match(line, std::regex(R"(\d\d:\d\d:\d\d: .*)"))) << line;
    // The time and its separator, as in "12:34:56: ", take 10 characters.
    lines.push_back(line.substr(10));
  }
  const std::vector<std::string> expected = {"Texture refused", "Material broken", "Layer blank",
                                             "(219 more lines repeating the 3 lines above)", "something else",
                                             "again", "(the line above repeated 1 more time)"};
  EXPECT_EQ(lines, expected);
}

// The terminal stays quiet: every line goes to the file alone, the engine's warnings and
// errors too, but for a line that says why the program ends (LogError), which standard
// error shows as well, once, also when standard error is the log itself.
TEST_F(ProgramLogTest, OnlyTheLinesThatEndTheProgramReachTheTerminal) {
  const fs::path blocker = dir_ / "a-file";
  std::ofstream(blocker) << "not a folder";
  // The returned function looks up the log manager when it is called, by which time the case has
  // created its log. It copies the level because it outlives the parameter.
  const auto engineLine = [](Ogre::LogMessageLevel level) {
    return [level] { Ogre::LogManager::getSingleton().logMessage("a line of the engine", level); };
  };
  const struct {
    const char* Name;
    std::function<void()> Log;
    std::string Text;
    bool WithoutFile;
    std::string Terminal;  // a regular expression of all that standard error shows
  } cases[] = {
      {"a line", [] { LogMessage("Reading m_Settings"); }, "Reading m_Settings", false, ""},
      {"an engine's warning", engineLine(Ogre::LML_WARNING), "a line of the engine", false, ""},
      {"an engine's error", engineLine(Ogre::LML_CRITICAL), "a line of the engine", false, ""},
      {"why the program ends", [] { LogError("Cannot open the X display."); }, "Cannot open the X display.", false,
       R"(Orbiqua: Cannot open the X display\.\n)"},
      {"why the program ends, the log on standard error", [] { LogError("Cannot open the X display."); },
       "Cannot open the X display.", true,
       R"(Orbiqua: the private log folder [^\n]* cannot be made[^\n]*\n\d\d:\d\d:\d\d: Cannot open the X display\.\n)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Pointing the variable at a regular file forces the fallback to standard error for the cases
    // that want no log file.
    setenv("XDG_STATE_HOME", (c.WithoutFile ? blocker : dir_).c_str(), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string path = CreateProgramLog();
    c.Log();
    DestroyProgramLog();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    // regex_match has to cover the whole output, so an empty pattern demands complete silence. In
    // the last case it also rules out a second copy of the error next to the logged one.
    EXPECT_TRUE(std::regex_match(err, std::regex(c.Terminal))) << err;
    EXPECT_EQ(path.empty(), c.WithoutFile);
    if (!path.empty()) {
      EXPECT_NE(ReadAll(path).find(": " + c.Text + "\n"), std::string::npos) << ReadAll(path);
    }
  }
}

TEST_F(ProgramLogTest, LoggingWithoutALogIsSkipped) {
  // SetUp creates no log, so this also covers destroying one that was never made.
  DestroyProgramLog();
  LogMessage("nowhere");  // must not crash
  EXPECT_FALSE(fs::exists(dir_ / "tolvane" / "Orbiqua.log"));
}

}  // namespace
