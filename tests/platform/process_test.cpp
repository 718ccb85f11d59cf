#include "platform/process.h"

#include "platform/folders.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::ChildLifetime;
using platform::Process;

namespace {

std::string Probe() { return std::string(ORBIQUA_TEST_TOOLS_DIR) + "/platform_process_probe"; }

// Reads the probe's report: "<length>:<bytes>\n" records.
std::vector<std::string> ReadReport(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> records;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t colon = text.find(':', pos);
    if (colon == std::string::npos) break;
    const size_t len = std::stoul(text.substr(pos, colon - pos));
    records.push_back(text.substr(colon + 1, len));
    pos = colon + 1 + len + 1;
  }
  return records;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = test_support::TemporaryPath("orbiqua-process-XXXXXX");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_;
};

// Both ways of starting a program: on its own, and to end with its starter.
const ChildLifetime kLifetimes[] = {ChildLifetime::kIndependent, ChildLifetime::kEndsWithStarter};

TEST_F(ProcessTest, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  const fs::path folder = base_ / "a folder with 'quotes' and blanks";
  fs::create_directories(folder);
  const std::vector<std::string> args = {
      "two words", "\"double\" quoted", "it's", "$HOME", "a;b && c", "*", "`id`", "", "back\\slash", "\n",
  };
  for (const ChildLifetime lifetime : kLifetimes) {
    SCOPED_TRACE(static_cast<int>(lifetime));
    const fs::path report = base_ / ("report" + std::to_string(static_cast<int>(lifetime)));
    std::vector<std::string> argv = {"platform_process_probe", "report", report.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    Process p = Process::Start(Probe(), argv, folder.string(), &error, nullptr, lifetime);
    ASSERT_TRUE(p.Valid()) << error;
    EXPECT_GT(p.Id(), 0);
    int code = -1;
    ASSERT_TRUE(p.Wait(60000, &code));
    EXPECT_EQ(code, 0);

    const std::vector<std::string> records = ReadReport(report);
    ASSERT_EQ(records.size(), args.size() + 1);
    EXPECT_EQ(fs::path(records[0]), fs::canonical(folder));
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(records[i + 1], args[i]) << i;
  }
}

TEST_F(ProcessTest, WithoutAFolderItStartsInOurs) {
  const fs::path report = base_ / "report";
  Process p = Process::Start(Probe(), {"probe", "report", report.string()}, "");
  ASSERT_TRUE(p.Valid());
  ASSERT_TRUE(p.Wait(60000));
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(ReadReport(report).at(0), cwd);
}

TEST_F(ProcessTest, ExitCodesAndFailedStarts) {
  for (const ChildLifetime lifetime : kLifetimes) {
    SCOPED_TRACE(static_cast<int>(lifetime));
    int code = -1;
    Process p = Process::Start(Probe(), {"probe", "exit", "7"}, "", nullptr, nullptr, lifetime);
    ASSERT_TRUE(p.Wait(60000, &code));
    EXPECT_EQ(code, 7);
    // Asking again gives the same answer.
    code = -1;
    EXPECT_TRUE(p.Wait(0, &code));
    EXPECT_EQ(code, 7);

    std::string error;
    int number = 0;
    EXPECT_FALSE(Process::Start((base_ / "missing").string(), {}, "", &error, &number, lifetime).Valid());
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_EQ(number, ENOENT);
    error.clear();
    number = 0;
    EXPECT_FALSE(
        Process::Start(Probe(), {"probe", "exit", "0"}, (base_ / "no folder").string(), &error, &number, lifetime)
            .Valid());
    EXPECT_NE(error.find("no folder"), std::string::npos);
    EXPECT_EQ(number, ENOENT);
  }
}

// The starter's end reaches a process made to end with it, whichever way the starter ends
// (here a thread that ends; a program ended by a signal likewise): the process receives
// SIGTERM. A process started on its own runs on.
TEST_F(ProcessTest, AProcessMadeToEndWithItsStarterEndsWhenTheStarterEnds) {
  Process ending, independent;
  std::thread starter([&] {
    ending = Process::Start(Probe(), {"probe", "sleep", "120000"}, "", nullptr, nullptr,
                            ChildLifetime::kEndsWithStarter);
    independent = Process::Start(Probe(), {"probe", "sleep", "120000"}, "");
  });
  starter.join();
  ASSERT_TRUE(ending.Valid());
  ASSERT_TRUE(independent.Valid());
  int code = -1;
  const bool ended = ending.Wait(60000, &code);
  if (!ended) ending.Terminate();
  EXPECT_TRUE(ended) << "the process runs on after its starter";
  EXPECT_EQ(code, 128 + SIGTERM);
  // The starter's end signalled its children at once: the one started on its own got nothing.
  EXPECT_FALSE(independent.Wait(0));
  EXPECT_TRUE(independent.Terminate());
  EXPECT_TRUE(independent.Wait(60000, &code));
  EXPECT_EQ(code, 128 + SIGKILL);
}

TEST_F(ProcessTest, AWaitTimesOutAndAnEndedProcessShowsSignalNine) {
  Process p = Process::Start(Probe(), {"probe", "sleep", "120000"}, "");
  ASSERT_TRUE(p.Valid());
  EXPECT_FALSE(p.Wait(0));
  EXPECT_FALSE(p.Wait(100));
  ASSERT_TRUE(p.Terminate());
  int code = -1;
  ASSERT_TRUE(p.Wait(60000, &code));
  EXPECT_EQ(code, 128 + 9);
  EXPECT_FALSE(p.Terminate()) << "already ended";
}

TEST_F(ProcessTest, ProcessesAreFoundByTheirFileNameAndEnded) {
  // A copy of the probe under a name with blanks, unique to this test run.
  const std::string name = "Orbiqua Probe " + std::to_string(::getpid()) + ".exe";
  const fs::path program = base_ / name;
  fs::copy_file(Probe(), program);
  fs::permissions(program, fs::perms::owner_all);

  Process p = Process::Start(program.string(), {name, "sleep", "120000"}, "");
  ASSERT_TRUE(p.Valid());
  std::vector<platform::ProcessInfo> found;
  for (int i = 0; i < 3000 && found.empty(); ++i) {  // until the new program has replaced the old image
    found = platform::FindProcessesByName("Probe " + std::to_string(::getpid()) + ".exe");
    if (found.empty()) usleep(10000);
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, p.Id());
  EXPECT_EQ(found[0].parent, ::getpid());
  EXPECT_EQ(found[0].exe_name, name);
  EXPECT_EQ(fs::path(found[0].exe_path), fs::canonical(program));
  EXPECT_TRUE(platform::FindProcessesByName("probe " + std::to_string(::getpid())).empty()) << "letter case counts";

  const auto all = platform::ListProcesses();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const platform::ProcessInfo& a, const platform::ProcessInfo& b) { return a.pid < b.pid; }));
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const platform::ProcessInfo& i) {
    return i.pid == platform::CurrentProcessId();
  }));

  // Another handle of the same process sees it end.
  Process other = Process::Open(p.Id());
  ASSERT_TRUE(other.Valid());
  EXPECT_FALSE(other.Wait(50));
  ASSERT_TRUE(platform::EndProcess(p.Id()));
  int code = -1;
  ASSERT_TRUE(p.Wait(60000, &code));
  EXPECT_EQ(code, 128 + 9);
  EXPECT_TRUE(other.Wait(60000));
  EXPECT_FALSE(Process::Open(p.Id()).Valid());
  EXPECT_FALSE(platform::EndProcess(0));
  EXPECT_FALSE(platform::EndProcess(-1));
}

// The list of processes reads their files in /proc, and a process may end between the opening and
// the reading of one: the read then fails. Such a file, like a folder (which opens but cannot be
// read), gives an empty text and throws nothing, so the list leaves the process out.
TEST(ProcessFiles, AFileThatOpensButCannotBeReadGivesNothing) {
  std::string text;
  ASSERT_NO_THROW(text = platform::ReadWholeFile("/proc/self"));
  EXPECT_EQ(text, "");
  EXPECT_EQ(platform::ReadWholeFile("/proc/self/no-such-file"), "");
  EXPECT_NE(platform::ReadWholeFile("/proc/self/stat").find('('), std::string::npos);
}

}  // namespace
