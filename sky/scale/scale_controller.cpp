#include "sky/scale/scale_controller.h"

#include "engine/base_application.h"
#include "engine/geometry/geometry.h"
#include "engine/tuning/tuning_count.h"
#include "services/log/log_line.h"
#include "services/math/pi.h"
#include "sky/scale/scale_dependent_value.h"

#include <OgreMath.h>
#include <OgreResourceGroupManager.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace {
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr float kRadToDeg = math::kDegreesPerRadianF;
const char kNumPointsKey[] = "Scale.NumPoints";
const char kAccelerationKey[] = "Scale.LevelChangeAcceleration";

std::string PointKey(std::size_t number) { return FormatString("Scale.%lu", static_cast<unsigned long>(number)); }
}  // namespace

ScaleController::ScaleController(TuningControl* tuning) : CTuningControlListener(tuning) {
  TransitionClock.Pause();
  LoadZoomMap();
}

ScaleController::~ScaleController() = default;

void ScaleController::LoadZoomMap() {
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  const std::string& group = groups.findGroupContainingResource(kZoomMapName);
  Ogre::DataStreamPtr stream = groups.openResource(kZoomMapName, group);
  ZoomMap.load(stream, "tga");
}

void ScaleController::Init() {
  GetParameter(kNumPointsKey, static_cast<float>(PointCount));
  AddParameterLink(kNumPointsKey, [this](float value) { UpdateScaleValues(value); });
  GetParameter(kAccelerationKey, kDefaultAcceleration);
  AddParameterLink(kAccelerationKey, [this](float value) { SetAcceleration(value); });
}

void ScaleController::SetAcceleration(float value) {
  if (!(value > 0.0f) || !std::isfinite(value)) {
    LogMessage(FormatString("%s: %s %g is not a positive number; %g is used.", __PRETTY_FUNCTION__, kAccelerationKey,
                            static_cast<double>(value), static_cast<double>(kDefaultAcceleration)));
    value = kDefaultAcceleration;
  }
  Acceleration = value;
}

void ScaleController::UpdateScaleValues(float value) {
  const std::size_t count = TuningCount(kNumPointsKey, value, kMinPoints, kMaxPoints);
  if (Control != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(Control->Mutex);
    // Stored back without announcing it: the link that runs here is the only reader.
    Control->GetValue(kNumPointsKey).Value = static_cast<float>(count);
    for (std::size_t k = count + 1; k <= kMaxPoints; ++k) {
      if (TuningControl::CLeaf* leaf = Control->Root.FindLeaf({"Scale", std::to_string(k)})) leaf->Hide();
    }
  }
  PointCount = count;
  Points.resize(count, LowerBound);
  LevelUsage.resize(count, 0);
  for (const TuningControl::THandle1& link : PointLinks) ClearParameterLink(link);
  PointLinks.clear();
  for (std::size_t k = 1; k <= count; ++k) {
    GetPoint(k - 1);
    PointLinks.push_back(AddParameterLink(PointKey(k), [this, k](float point) { SetPoints(k - 1, point); }));
  }
}

float ScaleController::GetPoint(std::size_t index) {
  return GetParameter(PointKey(index + 1), index < Points.size() ? Points[index] : LowerBound);
}

void ScaleController::SetPoints(std::size_t index, float value) {
  const std::vector<float> old = Points;
  const std::size_t count = Points.size();
  if (index >= count) return;
  for (std::size_t j = 0; j < index; ++j) value = std::min(value, GetPoint(j));
  Points[index] = value;
  for (std::size_t j = index + 1; j < count; ++j) Points[j] = std::min(value, GetPoint(j));
  UpperBound = Points[0];
  LowerBound = count > 2 ? Points[count - 2] : Points[count - 1];

  // Keep the scale at its place relative to the points.
  float s = Scale;
  std::size_t j = old.size() - 1;
  for (std::size_t i = 0; i + 1 < old.size(); ++i) {
    if (old[i] >= s && s > old[i + 1]) {
      j = i;
      break;
    }
  }
  if (j + 1 >= count) {
    s = LowerBound;
  } else if (!IsTransitionRunning() && !LevelMode) {
    const float t = (s - old[j]) / (old[j + 1] - old[j]);
    if (s >= LowerBound - kEpsilon && s <= 1.0f) {
      s = std::clamp((1.0f - t) * Points[j] + t * Points[j + 1], LowerBound, UpperBound);
    } else if (s > 1.0f) {
      s = 2.0f;
    }
  }
  Scale = s;
}

void ScaleController::StartTransition(float from, float to) {
  TransitionFrom = from;
  TransitionTo = to;
  const float distance = std::fabs(to - from);
  if (distance < 0.001f) {
    TransitionDuration = 0.0f;
    TransitionClock.Pause();
    return;
  }
  TransitionDuration = 2.0f * std::sqrt(distance / Acceleration);
  TransitionClock.Restart();
  TransitionClock.SetSpeed(LevelMode ? 1.0f : 10.0f);
  TransitionClock.Resume();
}

void ScaleController::Update() {
  if (IsTransitionRunning()) {
    TransitionClock.Advance();
    const float t = TransitionClock.Elapsed;
    const float d = TransitionTo - TransitionFrom;
    const float sign = d < 0.0f ? -1.0f : (d > 0.0f ? 1.0f : 0.0f);
    const float T = TransitionDuration;
    if (t <= T / 2.0f) {
      Scale = TransitionFrom + sign * (Acceleration / 2.0f) * t * t;
    } else if (t < T) {
      Scale = TransitionTo - sign * (Acceleration / 2.0f) * (T - t) * (T - t);
    } else {
      Scale = TransitionTo;
      TransitionClock.Pause();
    }
  }

  Interval = 0;
  Fraction = 0.0f;
  for (std::size_t i = 0; i + 1 < Points.size(); ++i) {
    if (Points[i] >= Scale && Scale >= Points[i + 1]) {
      Interval = i;
      const float width = Points[i] - Points[i + 1];
      // Two equal points: the scale sits on the first of them.
      Fraction = width > 0.0f ? std::clamp((Points[i] - Scale) / width, 0.0f, 1.0f) : 0.0f;
      break;
    }
  }
  for (ScaleDependentValueBase* value : Values) value->Update();
}

void ScaleController::SetLevel(std::size_t index) {
  if (LevelMode) {
    if (index >= PointCount) {
      SetLevelMode(true);
      return;
    }
    StartTransition(Scale, Points[index]);
    CurrentLevel = index;
    return;
  }
  const float target = index < PointCount ? Points[index] : 2.0f;
  if (std::fabs(target - Scale) > kEpsilon) StartTransition(Scale, target);
}

void ScaleController::SetScale(float scale) {
  if (IsTransitionRunning() || LevelMode) return;
  if (Scale >= LowerBound - kEpsilon && Scale <= 1.0f) {
    Scale = std::clamp(scale, LowerBound, UpperBound);
  } else if (Scale > 1.0f) {
    Scale = 2.0f;
  }
}

void ScaleController::SetLevelMode(bool on) {
  TransitionClock.Pause();
  if (on && !LevelMode) {
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < PointCount; ++i) {
      if (std::fabs(Points[i] - Scale) < std::fabs(Points[nearest] - Scale)) nearest = i;
    }
    CurrentLevel = nearest;
    StartTransition(Scale, Points[nearest]);
    ++LevelUsage[nearest];
  }
  LevelMode = on;
}

std::size_t ScaleController::PickRandomLevel(std::size_t lowest, std::size_t highest) {
  highest = std::min(highest, PointCount - 1);
  lowest = std::min(lowest, highest);
  if (FirstPick) {
    lowest = 0;
    highest = std::min<std::size_t>(2, PointCount - 1);
  } else if (lowest == highest) {
    return lowest;
  }
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  for (std::size_t level = lowest; level <= highest; ++level) {
    if (level != CurrentLevel) fewest = std::min(fewest, LevelUsage[level]);
  }
  std::vector<std::size_t> candidates;
  for (std::size_t level = lowest; level <= highest; ++level) {
    if (level != CurrentLevel && LevelUsage[level] <= fewest) candidates.push_back(level);
  }
  if (candidates.empty()) return kNoLevel;
  return candidates[static_cast<std::size_t>(std::rand()) % candidates.size()];
}

int ScaleController::ZoomClassAt(const Ogre::Vector3& point) const {
  const std::size_t width = ZoomMap.getWidth();
  const std::size_t height = ZoomMap.getHeight();
  if (width == 0 || height == 0) return 0;
  Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z;
  Ogre::Vector3 reference = Ogre::Vector3::UNIT_Y;
  float longitude = 0.0f;
  float latitude = 0.0f;
  DirectionToAngles(point, axis, reference, longitude, latitude);
  if (longitude < 0.0f) longitude += Ogre::Math::TWO_PI;
  float u = (longitude * kRadToDeg + 180.0f) / 360.0f;
  if (u > 1.0f) u -= 1.0f;
  const float v = (90.0f - latitude * kRadToDeg) / 180.0f;
  const auto x = static_cast<std::size_t>(std::min(static_cast<float>(width - 1),
                                                    std::max(0.0f, static_cast<float>(width) * u)));
  const auto y = static_cast<std::size_t>(std::min(static_cast<float>(height - 1),
                                                    std::max(0.0f, static_cast<float>(height) * v)));
  const float red = ZoomMap.getColourAt(x, y, 0).r;
  return std::clamp(static_cast<int>(red * 3.0f), 0, 2);
}

LevelChange ScaleController::ChooseLevelForPosition(const Ogre::Vector3& point, bool force, bool animate) {
  const int zoomClass = ZoomClassAt(point);
  const std::size_t lowest = LowestLevel[zoomClass];
  const std::size_t highest = HighestLevel[zoomClass];
  if (!force && CurrentLevel >= lowest && CurrentLevel <= highest) return LevelChange{};

  LevelMode = true;
  const std::size_t level = PickRandomLevel(lowest, highest);
  if (level >= PointCount || level == CurrentLevel) return LevelChange{};

  float target = Points[level];
  if (level == 0 && !FirstPick) {
    target = 0.77f + 0.23f * RandomUnit();
  }
  FirstPick = false;
  if (animate) {
    StartTransition(Scale, target);
  } else {
    // A change at once also ends a glide that may still run.
    TransitionClock.Pause();
    Scale = target;
    TransitionDuration = 0.0f;
  }
  LevelChange change;
  change.changed = true;
  change.previousLevel = CurrentLevel;
  change.newLevel = level;
  change.duration = TransitionDuration;
  CurrentLevel = level;
  ++LevelUsage[level];
  return change;
}
