// Runs a test's body in a process of its own (the engine's objects exist once per
// process) and expects it to pass there; failed checks of the child reach the parent
// through standard error. Header only.
#pragma once

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace test_support {

// Writes failed checks to standard error, where the test that started the process
// reports them.
class FailuresToStandardError : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.failed()) {
      std::fprintf(stderr, "%s:%d: %s\n", result.file_name() != nullptr ? result.file_name() : "?",
                   result.line_number(), result.summary());
    }
  }
};

// `body` runs in a child process that exits 1 when any check failed, else 0. The child
// runs the fixture's SetUp again, but not its TearDown: scratch folders (ScratchFolder)
// that it made are removed before it exits.
template <typename Body>
void RunIsolated(Body body) {
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        ::testing::UnitTest::GetInstance()->listeners().Append(new FailuresToStandardError);
        body();
        std::fflush(stdout);
        // The fixture's scratch folders of this process (its TearDown does not run here).
        test_support::RemoveScratchFoldersOfThisProcess();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace test_support
