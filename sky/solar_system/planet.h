// The planets as bodies on the sky: each one an entity "PLANET_<name>" of the planets'
// scene pack, placed every frame on the sky sphere at its geocentric direction, scaled by its
// tuned size and turned so that its local -Y side faces the sun.
//
// The sky lies at radius 3e8, far beyond the camera's far clip distance: the bodies' vertex
// programs put what they draw on the far plane, so the globe always covers them.
#pragma once

#include "sky/solar_system/solar_system_object.h"
#include "engine/tuning/tuning_listener.h"

#include <OgreVector.h>

#include <cstdint>
#include <string>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CSun;
struct TEquatorialPlace;

// Radius of the sky sphere on which the sun, the Moon and the planets are placed.
constexpr float kSolarSystemSkyRadius = 3e8f;

class CPlanet : public CSolarSystemObject, public CTuningControlListener {
 public:
  ~CPlanet() override = default;

  // Reads "StarrySky.Planets.<name>.size" (default 1) and links it: size = value x 100000.
  virtual void AddToTuning();
  // Takes the entity "PLANET_<name>" (the scene manager throws when it has none) and its
  // node, gives it a clone of the template material "Planets", render queue group 45,
  // infinite bounds and no depth check or write, and registers its tuning.
  virtual void Create(Ogre::SceneManager* sceneManager, TuningControl* tuning);
  // Turns the node so that its local +Y points away from the sun.
  virtual void Orient(const CSun* sun, const Ogre::Vector3& relativePosition);
  // Places and scales the node at its geocentric direction for the current frame; the body's
  // distance becomes its distance from the Earth (AU). Nothing without a node.
  virtual void UpdatePosition(const CSun* sun, double sunLongitude, double sunDistance, double obliquity);
  // Right ascension and declination (radians) and distance (AU) as seen from the Earth.
  virtual void GetGeocentricEquatorial(double sunLongitude, double sunDistance, double obliquity,
                                       double& rightAscension, double& declination, double& distance);
  virtual const std::string& GetName() const = 0;

  Ogre::Entity* entity = nullptr;
  Ogre::SceneNode* node = nullptr;
  float size = 1.0f;           // tuning value x 100000
  float apparentScale = 1.0f;  // 1 for planets; the Moon: mean distance / current distance
  float scaleFactor = 1.0f;    // the scale animation's factor
  uint16_t priorityBase = 30;  // added to the draw rank
  double julianDay = 2451545.0;  // the Julian day (UT) of the frame being placed

 protected:
  // The entity, its node and the render settings shared by every body.
  // With `detailLevels` the mesh gets coarser levels for the few pixels the body is mostly
  // seen at.
  void TakeEntity(Ogre::SceneManager* sceneManager, bool detailLevels = false);
  // Clones `templateName` for the body and copies the pack material's textures into it.
  void ApplyTemplateMaterial(const std::string& templateName, bool depthCheck);
  // The sky point of a geocentric place at the frame's sidereal time.
  Ogre::Vector3 SkyPoint(double rightAscension, double declination) const;
};

class CPlanetWithRings : public CPlanet {
 public:
  // As CPlanet::Create with the template "PlanetsWithRings", depth check and write on so
  // that the rings and the body hide each other.
  void Create(Ogre::SceneManager* sceneManager, TuningControl* tuning) override;
};

#define ORBIQUA_DECLARE_PLANET(ClassName, Base)        \
  class ClassName : public Base {                      \
   public:                                             \
    const std::string& GetName() const override;       \
  };

ORBIQUA_DECLARE_PLANET(CMercury, CPlanet)
ORBIQUA_DECLARE_PLANET(CVenus, CPlanet)
ORBIQUA_DECLARE_PLANET(CMars, CPlanet)
ORBIQUA_DECLARE_PLANET(CJupiter, CPlanet)
ORBIQUA_DECLARE_PLANET(CSaturn, CPlanetWithRings)
ORBIQUA_DECLARE_PLANET(CNeptune, CPlanet)
ORBIQUA_DECLARE_PLANET(CPluto, CPlanet)

#undef ORBIQUA_DECLARE_PLANET

// Uranus stands at half the sky radius.
class CUranus : public CPlanetWithRings {
 public:
  const std::string& GetName() const override;
  void UpdatePosition(const CSun* sun, double sunLongitude, double sunDistance, double obliquity) override;
};

// The direction of the sun from the globe's centre (unit length): the sun's node position,
// (0, 1, 0) when the sun has no node; without a sun at all, the subsolar point of the
// astronomical clock.
Ogre::Vector3 SunSkyDirection(const CSun* sun);

// The rotation whose local axes X, Y and Z are x, `forward` and their cross product, with x
// across `forward` and the ecliptic pole.
Ogre::Quaternion OrientationAlong(const Ogre::Vector3& forward);
