#include "scene/camera/atlas_controlled_camera.h"

#include "engine/base_application.h"
#include "engine/tuning/tuning_count.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "services/log/log_line.h"
#include "services/math/pi.h"
#include "sky/scale/scale_controller.h"
#include "sky/sun/sun.h"

#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace {
constexpr float kDegToRad = math::kRadiansPerDegreeF;
constexpr float kDefaultMoveSpeed = 0.01f;
constexpr float kDefaultMaxRoll = 0.0f;
constexpr float kDefaultTurnSpeed = 0.2f;  // degrees per second
constexpr float kFlightClockSpeed = 0.675f;
const std::string kPrefix = "Camera.Atlas.";
constexpr std::size_t kMostLevelsUntilFade = 1000;

std::string Key(const char* name) { return kPrefix + name; }
}  // namespace

AtlasControlledCamera::AtlasControlledCamera(const TContext* context, Ogre::SceneNode* sceneRootNode)
    : CEarthAnimableCamera(context->tuning, sceneRootNode != nullptr ? sceneRootNode->getCreator() : nullptr),
      Context(context),
      SceneRootNode(sceneRootNode),
      ClipPlanes(context->scaleController, context->tuning, Key("ClipPlanes"), {"Near", "Far"}),
      MaxRoll(context->scaleController, context->tuning, Key("WallpaperMode"), {"MaxRollAngle"}, &kDefaultMaxRoll),
      MinAngle(40.0f * kDegToRad),
      MaxAngle(80.0f * kDegToRad),
      MoveSpeed(context->scaleController, context->tuning, Key("WallpaperMode"), {"MoveAngleSpeed"},
                &kDefaultMoveSpeed) {
  Roll = PickRoll(0);
  ClockC.Pause();
  LinkTuning();
}

AtlasControlledCamera::~AtlasControlledCamera() = default;

const Ogre::SceneNode* AtlasControlledCamera::SunNode() const {
  return Context != nullptr && Context->sun != nullptr ? Context->sun->GetNode() : nullptr;
}

void AtlasControlledCamera::LinkTuning() {
  GetParameter(Key("CameraAltitude.Near"), NearAltitude);
  GetParameter(Key("CameraAltitude.Far"), FarAltitude);
  AddParameterLink(Key("CameraAltitude.Near"), Key("CameraAltitude.Far"), [this](float nearAlt, float farAlt) {
    NearAltitude = nearAlt;
    FarAltitude = farAlt;
  });

  // One four-value link per control point, first of the trajectory, then of the function spline.
  for (int spline = 0; spline < 2; ++spline) {
    TrajectorySpline& target = spline == 0 ? Trajectory : FunctionSpline;
    const char* suffix = spline == 0 ? "" : "2";
    for (std::size_t k = 0; k < target.Points.size(); ++k) {
      const std::string base = FormatString("%sTrajectorySpline.%lu.", kPrefix.c_str(), static_cast<unsigned long>(k));
      const std::string names[4] = {base + "Location" + suffix, base + "Displacement" + suffix, base + "FOV" + suffix,
                                    base + "TargetAlt" + suffix};
      const TTrajectoryPoint& point = target.Points[k];
      const float defaults[4] = {point.Location, point.Displacement, point.FOV, point.TargetAlt};
      for (int i = 0; i < 4; ++i) GetParameter(names[i], defaults[i]);
      AddParameterLink(names[0], names[1], names[2], names[3],
                       [&target, k](float location, float displacement, float fov, float targetAlt) {
                         target.Points[k] = TTrajectoryPoint{location, displacement, fov, targetAlt};
                       });
    }
  }

  GetParameter(Key("FOV.Power"), FovPower);
  AddParameterLink(Key("FOV.UseFunction"), Key("FOV.Power"), [this](float use, float power) {
    FovFunction = use > 0.5f;
    FovPower = power;
  });
  GetParameter(Key("Space.SpaceFOV"), SpaceFov);
  AddParameterLink(Key("Space.SpaceFOV"), [this](float fov) { SpaceFov = fov; });

  GetParameter(Key("TargetAltitude.Power1"), TargetPower1);
  GetParameter(Key("TargetAltitude.Power2"), TargetPower2);
  GetParameter(Key("TargetAltitude.MidValue"), TargetMidValue);
  GetParameter(Key("TargetAltitude.MidPosition"), TargetMidPosition);
  AddParameterLink(Key("TargetAltitude.UseFunction"), Key("TargetAltitude.Power1"), Key("TargetAltitude.Power2"),
                   Key("TargetAltitude.MidValue"), Key("TargetAltitude.MidPosition"),
                   [this](float use, float power1, float power2, float midValue, float midPosition) {
                     TargetFunction = use > 0.5f;
                     TargetPower1 = power1;
                     TargetPower2 = power2;
                     TargetMidValue = midValue;
                     TargetMidPosition = std::clamp(midPosition, 0.0f, 1.0f);
                   });

  GetParameter(Key("ObservationMode.MinPitch"), MinPitch);
  GetParameter(Key("ObservationMode.MaxPitch"), MaxPitch);
  AddParameterLink(Key("ObservationMode.MinPitch"), Key("ObservationMode.MaxPitch"), [this](float low, float high) {
    MinPitch = low;
    MaxPitch = high;
  });

  static const char* const kSpeedGroups[4] = {"Space", "MaxHeight", "MinHeight", "ObservationMode"};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string vertical = kPrefix + kSpeedGroups[i] + ".MouseSpeedV";
    const std::string horizontal = kPrefix + kSpeedGroups[i] + ".MouseSpeedH";
    GetParameter(vertical, MouseSpeed[i]);
    GetParameter(horizontal, MouseSpeed[i + 4]);
    AddParameterLink(vertical, horizontal, [this, i](float v, float h) {
      MouseSpeed[i] = v;
      MouseSpeed[i + 4] = h;
    });
  }

  GetParameter(Key("WallpaperMode.ChangeDirMinTime"), MinWait);
  GetParameter(Key("WallpaperMode.ChangeDirMaxTime"), MaxWait);
  GetParameter(Key("WallpaperMode.ChangeDirMinAngle"), 40.0f);
  GetParameter(Key("WallpaperMode.ChangeDirMaxAngle"), 80.0f);
  GetParameter(Key("WallpaperMode.ChangeDirAngleSpeed"), kDefaultTurnSpeed);

  AddParameterLink(Key("WallpaperMode.ChangeDirMinTime"), Key("WallpaperMode.ChangeDirMaxTime"),
                   [this](float shortest, float longest) {
                     MinWait = shortest;
                     MaxWait = longest;
                     TurnDirection = (std::rand() & 1) != 0;
                     RestartWait();
                   });
  AddParameterLink(Key("WallpaperMode.MinDuration"), Key("WallpaperMode.MaxDuration"),
                   [this](float shortest, float longest) {
                     MinStay = shortest;
                     MaxStay = longest;
                   });
  AddParameterLink(Key("WallpaperMode.NumLevelsTillFadeMin"), Key("WallpaperMode.NumLevelsTillFadeMax"),
                   [this](float fewest, float most) {
                     FewestLevelsUntilFade = static_cast<int>(
                         TuningCount(Key("WallpaperMode.NumLevelsTillFadeMin"), fewest, 1, kMostLevelsUntilFade));
                     MostLevelsUntilFade = std::max(
                         static_cast<int>(TuningCount(Key("WallpaperMode.NumLevelsTillFadeMax"), most, 0,
                                                      kMostLevelsUntilFade)),
                         FewestLevelsUntilFade);
                     LevelsUntilFade = std::uniform_int_distribution<int>(FewestLevelsUntilFade,
                                                                          MostLevelsUntilFade)(ProgramRandom());
                   });
  AddParameterLink(Key("WallpaperMode.ChangeDirMinAngle"), Key("WallpaperMode.ChangeDirMaxAngle"),
                   Key("WallpaperMode.ChangeDirAngleSpeed"),
                   [this](float smallest, float largest, float speed) { SetDirectionChangeAngles(smallest, largest, speed); });
}

void AtlasControlledCamera::SetDirectionChangeAngles(float smallest, float largest, float speed) {
  MinAngle = smallest * kDegToRad;
  MaxAngle = largest * kDegToRad;
  if (!(speed > 0.0f) || !std::isfinite(speed)) {
    // A turn lasts its angle divided by this speed.
    LogMessage(FormatString("%s: Camera.Atlas.WallpaperMode.ChangeDirAngleSpeed %g is not a positive number; %g is used.",
                            __PRETTY_FUNCTION__, static_cast<double>(speed), static_cast<double>(kDefaultTurnSpeed)));
    speed = kDefaultTurnSpeed;
  }
  TurnSpeed = speed * kDegToRad;
}

void AtlasControlledCamera::RestartWait() {
  ClockB.Restart();
  ClockB.Elapsed = -(MinWait + (MaxWait - MinWait) * RandomUnit());
}

void AtlasControlledCamera::CreateNodes() {
  if (SceneRootNode == nullptr) return;
  HeadingNode = SceneRootNode->createChildSceneNode(MakeUniqueName("AtlasControlledCamera"));
  PositionNode = HeadingNode->createChildSceneNode(MakeUniqueName("AtlasControlledCamera"));
  if (CameraNode != nullptr) {
    if (Ogre::SceneNode* parent = CameraNode->getParentSceneNode()) parent->removeChild(CameraNode);
    PositionNode->addChild(CameraNode);
  }
  JumpToRandomPlace(3, 15.0f, 30.0f);
}

float AtlasControlledCamera::EarthRadius() const { return Context->earthSphere.getRadius(); }

std::unique_ptr<AtlasControlledCamera> CreateFlyingCamera(const TContext* context, Ogre::SceneNode* sceneRootNode,
                                                          Ogre::Camera* engineCamera, bool continuous) {
  auto camera = std::make_unique<AtlasControlledCamera>(context, sceneRootNode);
  camera->CreateNodes();
  camera->SetTrajectoryPosition(0.5f);
  camera->ClockA.SetSpeed(kFlightClockSpeed);
  camera->ClockB.SetSpeed(kFlightClockSpeed);
  camera->AttachCamera(engineCamera);
  camera->Automatic = true;
  camera->Continuous = continuous;
  if (context->scaleController != nullptr) context->scaleController->SetLevelMode(true);
  return camera;
}
