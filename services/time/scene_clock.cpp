/*
 * Builds a local elapsed time from differences between readings of the global clock's Time. A
 * speed set between two advances applies to the whole step since the last reading.
 */
#include "services/time/scene_clock.h"

#include "services/time/global_timer.h"

#include <limits>

namespace {

// The global clock's time; false without a global clock.
bool GlobalNow(float& now) {
  const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  if (timer == nullptr) return false;
  now = timer->Time;
  return true;
}

}  // namespace

SceneClock::SceneClock() { HasTime = GlobalNow(LastTime); }

void SceneClock::Advance() {
  float now = 0.0f;
  if (GlobalNow(now)) AdvanceTo(now);
}

void SceneClock::AdvanceTo(float now) {
  if (!HasTime) {
    LastTime = now;
    HasTime = true;
  }
  Elapsed += (now - LastTime) * Speed;
  LastTime = now;
}

void SceneClock::Pause() {
  // Without this check a second Pause would save the speed 0, and Resume would leave the clock
  // standing.
  if (Paused) return;
  SavedSpeed = Speed;
  Speed = 0.0f;
  Paused = true;
}

void SceneClock::Resume() {
  if (!Paused) return;
  Speed = SavedSpeed;
  Paused = false;
  // A fresh reading keeps the paused time out of Elapsed even when Advance was not called
  // meanwhile.
  if (GlobalNow(LastTime)) HasTime = true;
}

void SceneClock::SetSpeed(float speed) {
  if (Paused) {
    SavedSpeed = speed;
  } else {
    Speed = speed;
  }
}

void SceneClock::Restart() {
  if (GlobalNow(LastTime)) HasTime = true;
  Elapsed = 0.0f;
}

bool SceneClock::IsRunning() const { return Speed > std::numeric_limits<float>::epsilon(); }
