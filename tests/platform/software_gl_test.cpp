// The software GL's options: the program's choice where the environment names none, the
// user's own (an empty one too) where it does.
#include "platform/software_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

class SoftwareGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* own = std::getenv("GALLIVM_PERF")) saved_ = own;
  }
  void TearDown() override {
    if (saved_) setenv("GALLIVM_PERF", saved_->c_str(), 1);
    else unsetenv("GALLIVM_PERF");
  }
  std::optional<std::string> saved_;
};

TEST_F(SoftwareGlTest, TheProgramsFilteringWhereTheUserNamesNoneAndTheUsersOwnElsewhere) {
  struct TCase {
    std::optional<std::string> own;
    std::string expected;
  };
  const TCase cases[] = {
      {std::nullopt, platform::kSoftwareTextureFiltering},
      {std::string("nopt"), "nopt"},
      {std::string(""), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.own ? "own \"" + *c.own + "\"" : "unset");
    if (c.own) setenv("GALLIVM_PERF", c.own->c_str(), 1);
    else unsetenv("GALLIVM_PERF");
    EXPECT_EQ(platform::PrepareSoftwareGl(), c.expected);
    const char* now = std::getenv("GALLIVM_PERF");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::string(now), c.expected);
    // A second start keeps what the first left.
    EXPECT_EQ(platform::PrepareSoftwareGl(), c.expected);
  }
}

}  // namespace
