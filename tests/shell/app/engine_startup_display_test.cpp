// The engine start-up as the renderer runs it: the scene root in plain X windows on the
// built resource archive, in a process of its own (the engine root lives until the process
// ends, and failures end the process).
#include "support/command_output.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TRun {
  int ExitCode = -1000;  // -1000: ended by a signal
  std::string Output;
  std::string Log;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The background colour that "values.txt" of the built archive sets, 0..255.
std::vector<int> TuningBackground() {
  const std::string text = ReadAll(fs::path(ORBIQUA_SOURCE_DIR) / "resources/Resources/values/values.txt");
  std::vector<int> rgb;
  for (const char* c : {"r", "g", "b"}) {
    std::smatch m;
    const std::regex line(std::string("(^|\\n)BackgroundColor\\.") + c + " ([0-9.]+)");
    EXPECT_TRUE(std::regex_search(text, m, line)) << c;
    rgb.push_back(static_cast<int>(std::stof(m[2].str()) * 255.0f + 0.5f));
  }
  return rgb;
}

class EngineStartupTest : public ::testing::Test {
 protected:
  // A folder of its own for each test (a parameterised test's name holds a slash).
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    dir_ = scratch_.Path();
    fs::create_directories(dir_ / "resources");
    fs::create_directories(dir_ / "state");
  }

  TRun Probe(const fs::path& folder, int windows, int frames) {
    const std::string command = "XDG_STATE_HOME='" + (dir_ / "state").string() + "' '" +
                                std::string(ORBIQUA_TEST_TOOLS_DIR) + "/engine_startup_probe' '" + folder.string() +
                                "' " + std::to_string(windows) + " " + std::to_string(frames) + " 2>&1";
    const test_support::TCommandRun command_run = test_support::RunCommand(command);
    TRun run;
    run.ExitCode = command_run.ExitCode;
    run.Output = command_run.Output;
    run.Log = ReadAll(dir_ / "state" / "tolvane" / "Orbiqua.log");
    return run;
  }

  test_support::ScratchFolder scratch_{"orbiqua-startup"};
  fs::path dir_;
};

TEST_F(EngineStartupTest, RendersTheTuningBackgroundInEveryWindowAndAdvancesOncePerFrame) {
  const TRun run = Probe(ORBIQUA_BIN_DIR, 3, 12);
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Log;
  EXPECT_NE(run.Output.find("setup=1"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("frames=12 started=12 ended=12"), std::string::npos) << run.Output;
  const std::vector<int> expected = TuningBackground();
  for (int i = 0; i < 3; ++i) {
    std::smatch m;
    const std::regex line("window " + std::to_string(i) + ": (-?\\d+) (-?\\d+) (-?\\d+)");
    ASSERT_TRUE(std::regex_search(run.Output, m, line)) << run.Output;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(std::stoi(m[c + 1].str()), expected[c], 2) << "window " << i;
  }
  // The start-up's own lines.
  for (const char* line : {"Initializing render system.", "Adding resources from ", "CWD: ", "Archive: ",
                           "Seeding random number generator with value of "}) {
    EXPECT_NE(run.Log.find(line), std::string::npos) << line;
  }
  // The engine's work queue starts no threads: only the renderer's own threads log.
  EXPECT_EQ(run.Log.find("WorkerFunc"), std::string::npos) << run.Log;
}

struct TBadArchive {
  const char* Name;
  int Kind;  // 0 missing, 1 not a zip, 2 cut short, 3 an entry's data damaged
};

class BadArchiveTest : public EngineStartupTest, public ::testing::WithParamInterface<TBadArchive> {};

TEST_P(BadArchiveTest, EndsTheStartUpWithTheEngineFailureCode) {
  const fs::path folder = dir_ / "resources";
  const std::string built = ReadAll(fs::path(ORBIQUA_BIN_DIR) / "Resources.dat");
  ASSERT_GT(built.size(), 1000u);
  std::string bytes;
  switch (GetParam().Kind) {
    case 0: break;
    case 1: bytes = "this is no zip archive\n"; break;
    case 2: bytes = built.substr(0, built.size() / 2); break;
    case 3: {
      // The directory stays whole; the compressed text of a script is overwritten.
      bytes = built;
      const size_t header = bytes.find("fader.material");
      ASSERT_NE(header, std::string::npos);
      for (size_t i = header + 40; i < header + 140 && i < bytes.size(); ++i) bytes[i] = '\xff';
      break;
    }
  }
  if (GetParam().Kind != 0) std::ofstream(folder / "Resources.dat", std::ios::binary) << bytes;

  const TRun run = Probe(folder, 1, 2);
  EXPECT_EQ(run.ExitCode, -1) << run.Output << run.Log;
  const size_t at = run.Log.find("Can't open resources.\n");
  ASSERT_NE(at, std::string::npos) << run.Log;
  // The engine's own text follows on the next line.
  const size_t next = run.Log.find('\n', at + 22);
  EXPECT_GT(next, at + 22 + 10) << run.Log;
  EXPECT_EQ(run.Output.find("setup="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Archives, BadArchiveTest,
                         ::testing::Values(TBadArchive{"Missing", 0}, TBadArchive{"NotAZip", 1},
                                           TBadArchive{"CutShort", 2}, TBadArchive{"DamagedEntry", 3}),
                         [](const ::testing::TestParamInfo<TBadArchive>& info) { return info.param.Name; });

}  // namespace
