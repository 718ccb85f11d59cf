// A stopwatch on the global clock: time of its own that runs at an adjustable speed, can
// pause and start again from zero. The scene root keeps two of them; the camera and the
// scale controller keep their own.
#pragma once

struct SceneClock {
  // Starts at the global clock's time, when there is a global clock.
  SceneClock();

  // Adds the global time since the last advance, times the speed, to the elapsed time. A
  // clock made before the global clock takes its first reading here.
  void Advance();
  // The same step at a given global time.
  void AdvanceTo(float now);
  // Stops the clock and keeps its speed for Resume; nothing for a paused clock.
  void Pause();
  // Runs on at the kept speed from the global time now; nothing for a running clock.
  void Resume();
  // The speed from now on; a paused clock keeps it for Resume and stays paused.
  void SetSpeed(float speed);
  // Elapsed time 0 from the global time now.
  void Restart();
  // True while the speed is above the float epsilon; a paused clock has speed 0.
  bool IsRunning() const;

  float LastTime = 0.0f;  // global time of the last reading, seconds
  float Elapsed = 0.0f;   // seconds
  float Speed = 1.0f;
  float SavedSpeed = 1.0f;
  bool HasTime = false;   // a global time was read
  bool Paused = false;
};
