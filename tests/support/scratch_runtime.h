// A test program that includes this header runs with a runtime folder of its own when
// $XDG_RUNTIME_DIR is not set (ctest started by hand, without scripts/test.sh): the named
// objects and the "a screensaver runs" flag go to a scratch folder, removed when the
// program ends, instead of the shared fallback /tmp/tolvane-<uid>. Header only.
#pragma once

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace test_support {

class ScratchRuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
    m_Folder = std::make_unique<ScratchFolder>("orbiqua-runtime");
    if (m_Folder->Path().empty()) return;
    std::filesystem::permissions(m_Folder->Path(), std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", m_Folder->String().c_str(), 1);
  }
  void TearDown() override {
    if (!m_Folder) return;
    ::unsetenv("XDG_RUNTIME_DIR");
    m_Folder.reset();
  }

 private:
  std::unique_ptr<ScratchFolder> m_Folder;
};

// Registered once per program, however many files include this header.
inline ::testing::Environment* const kScratchRuntime =
    ::testing::AddGlobalTestEnvironment(new ScratchRuntimeEnvironment);

}  // namespace test_support
