// The view scale: how far the camera is zoomed. Scale points from the tuning file
// ("Scale.1" to "Scale.N") run from the whole-globe view (point 1, 1.0) down to the
// closest view (the last point, 0.0); 2.0 is the space view above them. The controller
// glides the scale between points with constant acceleration and deceleration, finds the
// interval and fraction of the scale once per frame, and updates every scale-dependent
// value. In level mode, which the automatic camera uses, the scale rests on one point (a
// level) and the next level is chosen at random among those that the zoom map allows at the
// camera's place, preferring the least used ones.
#pragma once

#include "engine/tuning/tuning_listener.h"
#include "services/time/scene_clock.h"

#include <OgreImage.h>
#include <OgreVector.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

class ScaleDependentValueBase;

// What ChooseLevelForPosition did; all zero when nothing changed.
struct LevelChange {
  bool changed = false;
  std::size_t previousLevel = 0;
  std::size_t newLevel = 0;
  float duration = 0.0f;  // transition clock seconds; 0 when the change was immediate
};

class ScaleController : public CTuningControlListener {
 public:
  static constexpr std::size_t kMinPoints = 2;
  static constexpr std::size_t kMaxPoints = 10;
  static constexpr std::size_t kNoLevel = static_cast<std::size_t>(-1);
  static constexpr float kDefaultAcceleration = 0.001f;
  static constexpr const char* kZoomMapName = "EarthBaseZoomMap.tga";

  // Loads the zoom map from the resource groups; an engine exception (no such file, no
  // decoder) reaches the caller.
  explicit ScaleController(TuningControl* tuning);
  ~ScaleController() override;

  // Reads and links "Scale.NumPoints" (and so the points) and "Scale.LevelChangeAcceleration".
  void Init();
  // Once per frame: the running transition, the interval and fraction, every value.
  void Update();

  // Moves to point `index` (beyond the points: to the space view, or in level mode to the
  // lowest scale).
  void SetLevel(std::size_t index);
  // Free zoom; only when no transition runs and level mode is off.
  void SetScale(float scale);
  void SetLevelMode(bool on);
  // The automatic camera's level choice for the place under `point` (globe frame).
  LevelChange ChooseLevelForPosition(const Ogre::Vector3& point, bool force, bool animate);
  // A random level in [lowest, highest] other than the current one, among the least used;
  // kNoLevel when there is none.
  std::size_t PickRandomLevel(std::size_t lowest, std::size_t highest);

  // The tuning side of the points.
  float GetPoint(std::size_t index);
  void SetPoints(std::size_t index, float value);
  void UpdateScaleValues(float value);

  // The "Scale.LevelChangeAcceleration" link; a value that is not above 0 is logged and
  // replaced by the default (the glide's duration divides by it).
  void SetAcceleration(float value);
  // Starts a glide from one scale to another (no move for less than 0.001).
  void StartTransition(float from, float to);
  bool IsTransitionRunning() const { return TransitionClock.IsRunning(); }
  // The zoom class (0 to 2) of the zoom map at a globe point.
  int ZoomClassAt(const Ogre::Vector3& point) const;

  std::size_t PointCount = kMinPoints;
  std::vector<float> Points{1.0f, 0.0f};
  std::vector<TuningControl::THandle1> PointLinks;
  float Scale = 1.0f;
  float LowerBound = 0.0f;
  float UpperBound = 1.0f;
  SceneClock TransitionClock;
  float TransitionFrom = 0.0f;
  float TransitionTo = 0.0f;
  float TransitionDuration = 0.0f;
  float Acceleration = kDefaultAcceleration;
  std::vector<ScaleDependentValueBase*> Values;  // not owned, in order of registration
  std::size_t Interval = 0;
  float Fraction = 0.0f;
  Ogre::Image ZoomMap;
  std::size_t CurrentLevel = 0;
  std::array<std::size_t, 3> LowestLevel{{0, 0, 0}};
  std::array<std::size_t, 3> HighestLevel{{2, 3, 4}};
  std::vector<std::size_t> LevelUsage = std::vector<std::size_t>(kMinPoints, 0);
  bool LevelMode = false;
  bool FirstPick = true;

 private:
  void LoadZoomMap();
};
