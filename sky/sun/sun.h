// The sun of the scene: the billboard "bb2_Sun01" of "sun.SSS" at the subsolar point on the
// sky sphere, turned to the camera and spun by noise and camera motion; the directional
// light "Sun" from the same direction; the visible fraction of the sun disc, measured with
// two occlusion queries over a pattern of test points; the lens flares and the rays.
#pragma once

#include "engine/tuning/tuning_listener.h"
#include "sky/scale/scale_dependent_value.h"
#include "sky/sun/sun_rays.h"

#include <OgreSphere.h>
#include <OgreVector.h>

#include <map>
#include <memory>
#include <vector>

namespace Ogre {
class Camera;
class Entity;
class HardwareOcclusionQuery;
class Light;
class SceneNode;
class Viewport;
}  // namespace Ogre

struct TContext;
class CLensFlaresSystem;

// The radius of the sky sphere on which the sun stands.
constexpr float kSunDistance = 3e8f;

class CSun : public CTuningControlListener {
 public:
  explicit CSun(const TContext* context);
  // Destroys the test entity and its mesh, the occlusion queries, the light and the flares;
  // the billboard and the rays belong to the scene.
  ~CSun() override;

  // Takes the billboard and the rays of the scene; without "bb2_Sun01" the sun stays inert
  // (no light, flares, rays, test points or queries).
  void Init();
  void AddToTuning();
  // Once per frame: placement, facing, spin, light, and the test points for the camera.
  void Update(float raysSpeed);
  // When the flares' render queue group starts, in every viewport the camera draws: the
  // visible fraction, the rays' line of sight and placement. `moon` may block the rays
  // (radius 0: no Moon).
  void UpdateVisibility(const Ogre::Sphere& moon);
  // The visible fraction of the sun disc, 0 to 1.
  float GetTotalAlpha() const;
  // The occlusion test of the sphere (centre, radius) just inside the far plane: the
  // fraction of the test points that passed the depth test when the scene's current viewport
  // was drawn last (in the last frame).
  float GetVisibility(const Ogre::Vector3& centre, float radius);

  Ogre::SceneNode* GetNode() const { return node; }
  CLensFlaresSystem* GetLensFlares() const { return lensFlares.get(); }
  SunRaySystem& GetRays() { return rays; }
  bool IsDisabled() const { return disabled; }

  int testSpokes = 20;
  int testPointsPerSpoke = 5;
  Ogre::SceneNode* node = nullptr;
  Ogre::Entity* billboard = nullptr;
  std::unique_ptr<CLensFlaresSystem> lensFlares;
  Ogre::Entity* testEntity = nullptr;
  bool createTestEntity = true;
  Ogre::Light* light = nullptr;
  Ogre::SceneNode* lightNode = nullptr;  // carries the light's direction
  float sunRadius = 0.0f;
  float billboardDiagonal = 0.0f;
  std::map<int, float> visibility;
  float rotationAngle;
  float noiseSpeed = 0.2f;
  float speedOnCameraMove = 3.0f;
  bool active = true;
  bool feedFlares = true;
  bool disabled = false;
  SunRaySystem rays;
  float noiseTime = 0.0f;
  float noiseFreq = 0.0f;
  float noiseScale = 0.0f;
  float noiseStrength = 0.0f;
  // One occlusion query per test point: the GL render system's query only answers whether
  // any sample passed, so every point is tested on its own and the passes are counted. The
  // test is read when the viewport is drawn next, so each viewport the camera draws (one per
  // monitor's window) has a set of its own, made when it is first tested.
  struct TPointTest {
    std::vector<Ogre::HardwareOcclusionQuery*> Queries;
    bool Issued = false;  // a result to read exists
    int OnScreen = 0;     // test points on the screen when the queries were issued
  };
  std::map<const Ogre::Viewport*, TPointTest> pointQueries;
  Ogre::Vector3 position = Ogre::Vector3::ZERO;
  const TContext* context;
  ScaleDependentValue<float> scaleFactor;

 private:
  void CreateTestEntity();
  void DestroyTestEntity();
  // Moves the node to the subsolar point and turns the light along it.
  void PlaceAtSubsolarPoint();
  // The sun's point just inside the camera's far plane and the disc's radius there;
  // false without a camera.
  bool FarPlaneDisc(const Ogre::Camera* camera, Ogre::Vector3& centre, float& radius, Ogre::Vector3& direction) const;
  void UpdateTestPoints(const Ogre::Vector3& centre, const Ogre::Vector3& spoke, const Ogre::Vector3& axis);

  // The viewport's set of queries, made when first asked for; null without a render system
  // or test points.
  TPointTest* PointTestOf(const Ogre::Viewport* viewport);

  std::vector<Ogre::Vector3> testPoints;  // what the test mesh holds
};
