// The camera's per-frame update: the automatic flights over the globe and the trajectory
// that places the engine camera for any view scale.
#include "scene/camera/atlas_controlled_camera.h"

#include "engine/base_application.h"
#include "services/context/context.h"
#include "services/math/pi.h"
#include "services/time/global_timer.h"
#include "sky/scale/scale_controller.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace {
constexpr float kDegToRad = math::kRadiansPerDegreeF;
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
// Every field of view of the tuning is the horizontal angle of a 16:9 frame.
constexpr float kTuningAspect = 1.7777778f;

float FrameStep() {
  const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  return timer != nullptr ? timer->Delta : 0.0f;
}

// A unit vector at right angles to `d`.
Ogre::Vector3 Perpendicular(const Ogre::Vector3& d) {
  const Ogre::Vector3 p = std::fabs(d.x) > std::fabs(d.z) ? Ogre::Vector3(-d.y, d.x, 0.0f)
                                                           : Ogre::Vector3(0.0f, -d.z, d.y);
  return p.normalisedCopy();
}

float RandomSign() { return (std::rand() & 1) != 0 ? -1.0f : 1.0f; }
}  // namespace

float HorizontalToVerticalFov(float horizontalDegrees) {
  return 2.0f * std::atan(std::tan(horizontalDegrees * kDegToRad / 2.0f) / kTuningAspect);
}

void AtlasControlledCamera::Update() {
  if (CameraNode != nullptr) CameraNode->setOrientation(Ogre::Quaternion::IDENTITY);
  if (AnimationKind != kNoAnimation) {
    UpdateAnimation();
  } else if (Automatic) {
    UpdateAutomatic();
  } else {
    UpdateInteractive();
  }
  if (HeadingNode != nullptr) HeadingNode->_update(true, false);
}

void AtlasControlledCamera::UpdateAutomatic() {
  const float t = Context->sceneTime;
  const float dt = FrameStep();
  ScaleController* scale = Context->scaleController;

  if (FirstRun) {
    NextChangeTime = t + 3.0f;
    FirstRun = false;
  }
  const float c = NextChangeTime - t;
  const bool due = c <= 0.0f;
  const int n = LevelsUntilFade;

  if (!Continuous) {
    float x;
    if (due && n <= 0) {
      // Black now: jump to a new place below the sun.
      FadeStart = t;
      LevelsUntilFade =
          std::uniform_int_distribution<int>(FewestLevelsUntilFade, MostLevelsUntilFade)(ProgramRandom());
      JumpToRandomPlace(0, 15.0f, 30.0f);
      x = std::fabs(c) / FadeDuration;
    } else {
      // Fading out over the last moments before a fade is due.
      x = n > 0 ? 1.0f : std::fabs(c) / FadeDuration;
    }
    // Fading in after a jump, and at start-up.
    const float y = std::fabs(t - FadeStart) / FadeDuration;
    FadeFactor = std::clamp(std::min(x, y), 0.0f, 1.0f);
    if (due) --LevelsUntilFade;
  }

  if (scale != nullptr) {
    const Ogre::Vector3 point = Heading.zAxis() * EarthRadius();
    const LevelChange change = scale->ChooseLevelForPosition(point, due, n > 0);
    if (change.changed) {
      RollFrom = Roll;
      RollTo = PickRoll(change.newLevel);
      NextChangeTime = t + change.duration + MinStay + (MaxStay - MinStay) * RandomUnit();
      if (change.duration > kEpsilon) {
        ClockC.Restart();
        ClockC.SetSpeed(1.0f / change.duration);
        ClockC.Resume();
      } else {
        Roll = RollTo;
      }
    }
  }

  if (ClockC.IsRunning()) {
    ClockC.Advance();
    const float e = ClockC.Elapsed;
    if (e >= 1.0f) {
      ClockC.Pause();
      Roll = RollTo;
    } else {
      const float w = 0.5f - 0.5f * std::cos(Ogre::Math::PI * std::clamp(e, 0.0f, 1.0f));
      Roll = (1.0f - w) * RollFrom + w * RollTo;
    }
  }

  UpdateDirectionChange();

  const float forward = ClockA.Speed * dt * MoveSpeed.Value;
  Heading = Ogre::Quaternion(Ogre::Radian(-forward), Heading.xAxis()) * Heading;

  if (HeadingNode != nullptr) HeadingNode->setOrientation(Heading);
  if (CameraNode != nullptr) {
    CameraNode->pitch(Ogre::Radian(Pitch));
    CameraNode->roll(Ogre::Radian(Roll));
  }
  SetTrajectoryPosition(scale != nullptr ? scale->Scale : 1.0f);
}

float AtlasControlledCamera::PickRoll(std::size_t level) {
  const float limit = level < MaxRoll.Points.size() ? MaxRoll.Points[level] * kDegToRad : 0.0f;
  if (std::fabs(limit) < 0.001f) return 0.0f;
  const float low = std::min(limit, std::max(-limit, Roll - limit / 2.0f));
  const float high = std::min(limit, std::max(-limit, Roll + limit / 2.0f));
  return low + (high - low) * RandomUnit();
}

void AtlasControlledCamera::UpdateDirectionChange() {
  const float dt = FrameStep();
  ClockB.Advance();
  if (ClockB.Elapsed > 0.0f && !(RemainingTurn > 0.0f)) {
    TurnDirection = (std::rand() & 1) != 0;
    const float angle = MinAngle + (MaxAngle - MinAngle) * RandomUnit();
    if (!(angle > 0.0f)) {
      // No turn this time: wait for the next one.
      RestartWait();
      return;
    }
    RemainingTurn = angle;
    TurnFrequency = Ogre::Math::PI / (angle / TurnSpeed);
    ClockA.Advance();
    TurnStart = ClockA.Elapsed;
  }
  if (RemainingTurn > 0.0f) {
    ClockA.Advance();
    const float s = std::sin((ClockA.Elapsed - TurnStart) * TurnFrequency);
    const float step = std::fabs(0.5f * s) * ClockA.Speed * dt * TurnSpeed * Ogre::Math::PI;
    RemainingTurn -= step;
    Heading = Ogre::Quaternion(Ogre::Radian(TurnDirection ? step : -step), Heading.zAxis()) * Heading;
    if (!(RemainingTurn > 0.0f)) RestartWait();
  }
}

void AtlasControlledCamera::JumpToRandomPlace(int mode, float smallest, float largest) {
  Ogre::Vector3 d;
  if (Context->sun != nullptr) {
    const Ogre::SceneNode* sun = SunNode();
    d = sun != nullptr ? sun->getPosition().normalisedCopy() : Ogre::Vector3::UNIT_Y;
    if (mode == 3) {
      // A random point on the day-night line.
      const Ogre::Vector3 p = Perpendicular(d);
      d = Ogre::Quaternion(Ogre::Radian(Ogre::Math::TWO_PI * RandomUnit()), d) * p;
    }
  } else {
    const float z = 2.0f * RandomUnit() - 1.0f;
    const float phi = Ogre::Math::TWO_PI * RandomUnit();
    const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
    d = Ogre::Vector3(std::cos(phi) * ring, std::sin(phi) * ring, z);
  }

  if (smallest > kEpsilon || largest > kEpsilon) {
    smallest *= kDegToRad;
    largest *= kDegToRad;
    const float s1 = RandomSign();
    const float s2 = RandomSign();
    const Ogre::Vector3 axis1 = Perpendicular(d);
    d = Ogre::Quaternion(Ogre::Radian(s1 * (smallest + (largest - smallest) * RandomUnit())), axis1) * d;
    const Ogre::Vector3 axis2 = d.crossProduct(axis1).normalisedCopy();
    d = Ogre::Quaternion(Ogre::Radian(s2 * (smallest + (largest - smallest) * RandomUnit())), axis2) * d;
  }

  const Ogre::Vector3 up = std::fabs(d.dotProduct(Ogre::Vector3::UNIT_Z)) > 0.99f ? Ogre::Vector3::UNIT_Y
                                                                                 : Ogre::Vector3::UNIT_Z;
  const Ogre::Vector3 x = up.crossProduct(d).normalisedCopy();
  const Ogre::Vector3 y = d.crossProduct(x).normalisedCopy();
  Heading = Ogre::Quaternion(x, y, d);
  Heading = Ogre::Quaternion(Ogre::Radian((90.0f * RandomUnit() - 45.0f) * kDegToRad), d) * Heading;
}

Ogre::Vector3 AtlasControlledCamera::GetTargetDirection() { return Heading.zAxis(); }

void AtlasControlledCamera::SetTrajectoryPosition(float factor) {
  if (PositionNode == nullptr) return;
  const float R = EarthRadius();
  PositionNode->resetOrientation();
  const float f = std::clamp(factor, 0.0f, 1.0f);
  TrajectoryFactor = f;
  const TrajectorySpline& spline = TargetFunction || FovFunction ? FunctionSpline : Trajectory;
  const TTrajectoryPoint P = spline.Evaluate(f);
  const float altitude = (1.0f - P.Location) * NearAltitude + P.Location * FarAltitude;
  PositionNode->setPosition(0.0f, P.Displacement, R + altitude);
  PositionNode->_update(true, false);
  if (!IsCameraAttached()) return;

  const Ogre::Vector3 z = PositionNode->_getDerivedOrientation().zAxis();
  float targetAltitude = P.TargetAlt;
  if (TargetFunction) {
    const float first = FunctionSpline.Evaluate(0.0f).TargetAlt;
    const float last = FunctionSpline.Evaluate(1.0f).TargetAlt;
    const float m = TargetMidValue;
    const float p = TargetMidPosition;
    if (p > f) {
      const float a = std::pow(1.0f - f / p, TargetPower1);
      targetAltitude = a * first + (1.0f - a) * m;
    } else {
      // At a middle position of 1 the factor can only be 1 here: the middle value.
      const float v = 1.0f - p > 0.0f ? std::clamp(1.0f - (f - p) / (1.0f - p), 0.0f, 1.0f) : 1.0f;
      const float a = std::pow(v, TargetPower2);
      targetAltitude = a * m + (1.0f - a) * last;
    }
  }
  const Ogre::Vector3 target = z * (R + targetAltitude);
  const Ogre::Vector3 d = (target - PositionNode->_getDerivedPosition()).normalisedCopy();

  // The shortest rotation of the camera's view onto the target, in double precision.
  const Ogre::Vector3 w = Camera->getDerivedDirection();
  const double wx = w.x, wy = w.y, wz = w.z, dx = d.x, dy = d.y, dz = d.z;
  const double n = std::sqrt((wx * wx + wy * wy + wz * wz) * (dx * dx + dy * dy + dz * dz));
  const double b = n + (wx * dx + wy * dy + wz * dz);
  if (std::fabs(b - 2.0 * n) >= DBL_EPSILON) {
    Ogre::Quaternion q;
    if (b < n * 1e-100) {
      q.FromAngleAxis(Ogre::Radian(Ogre::Math::PI), Camera->getDerivedRight());
    } else {
      const double cx = wy * dz - wz * dy, cy = wz * dx - wx * dz, cz = wx * dy - wy * dx;
      const double length = std::sqrt(b * b + cx * cx + cy * cy + cz * cz);
      q = Ogre::Quaternion(static_cast<float>(b / length), static_cast<float>(cx / length),
                           static_cast<float>(cy / length), static_cast<float>(cz / length));
    }
    PositionNode->rotate(q, Ogre::Node::TS_WORLD);
    PositionNode->_update(true, false);
  }

  float fov = P.FOV;
  if (FovFunction) {
    const float m = std::pow(1.0f - f, FovPower);
    fov = m * FunctionSpline.Evaluate(0.0f).FOV + (1.0f - m) * FunctionSpline.Evaluate(1.0f).FOV;
  }
  Camera->setFOVy(Ogre::Radian(HorizontalToVerticalFov(fov)));

  const Ogre::Vector2 clip = GetClipPlanes();
  Camera->setFarClipDistance(clip.y);
  Camera->setNearClipDistance(clip.x);
}

Ogre::Vector2 AtlasControlledCamera::GetClipPlanes() {
  const float altitude = CameraNode != nullptr ? CameraNode->_getDerivedPosition().length() : 0.0f;
  const float h = altitude - EarthRadius() + NearAltitude;
  const float nearClip = std::max(h + ClipPlanes.Value.x, 0.001f);
  const float farClip = std::max(h + ClipPlanes.Value.y, nearClip + 1.0f);
  return Ogre::Vector2(nearClip, farClip);
}
