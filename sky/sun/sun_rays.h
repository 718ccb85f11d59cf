// The crown of rays around the sun billboard: each ray entity of "sun.SSS" ("Sunray01_01",
// "Sunray01_02", ...) shows and hides on its own random timer with soft fades, its length
// breathes with noise, and it goes dark, with a short fade, while the line of sight to its
// tip is blocked by the globe or the Moon.
#pragma once

#include "engine/tuning/tuning_listener.h"
#include "services/time/scene_clock.h"

#include <OgreSphere.h>
#include <OgreVector.h>

#include <vector>

namespace Ogre {
class Camera;
class Entity;
class SceneManager;
}  // namespace Ogre

// Tuning values of the rays (prefix "Sun.SunRays."); times in seconds.
struct SunRaySettings {
  float minScale = 0.1f;
  float maxScale = 0.0f;
  float noiseFreq = 1.1f;
  float noiseScale = 0.2f;
  float noiseStrength = 0.2f;
  float showTimeMin = 2.0f;
  float showTimeMax = 5.0f;
  float hiddenTimeMin = 1.0f;
  float hiddenTimeMax = 3.0f;
  float fadeTime = 1.0f;
  float obturatingAlphaTime = 0.2f;
  float zeroObturatingAlphaTimeAngle = 0.0f;  // linked and kept; nothing reads it
};

class SunRay {
 public:
  // `entity` may be null (nothing is drawn or written then).
  SunRay(Ogre::Entity* entity, SunRaySettings* settings, bool shown, float remaining);

  // The line of sight from the camera to the ray's tip: blocked by the globe (`globe`) or
  // by the Moon (`moon`). key < 0 stores the plain result in visibleMask, else its bit.
  // The entity shows exactly when the tip is seen and the ray is enabled.
  void UpdateVisibility(const Ogre::Camera* camera, const Ogre::Vector3& centre, float radius,
                        const Ogre::Sphere& globe, const Ogre::Sphere& moon, int key);
  // Puts the tip on the sun disc's rim, stretches the ray by noise, then UpdateAlpha.
  void UpdatePlacement(const Ogre::Vector3& centre, float radius, float alpha, float noiseTime,
                       float obturationFactor);
  // UpdateAlpha at the global timer's time and last step.
  void UpdateAlpha(float alpha, float obturationFactor);
  // One step of the obturation weight and the blink cycle at time `now`, `step` seconds
  // after the last frame; returns the opacity written to "fAlpha", or a negative value
  // when nothing is written.
  float StepAlpha(float alpha, float obturationFactor, float now, float step);

  // The blink opacity (0 to 255) of the present state, after the timer step.
  float BlinkOpacity(float now);

  Ogre::Entity* entity;
  SceneClock timer;  // Elapsed: seconds left in the current state, negative while fading
  bool shown;
  Ogre::Vector3 tip = Ogre::Vector3::ZERO;
  SunRaySettings* settings;
  float weight = 0.0f;
  bool enabled = true;
  int visibleMask = 0;

 private:
  Ogre::Vector3 WorldDirection() const;
  void WriteAlpha(float value);
};

class SunRaySystem : public CTuningControlListener {
 public:
  SunRaySystem();
  ~SunRaySystem() override;

  // Takes every ray entity "Sunray01_NN" of the scene manager up to the first missing
  // number, gives each its own "SunRays" material, reads the tuning and picks the first
  // states at random.
  void Init(Ogre::SceneManager* sceneManager, TuningControl* tree);
  // The timer's speed = s; every ray's timer runs at -s (counting down).
  void SetSpeed(float s);
  // Picks each ray's state and time left at random, shown ones more likely in the
  // proportion of the shown and hidden times.
  void PickInitialStates();

  std::vector<SunRay*> rays;  // owned, in name order
  SunRaySettings settings;
  SceneClock timer;
};
