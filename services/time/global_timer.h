// The renderer's scene clock: real time from the engine's timer, scaled by an adjustable
// speed. One per process, reached through the engine's singleton accessor.
#pragma once

#include <OgreSingleton.h>

#include <functional>

namespace Ogre {
class Timer;
}

class CGlobalTimer : public Ogre::Singleton<CGlobalTimer> {
 public:
  // Milliseconds since the clock's last reset, and the reset itself.
  using TReadMilliseconds = std::function<unsigned long()>;
  using TReset = std::function<void()>;

  // On the engine root's timer (not owned).
  explicit CGlobalTimer(Ogre::Timer* timer);
  // On another clock (tests).
  CGlobalTimer(TReadMilliseconds read, TReset reset);
  ~CGlobalTimer();

  CGlobalTimer(const CGlobalTimer&) = delete;
  CGlobalTimer& operator=(const CGlobalTimer&) = delete;

  // Advances Time by the real time since the last update times Speed. After an hour of
  // engine time the engine's timer starts again from zero; Time runs on.
  void Update();

  // The engine timer's reading now, in seconds.
  float Now() const;

  float Time = 0.0f;   // the scene clock, seconds
  float Delta = 0.0f;  // what the last Update added to Time
  float Last = 0.0f;   // the engine timer's reading at the last Update, seconds
  float Speed = 1.0f;
  Ogre::Timer* Timer = nullptr;

 private:
  TReadMilliseconds m_Read;
  TReset m_Reset;
};
