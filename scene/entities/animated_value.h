// A value eased from one end to the other over a time, stepped by the renderer's scene
// clock: it can be started, reversed half-way (it then runs back from where it is) and
// paused. The animated entities ease their playback speed with it.
#pragma once

#include "services/math/pi.h"
#include "services/time/global_timer.h"

#include <cmath>
#include <functional>

template <typename T>
class CAnimatedValue {
 public:
  enum TEasing { Linear = 0, Quadratic = 1, SineOut = 2, CosineInOut = 3, Custom = 4 };

  virtual ~CAnimatedValue() = default;

  // One step: the value at the clock's present time. Unchanged while paused or done.
  T Update() {
    if (!IsRunning()) return value;
    const float now = Now();
    if (!timerStarted) {
      lastTime = now;
      timerStarted = true;
    }
    elapsed += (now - lastTime) * rate;
    lastTime = now;
    const float t = duration > 0.0f ? elapsed / duration : 1.0f;
    const T target = reversed ? from : to;
    const T start = reversed ? to : from;
    if (t > 0.999f) {
      progress = 1.0f;
      value = target;
      if (onUpdate) onUpdate(value, 1.0f);
      if (onFinish) onFinish(value);
      return value;
    }
    float eased = t;
    switch (easing) {
      case Quadratic: eased = t * t; break;
      case SineOut: eased = std::sin(t * math::kHalfPiF); break;
      case CosineInOut: eased = 0.5f - 0.5f * std::cos(t * math::kPiF); break;
      case Custom:
        if (customEasing) eased = customEasing(t);
        break;
      default: break;
    }
    const float p = eased < 0.0f ? 0.0f : (eased > 1.0f ? 1.0f : eased);
    progress = p;
    value = start * (1.0f - p) + target * p;
    bool finished = false;
    if (p > 0.999f) {
      progress = 1.0f;
      value = target;
      if (onFinish) onFinish(value);
      finished = true;
    }
    // A listener may end the run early; a run that just ended is not finished twice.
    if (onUpdate && !onUpdate(value, progress) && !finished) {
      progress = 1.0f;
      value = target;
      if (onFinish) onFinish(value);
    }
    return value;
  }

  // Runs from `a` to `b` in `d` seconds from now; a paused value resumes at its saved rate.
  void Start(T a, T b, float d) {
    from = a;
    to = b;
    duration = d;
    reversed = false;
    lastTime = Now();
    timerStarted = true;
    elapsed = 0.0f;
    if (paused) {
      rate = savedRate;
      paused = false;
      lastTime = Now();
    }
    value = from;
    progress = 0.0f;
    if (onStart) onStart(value);
  }

  // Turns towards `from`; a running value continues from where it is.
  void Reverse() {
    reversed = true;
    if (IsRunning()) {
      progress = 1.0f - progress;
      lastTime = Now();
      timerStarted = true;
      elapsed = progress * duration;
    }
  }

  void Pause() {
    if (paused) return;
    savedRate = rate;
    rate = 0.0f;
    paused = true;
  }

  bool IsRunning() const { return std::fabs(rate) > 0.001f && progress <= 0.999f; }

  T from{};
  T to{};
  T value{};
  float lastTime = 0.0f;  // clock time of the last step, seconds
  float elapsed = 0.0f;   // run time so far, scaled by the rate
  float rate = 1.0f;      // 0 while paused
  float savedRate = 1.0f;
  bool timerStarted = false;
  bool paused = false;
  float duration = 1.0f;  // seconds
  float progress = 1.0f;  // 0 to 1; nothing runs until Start
  bool reversed = false;
  std::function<bool(T value, float progress)> onUpdate;  // false ends the run
  std::function<void(T value)> onStart;
  std::function<void(T value)> onFinish;
  int easing = Linear;
  std::function<float(float)> customEasing;

 protected:
  // The scene clock's time; 0 before the clock exists.
  static float Now() {
    const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
    return timer ? timer->Time : 0.0f;
  }
};
