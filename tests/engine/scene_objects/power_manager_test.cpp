// The power manager's two tuning values: defaults when the tuning file has none, the
// file's values when it has them, later changes reaching the manager, and no link left on
// the tree once the manager is gone.
#include "engine/scene_objects/power_manager.h"

#include "tests/engine/tuning/tuning_test_log.h"
#include "engine/tuning/tuning_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>

namespace {

void Change(TuningControl& control, const std::string& name, float value) {
  std::lock_guard<std::recursive_mutex> lock(control.Mutex);
  TParameterValue& record = control.GetValue(name);
  record.Value = value;
  TuningControl::ClampValue(record);
  control.SetParameter(name, record.Value);
}

TEST(PowerManagerTuning, AbsentValuesAreAddedWithTheCurrentDefaults) {
  TuningLogCapture log;
  TuningControl tuning;
  CPowerManager power;
  power.Init(tuning);
  EXPECT_TRUE(tuning.HasParameter("PowerManager.WaitTime"));
  EXPECT_TRUE(tuning.HasParameter("PowerManager.DecelerationSpeed"));
  EXPECT_FLOAT_EQ(tuning.GetValue("PowerManager.WaitTime").Value, 300.0f);
  EXPECT_FLOAT_EQ(tuning.GetValue("PowerManager.DecelerationSpeed").Value, 0.2f);
  EXPECT_FLOAT_EQ(power.WaitTime, 300.0f);
  EXPECT_FLOAT_EQ(power.DecelerationSpeed, 0.2f);
}

TEST(PowerManagerTuning, FileValuesWinAndChangesReachTheManager) {
  TuningLogCapture log;
  TuningControl tuning;
  const std::string text = "PowerManager.WaitTime 45\nPowerManager.DecelerationSpeed 0.5\n";
  ASSERT_TRUE(tuning.LoadText(text.data(), text.size()));
  CPowerManager power;
  power.Init(tuning);
  EXPECT_FLOAT_EQ(power.WaitTime, 45.0f);
  EXPECT_FLOAT_EQ(power.DecelerationSpeed, 0.5f);
  Change(tuning, "PowerManager.WaitTime", 120.0f);
  Change(tuning, "PowerManager.DecelerationSpeed", 0.25f);
  EXPECT_FLOAT_EQ(power.WaitTime, 120.0f);
  EXPECT_FLOAT_EQ(power.DecelerationSpeed, 0.25f);
}

// The tree outlives the power manager (the scene root destroys the manager it made before
// its own tree): changes announced afterwards reach no link of the dead manager, and a
// second Init moves the links instead of adding two more.
TEST(PowerManagerTuning, NoLinkOutlivesTheManager) {
  TuningLogCapture log;
  TuningControl tuning;
  const size_t linksBefore = tuning.Links1.size();
  // The manager lives in storage of the test's own: a change that reached a link of the
  // manager once it is gone would write the changed value there.
  alignas(CPowerManager) unsigned char storage[sizeof(CPowerManager)];
  CPowerManager* power = new (storage) CPowerManager();
  power->Init(tuning);
  power->Init(tuning);
  EXPECT_EQ(tuning.Links1.size(), linksBefore + 2);
  EXPECT_EQ(power->LinkedTuning(), &tuning);
  {
    TuningControl other;
    power->Init(other);
    EXPECT_EQ(tuning.Links1.size(), linksBefore) << "the links moved to the other tree";
    power->ReleaseTuning(other);
    EXPECT_EQ(power->LinkedTuning(), nullptr);
    EXPECT_EQ(other.Links1.size(), 0u);
  }
  power->Init(tuning);
  power->~CPowerManager();
  constexpr unsigned char kGone = 0xA5;
  std::memset(storage, kGone, sizeof storage);

  EXPECT_EQ(tuning.Links1.count("PowerManager.WaitTime"), 0u);
  EXPECT_EQ(tuning.Links1.count("PowerManager.DecelerationSpeed"), 0u);
  Change(tuning, "PowerManager.WaitTime", 60.0f);
  Change(tuning, "PowerManager.DecelerationSpeed", 0.5f);
  EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char b) { return b == kGone; }))
      << "a change reached the manager that is gone";

  // The tree goes on announcing its changes: a manager made afterwards takes its values
  // and follows them.
  CPowerManager next;
  next.Init(tuning);
  EXPECT_FLOAT_EQ(next.WaitTime, 60.0f);
  EXPECT_FLOAT_EQ(next.DecelerationSpeed, 0.5f);
  Change(tuning, "PowerManager.WaitTime", 90.0f);
  EXPECT_FLOAT_EQ(next.WaitTime, 90.0f);
}

}  // namespace
