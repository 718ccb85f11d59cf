// One airplane: a model of the airplane scene pack that flies at a fixed height along great
// circles toward the targets the dispatcher chooses, banks in its turns, fades where the
// globe hides it from the camera, flashes its lights over the night side and drags
// contrails behind its emitters ("Dummy_" nodes). Its group decides when it starts and
// stops; a group also makes new airplanes as copies of its models (Clone).
#pragma once

#include "engine/picking/object_picker.h"
#include "engine/tuning/tuning_listener.h"

#include <OgreMaterial.h>
#include <OgreVector.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Ogre {
class Entity;
class Pass;
class SceneNode;
}  // namespace Ogre

class CPlaneGroup;
struct TContext;

// The visibility of a point seen from the camera: Max × clamp((n·c − Min) × Scale, 0, 1)^Power,
// with n and c the directions of the point and of the camera from the globe's centre.
struct TPlaneAlphaParams {
  float Min = 1.0f;
  float Max = 1.0f;
  float Scale = 1.0f;
  float Power = 1.0f;
};
float PlaneAlpha(const Ogre::Vector3& position, const Ogre::Vector3& camera, const TPlaneAlphaParams& params);
// The same with the camera's direction from the globe's centre (unit length) given.
float PlaneAlphaTowards(const Ogre::Vector3& position, const Ogre::Vector3& cameraDirection,
                        const TPlaneAlphaParams& params);
// The same with the position's own direction from the centre (unit length) given.
float PlaneAlphaFacing(const Ogre::Vector3& up, const Ogre::Vector3& cameraDirection, const TPlaneAlphaParams& params);

// One frame of a turn under way (|turnRemaining| > epsilon): the yaw and the bank of the
// frame (radians); turnTotal and turnRemaining move on and both become 0 when it is over.
struct TTurnStep {
  float Yaw = 0.0f;
  float Bank = 0.0f;
};
TTurnStep StepTurn(float& turnTotal, float& turnRemaining, float step, float angleSpeed, float rollAngle);

// The signed heading change (degrees, about `up`) from `forward` toward `target` seen along
// the globe; 0 when it is 2 degrees or less.
float PlanTurn(const Ogre::Vector3& up, const Ogre::Vector3& forward, const Ogre::Vector3& target);

// One step along the great circle: from the unit up `r` and forward `f`, the yaw turns the
// heading, the step (radians) moves both along the circle and the bank rolls the up axis
// about the new forward axis. Returns the new unit up direction (position / radius) and the
// node axes.
struct TFlightFrame {
  Ogre::Vector3 Up;       // unit direction of the position
  Ogre::Vector3 X, Y, Z;  // the node's local axes
};
TFlightFrame FlyOn(const Ogre::Vector3& r, const Ogre::Vector3& f, float yaw, float bank, float step);

// Names: the root node name without its copy number ("Plane_Jet_01" -> "Plane_Jet") and the
// next name of a numbered series ("Glow07" -> "Glow08", "Glow" -> "Glow_01").
std::string PlaneNameOf(const std::string& nodeName);
std::string NextNumberedName(const std::string& text);
// NextNumberedName of `text` and on until no material of that name exists.
std::string MakeUniqueMaterialName(const std::string& text);

// A contrail point and one contrail per emitter.
struct TTracePoint {
  Ogre::Vector3 position = Ogre::Vector3::ZERO;
  Ogre::Vector3 direction = Ogre::Vector3::ZERO;
  Ogre::Vector3 noise = Ogre::Vector3::ZERO;
  float t = 0.0f;
  float alpha = 0.0f;
  // Every point but the newest stands still: its direction from the globe's centre and its
  // distance to the next older point are worked out once (zero and below zero until then).
  Ogre::Vector3 up = Ogre::Vector3::ZERO;
  float toOlder = -1.0f;
};

struct TTrace {
  std::deque<TTracePoint> points;  // front (newest) first
  float tcBase = 0.0f;
  float tcOffset = 0.0f;
};

class CPlane : public CObjectPicker::CGeomObject, public CTuningControlListener {
 public:
  // The airplane of an entity whose parent node is the airplane's root node; hidden, not
  // flying. Throws (Ogre::Exception) for an entity without a node or a scene without the
  // sun's node "bb2_Sun01".
  CPlane(Ogre::Entity* entity, CPlaneGroup* group, const TContext* context);
  ~CPlane() override;

  // Attaches the tuning tree and registers the airplane's and its lights' parameters.
  void AddToTuning(TuningControl* tuning);

  void Start();
  // One frame of flight; nothing when not flying.
  void Update();
  // Ends the flight: at once when forced, else only while the airplane cannot be seen (a
  // visible airplane only records when it was last seen).
  void Hide(bool force);
  float GetAlpha(const Ogre::Vector3& position) const;
  // A new airplane (owned by the caller) on a copy of this airplane's node tree.
  CPlane* Clone();
  // Puts every object under `node` into render queue `queue`.
  static void SetRenderQueueGroup(uint8_t queue, Ogre::SceneNode* node);

  // The ray test of the pick objects: only a flying airplane is hit, on its bounding box.
  CObjectPicker::TPickHit IntersectRay(const Ogre::Ray& ray) override;

  // Contrails (plane_traces.cpp) and lights (plane_lights.cpp).
  void UpdateTraces(float e);
  void SetupLights();
  void UpdateLights(float alpha);
  void HideGlowLights();

  // Position and forward direction (local Z axis) of the root node.
  Ogre::Vector3 FlightPosition() const;
  Ogre::Vector3 FlightHeading() const;

  // The flight clock moves on by the global clock's step.
  void AdvanceFlightClock();

  // Shared by all airplanes; written by the owner every frame before the groups update.
  static Ogre::Vector3 s_CameraPosition;

  const TContext* context;
  CPlaneGroup* group;
  Ogre::Entity* entity;
  Ogre::SceneNode* node;
  // The node the airplane flies under. While it does not fly its own node stands out of the
  // scene graph: the engine's walk of the scene passes over it and its lights, which it
  // would otherwise visit every frame, hidden as they are.
  Ogre::SceneNode* home = nullptr;
  std::string name;
  std::vector<Ogre::SceneNode*> emitters;
  std::vector<TTrace> traces;
  Ogre::MaterialPtr material;
  bool flying = false;
  float flightClock = 0.0f;
  float radius = 0.0f;
  float angularSpeed = 0.0f;
  float duration = 0.0f;
  float lastVisible = 0.0f;
  float turnTotal = 0.0f;
  float turnRemaining = 0.0f;
  float referenceSpeed = 0.0f;
  int textureCount = 1;
  TPlaneAlphaParams alphaParams;

  // Lights.
  std::vector<Ogre::Entity*> redLights;
  std::vector<Ogre::Entity*> whiteLights;
  std::vector<Ogre::Entity*> glowLights;
  Ogre::SceneNode* sunNode = nullptr;
  float flashClock = 0.0f;
  float phaseTime = 3.0f;
  float redOnTime = 0.7f;
  float whiteOffsetTime = 1.2f;
  float whiteOnTime = 0.7f;
  float borderStart = 0.0f;
  float borderWidth = 0.0f;
  bool lightsEnabled = false;

 private:
  // The first pass of the technique with which the entity's first sub-entity renders.
  Ogre::Pass* RenderPass() const;
};

// The light factor over the night side: 1 where the sun is far below the horizon, falling to
// 0 across the day-night border (border start and width in terms of the cosine between the
// airplane's and the sun's directions), times the airplane's visibility.
float PlaneLightFactor(const Ogre::Vector3& position, const Ogre::Vector3& sun, float borderStart, float borderWidth,
                       float alpha);

// Which lights a flash clock shows: red from 0 to RedOnTime of each phase, white from
// WhiteOffsetTime for WhiteOnTime.
struct TFlashState {
  bool Red = false;
  bool White = false;
};
TFlashState FlashState(float clock, float phaseTime, float redOnTime, float whiteOffsetTime, float whiteOnTime);
