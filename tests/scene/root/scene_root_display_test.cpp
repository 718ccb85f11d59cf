// The scene root from start-up to shut-down in two X windows on the built resource archive,
// in a process of its own (the engine root lives until the process ends).
#include "support/probe_folder.h"
#include "support/probe_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

using test_support::Quoted;

class SceneRootTest : public ::testing::Test {
 protected:
  test_support::TCommandRun Probe(int windows) {
    return test_support::RunProbe("scene_root_probe", dir_,
                                  Quoted(ORBIQUA_BIN_DIR) + " " + std::to_string(windows) + " " +
                                      Quoted((dir_ / "pictures").string()));
  }

  const test_support::TProbeFolder folder_{"scene-root"};
  const fs::path& dir_ = folder_.Path();
};

TEST_F(SceneRootTest, RunsOneUpdatePerFrameFadesTheAmbientLightInAndShutsDown) {
  const test_support::TCommandRun run = Probe(2);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(run.Output.find("scene_manager=EarthSceneManager\n"), std::string::npos) << run.Output;
  // Two windows per frame, one engine frame and one scene update per frame.
  EXPECT_NE(run.Output.find("frames=9 started=9 updates=9\n"), std::string::npos) << run.Output;
  // The test plane shows the ambient light: a fifth of white one second into the fade,
  // four fifths at four seconds, white after it (the probe's frames come at those times of
  // its stepped timer). The full-screen fader darkens the picture by the same level once more.
  const struct {
    int Seconds;
    float Low, High;
  } fades[] = {{1, 0.199f, 0.201f}, {4, 0.799f, 0.801f}, {6, 1.0f, 1.0f}};
  for (const auto& fade : fades) {
    for (int window = 0; window < 2; ++window) {
      std::smatch m;
      const std::regex line("fade " + std::to_string(fade.Seconds) + " level ([0-9.]+) window " +
                            std::to_string(window) + ": (\\d+) (\\d+) (\\d+)");
      ASSERT_TRUE(std::regex_search(run.Output, m, line)) << run.Output;
      const float level = std::stof(m[1].str());
      EXPECT_GE(level, fade.Low) << m[0];
      EXPECT_LE(level, fade.High) << m[0];
      for (int c = 2; c <= 4; ++c) EXPECT_NEAR(std::stoi(m[c].str()), 255.0f * level * level, 4.0f) << m[0];
    }
    EXPECT_TRUE(fs::exists(dir_ / "pictures" / ("fade-" + std::to_string(fade.Seconds) + "-0.png")));
  }
  EXPECT_NE(run.Output.find("shutdown=1\n"), std::string::npos) << run.Output;
}

}  // namespace
