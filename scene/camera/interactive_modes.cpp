// The camera under the user's mouse: interactive panning with its glide, the north lock and
// the rotation to north, and the observation and space views that follow from the scale.
#include "scene/camera/atlas_controlled_camera.h"

#include "services/context/context.h"
#include "services/math/pi.h"
#include "services/time/global_timer.h"
#include "sky/scale/scale_controller.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr float kDegToRad = math::kRadiansPerDegreeF;
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
// A flick glides for one second per 10 degrees of its last step.
constexpr float kGlideAnglePerSecond = 10.0f * math::kRadiansPerDegreeF;
// A release counts as a flick this soon after the drag began.
constexpr float kFlickSeconds = 0.1f;

float FrameStep() {
  const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  return timer != nullptr ? timer->Delta : 0.0f;
}

float SteadyTime(const TContext* context) {
  return context->steadyClock != nullptr ? context->steadyClock->Elapsed : 0.0f;
}
}  // namespace

void AtlasControlledCamera::Rotate(float x, float, float) {
  if (ObservationMode || Automatic) return;
  RotateInput = x * 0.01f;
}

void AtlasControlledCamera::Pan(float x, float y, bool) {
  if (Automatic) return;
  if (ObservationMode) {
    PanV = -y * (SpaceView ? MouseSpeed[0] : MouseSpeed[3]);
    PanH = -x * (SpaceView ? MouseSpeed[4] : MouseSpeed[7]);
    return;
  }
  Panning = true;
  PanStartTime = SteadyTime(Context);
  float vertical = MouseSpeed[0];
  float horizontal = MouseSpeed[4];
  if (!SpaceView) {
    const float f = TrajectoryFactor;
    vertical = (1.0f - f) * MouseSpeed[2] + f * MouseSpeed[1];
    horizontal = (1.0f - f) * MouseSpeed[6] + f * MouseSpeed[5];
  }
  PanV = LastPanV = -y * vertical;
  PanH = LastPanH = -x * horizontal;
}

void AtlasControlledCamera::EndPan(bool flick) {
  if (ObservationMode || Automatic) return;
  Panning = false;
  InertiaDuration = 0.0f;
  if (flick && SteadyTime(Context) - PanStartTime <= kFlickSeconds) {
    InertiaFactor = 1.0f;
    InertiaDuration = std::max(std::fabs(LastPanH), std::fabs(LastPanV)) / kGlideAnglePerSecond;
  } else {
    LastPanV = 0.0f;
    LastPanH = 0.0f;
  }
}

void AtlasControlledCamera::ApplyPan(float a, float b) {
  if (SpaceView || ObservationMode) {
    a = -a;
    b = -b;
  }
  if (ObservationMode) {
    // Look around from a fixed place: turn about the local vertical, pitch within limits.
    const Ogre::Vector3 up =
        CameraNode != nullptr ? CameraNode->_getDerivedPosition().normalisedCopy() : Heading.zAxis();
    Heading = Ogre::Quaternion(Ogre::Radian(2.0f * b), up) * Heading;
    Pitch = std::clamp(Pitch + 2.0f * a, MinPitch * kDegToRad, MaxPitch * kDegToRad);
  } else if (NorthLock) {
    // Along the meridian and the parallel, so that north stays up; a pole stops the pan.
    const Ogre::Vector3 x = Heading.xAxis();
    const Ogre::Vector3 z = Heading.zAxis();
    const Ogre::Vector3 north = Ogre::Vector3::UNIT_Z;
    Ogre::Quaternion q1(Ogre::Radian(a), x);
    const Ogre::Vector3 moved = q1 * z;
    const float phi = std::atan2(moved.crossProduct(north).dotProduct(x), moved.dotProduct(north));
    if (phi > 0.0f) q1 = z.getRotationTo(std::fabs(phi) < Ogre::Math::HALF_PI ? north : -north);
    const Ogre::Quaternion q2(Ogre::Radian(b), north);
    Heading = q2 * q1 * Heading;
  } else {
    const Ogre::Quaternion q1(Ogre::Radian(b), Heading.yAxis());
    const Ogre::Vector3 v = q1 * Heading.xAxis();
    const Ogre::Quaternion q2(Ogre::Radian(a), v);
    Heading = q1 * q2 * Heading;
  }
  Heading.normalise();
}

void AtlasControlledCamera::RotateToNorth(bool animate) {
  if (ObservationMode || Automatic) return;
  const Ogre::Vector3 d = GetTargetDirection().normalisedCopy();
  const Ogre::Vector3 n = (Ogre::Vector3::UNIT_Z - d).normalisedCopy();
  const Ogre::Vector3 y = Heading * Ogre::Vector3::UNIT_Y;
  const Ogre::Vector3 z = Heading * Ogre::Vector3::UNIT_Z;
  const Ogre::Vector3 t = z.crossProduct(n).crossProduct(z);
  const Ogre::Quaternion q = y.getRotationTo(t);
  if (animate) {
    AnimationDuration = GetRotationDuration(q);
    AnimationKind = kRotationToNorth;
    AnimationClock.Advance();
    AnimationStart = AnimationClock.Elapsed;
  }
  PendingRotation = q;
}

void AtlasControlledCamera::UpdateInteractive() {
  ApplyPan(PanV, PanH);
  PanV = 0.0f;
  PanH = 0.0f;

  if (std::fabs(RotateInput) > kEpsilon) {
    if (NorthLock) {
      ApplyPan(0.0f, RotateInput);
    } else {
      Heading = Ogre::Quaternion(Ogre::Radian(RotateInput), Heading.zAxis()) * Heading;
    }
    RotateInput = 0.0f;
  }

  // The glide after a flick slows linearly to a stop.
  if (!Panning && InertiaFactor > 0.0f && InertiaDuration > 0.0f) {
    const float speed = Context->steadyClock != nullptr ? Context->steadyClock->Speed : 1.0f;
    InertiaFactor = std::clamp(InertiaFactor - speed * FrameStep() / InertiaDuration, 0.0f, 1.0f);
    ApplyPan(InertiaFactor * LastPanV, InertiaFactor * LastPanH);
  }

  if (HeadingNode != nullptr) HeadingNode->setOrientation(Heading);

  const ScaleController* scale = Context->scaleController;
  const float s = scale != nullptr ? scale->Scale : 1.0f;
  const float m = scale != nullptr ? std::clamp(s, scale->LowerBound, scale->UpperBound) : s;
  SetTrajectoryPosition(s);

  if (IsCameraAttached()) {
    const bool above = s > m;
    const bool below = s < m;
    if (above) {
      // Towards the space view's field of view above the free-zoom range; held there beyond
      // one unit of scale above it.
      const float k = std::min(s - m, 1.0f);
      const float space = HorizontalToVerticalFov(SpaceFov);
      Camera->setFOVy(Ogre::Radian(k * space + (1.0f - k) * Camera->getFOVy().valueRadians()));
    }
    SpaceView = above;
    if (below) {
      ObservationMode = true;
    } else {
      ObservationMode = false;
      Pitch = 0.0f;
    }
  }
  if (CameraNode != nullptr) CameraNode->pitch(Ogre::Radian(Pitch));
}

void AtlasControlledCamera::UpdateAnimation() {
  AnimationClock.Advance();
  const float b = AnimationDuration < kEpsilon ? 1.0f : (AnimationClock.Elapsed - AnimationStart) / AnimationDuration;
  if (AnimationKind != kRotationToNorth) {
    if (b >= 1.0f) StopAnimation();
    return;
  }
  if (b < 1.0f) {
    // Eased in and out; the heading itself changes when the rotation ends.
    const float e = 0.5f - 0.5f * std::cos(Ogre::Math::PI * std::clamp(b, 0.0f, 1.0f));
    if (HeadingNode != nullptr) {
      HeadingNode->setOrientation(Ogre::Quaternion::Slerp(e, Ogre::Quaternion::IDENTITY, PendingRotation, false) *
                                  Heading);
    }
    return;
  }
  Heading = PendingRotation * Heading;
  PendingRotation = Ogre::Quaternion::IDENTITY;
  if (HeadingNode != nullptr) HeadingNode->setOrientation(Heading);
  StopAnimation();
}
