// Tuning values used as counts: whole numbers within their range, the rest clamped and
// logged by name.
#include "engine/tuning/tuning_count.h"

#include "tuning_test_log.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TuningCount, ValuesOutsideTheRangeAreClampedWithALogLineNamingTheParameter) {
  const struct {
    float Value;
    std::size_t Count;
    bool Logged;
  } cases[] = {
      {4.0f, 4, false},
      {4.9f, 4, false},
      {2.0f, 2, false},
      {64.0f, 64, false},
      {64.5f, 64, false},  // its whole part is in range
      {1.9f, 2, true},
      {0.0f, 2, true},
      {-3.0f, 2, true},
      {65.0f, 64, true},
      {4e9f, 64, true},
      {1e30f, 64, true},  // beyond every integer type: compared before any conversion
      {INFINITY, 64, true},
      {-INFINITY, 2, true},
      {NAN, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    TuningLogCapture log;
    EXPECT_EQ(TuningCount("Clouds.NumLayers", c.Value, 2, 64), c.Count);
    EXPECT_EQ(log.CountContaining("Tuning value Clouds.NumLayers = "), c.Logged ? 1 : 0);
    if (c.Logged) {
      EXPECT_EQ(log.CountContaining("is out of its range [2, 64]; " + std::to_string(c.Count) + " is used"), 1);
    }
  }
}

TEST(TuningCount, ARangeOfOneValueAndARangeFromZero) {
  TuningLogCapture log;
  EXPECT_EQ(TuningCount("A", 7.0f, 1, 1), 1u);
  EXPECT_EQ(TuningCount("A", 1.0f, 1, 1), 1u);
  EXPECT_EQ(TuningCount("B", -0.5f, 0, 10), 0u);  // whole part -1: below the range
  EXPECT_EQ(TuningCount("B", 0.5f, 0, 10), 0u);
  EXPECT_EQ(log.CountContaining("Tuning value A = 7 "), 1);
  EXPECT_EQ(log.CountContaining("Tuning value B = -0.5 "), 1);
  EXPECT_EQ(log.CountContaining("Tuning value"), 2);
}

}  // namespace
