#include "sky/time/time_tuning.h"

#include "engine/tuning/tuning_control.h"
#include "services/time/astronomical_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TimeTuning, AddsMissingParametersAndKeepsTheFilesValues) {
  TuningControl tree;
  const std::string text = "TimeSpeed 10\nTimeOffset.Hours 5\n";
  ASSERT_TRUE(tree.LoadText(text.data(), text.size()));
  ASSERT_FALSE(tree.HasParameter("TimeOffset.Days"));

  RegisterTimeTuning(&tree);

  struct Expected {
    const char* name;
    TuningControl::TPath path;
    float value;
  };
  const Expected expected[] = {{"TimeOffset.Hours", {"TimeOffset", "Hours"}, 5.0f},
                               {"TimeOffset.Days", {"TimeOffset", "Days"}, 0.0f},
                               {"TimeOffset.Months", {"TimeOffset", "Months"}, 0.0f},
                               {"TimeSpeed", {"TimeSpeed"}, 10.0f}};
  for (const Expected& e : expected) {
    const TuningControl::CLeaf* leaf = tree.Root.FindLeaf(e.path);
    ASSERT_NE(leaf, nullptr) << e.name;
    EXPECT_TRUE(leaf->Used) << e.name;
    EXPECT_EQ(tree.GetValue(e.name).Value, e.value) << e.name;
  }

  // The parameters only show in the tree: the clock keeps real speed and no offset.
  const AstronomicalClock& clock = GetAstronomicalClock();
  EXPECT_EQ(clock.speed, 1.0);
  EXPECT_EQ(clock.offsetDays, 0.0);
}

TEST(TimeTuning, DefaultsInAnEmptyTreeAndNoTree) {
  TuningControl tree;
  RegisterTimeTuning(&tree);
  EXPECT_EQ(tree.GetValue("TimeSpeed").Value, 1.0f);
  EXPECT_EQ(tree.GetValue("TimeOffset.Months").Value, 0.0f);
  RegisterTimeTuning(nullptr);
}

}  // namespace
