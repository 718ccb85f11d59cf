// A suite of display tests that read one run of a probe on the built content: the probe
// runs once before the suite's first test as "<probe> <programs folder> <size> <pictures
// folder>", in a folder of its own (TProbeFolder) that goes after the last test, or when the
// test program ends, whatever the tests did. Every test is skipped
// without built content and stops at once where the probe failed, did not set up or, where
// it reports it, did not shut down. Header only.
#pragma once

#include "tests/support/command_output.h"
#include "tests/support/probe_folder.h"
#include "tests/support/probe_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>

namespace test_support {

struct TProbeSuiteSpec {
  std::string Folder;      // the name of the probe's folder (see FreshProbeFolder)
  std::string Probe;       // the test tool
  std::string Size;        // "<width> <height>"
  std::string OwnLines;    // the kinds of the probe's own lines ("view|place"), for failure
                           // messages without the engine's log; empty: the whole output
  bool ShutsDown = true;   // the probe reports "shutdown=1"
};

// `Suite` is the fixture itself; its static Spec() says which probe runs and how.
template <class Suite>
class ProbeSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ContentBuilt()) return;
    const TProbeSuiteSpec spec = Suite::Spec();
    folder_ = std::make_unique<TProbeFolder>(spec.Folder);
    dir_ = folder_->Path();
    run_ = RunSharedProbe(spec.Folder, spec.Probe, dir_,
                          Quoted(ORBIQUA_BIN_DIR) + " " + spec.Size + " " + Quoted((dir_ / "pictures").string()));
    lines_.clear();
    if (spec.OwnLines.empty()) {
      lines_ = run_.Output;
      return;
    }
    const std::regex own("(^|\n)((" + spec.OwnLines + ")[^\n]*)");
    for (auto it = std::sregex_iterator(run_.Output.begin(), run_.Output.end(), own); it != std::sregex_iterator();
         ++it) {
      lines_ += (*it)[2].str() + "\n";
    }
  }
  static void TearDownTestSuite() { folder_.reset(); }
  void SetUp() override {
    if (!ContentBuilt()) {
      GTEST_SKIP() << "no built content: run content/build-content.sh";
    }
    ASSERT_EQ(run_.ExitCode, 0) << run_.Output;
    ASSERT_NE(run_.Output.find("setup=1\n"), std::string::npos) << run_.Output;
    if (Suite::Spec().ShutsDown) {
      ASSERT_NE(run_.Output.find("shutdown=1\n"), std::string::npos) << run_.Output;
    }
  }

  // The values of the probe's line "<kind> <view> ..."; empty where it printed none.
  static std::map<std::string, double> Values(const std::string& kind, const std::string& view) {
    return ProbeLineValues(run_.Output, kind, view);
  }
  // The same, and a failure where the probe printed no such line.
  static std::map<std::string, double> Line(const std::string& kind, const std::string& view) {
    auto values = Values(kind, view);
    EXPECT_FALSE(values.empty()) << kind << " " << view << "\n" << lines_;
    return values;
  }

  static inline std::unique_ptr<TProbeFolder> folder_;
  static inline std::filesystem::path dir_;
  static inline TCommandRun run_;
  static inline std::string lines_;  // the probe's own lines (see TProbeSuiteSpec::OwnLines)
};

}  // namespace test_support
