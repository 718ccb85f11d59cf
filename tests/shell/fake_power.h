// A machine's power for tests: every answer is set by the test, the clock moves only
// when told, and suspending only counts. The "a screensaver runs" flag stays the
// platform's: the programs using this header run with a scratch runtime folder.
#pragma once

#include "platform/power.h"
#include "tests/support/scratch_runtime.h"

#include <cstdint>

struct FakePowerState {
  bool notification = false;       // monitor power reported by messages
  bool monitorDevice = true;       // the monitor can be polled
  bool monitorQueryWorks = true;
  bool monitorOn = true;
  bool idleWorks = true;
  double idleSeconds = 0.0;
  bool policyWorks = true;
  platform::PowerPolicy policy;
  bool statusWorks = true;
  unsigned acLineStatus = platform::PowerStatus::kMains;
  bool suspendWorks = true;
  bool fallbackWorks = true;
  bool screensaverQueryWorks = true;
  bool otherScreensaverRuns = false;
  std::uint32_t now = 1000;

  int suspendCalls = 0;
  int fallbackCalls = 0;
  bool screensaverFlag = false;  // what the application set
};

class FakePower : public platform::Power {
 public:
  explicit FakePower(FakePowerState* state) : s_(state) {}

  bool RegisterMonitorPowerNotification(platform::WindowHandle) override { return s_->notification; }
  void UnregisterMonitorPowerNotification() override {}
  bool OpenMonitorDevice() override { return s_->monitorDevice; }
  void CloseMonitorDevice() override {}
  bool QueryMonitorPower(bool& on) override {
    if (!s_->monitorQueryWorks) return false;
    on = s_->monitorOn;
    return true;
  }
  bool IdleSeconds(double& seconds, unsigned& error) override {
    if (!s_->idleWorks) {
      error = 5;
      return false;
    }
    seconds = s_->idleSeconds;
    return true;
  }
  bool GetPowerPolicy(platform::PowerPolicy& policy, unsigned& error) override {
    if (!s_->policyWorks) {
      error = 6;
      return false;
    }
    policy = s_->policy;
    return true;
  }
  bool GetPowerStatus(platform::PowerStatus& status, unsigned& error) override {
    if (!s_->statusWorks) {
      error = 7;
      return false;
    }
    status.acLineStatus = s_->acLineStatus;
    return true;
  }
  bool Suspend(unsigned& error) override {
    ++s_->suspendCalls;
    error = 8;
    return s_->suspendWorks;
  }
  bool SuspendFallback(unsigned& error) override {
    ++s_->fallbackCalls;
    error = 9;
    return s_->fallbackWorks;
  }
  void SetScreensaverRunning(bool running) override { s_->screensaverFlag = running; }
  bool IsScreensaverRunning(bool& running) override {
    if (!s_->screensaverQueryWorks) return false;
    running = s_->otherScreensaverRuns;
    return true;
  }
  std::uint32_t Milliseconds() override { return s_->now; }

 private:
  FakePowerState* s_;
};
