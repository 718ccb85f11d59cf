// The ocean's look: the entity "Ocean" of the Earth scene pack gets the water material
// "OceanWaterBumpScattering", with three moving bump layers, the sun's highlight, a second
// highlight that follows the camera, and day and night ambient colours, all tunable per
// view scale under "Water"; the reefs' mask and the shelves' shallowness colour the water.
#pragma once

#include "engine/tuning/tuning_listener.h"
#include "sky/scale/scale_dependent_value.h"

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

namespace Ogre {
class Entity;
}

struct TContext;

class CWater : public CTuningControlListener {
 public:
  static constexpr const char* kMaterialName = "OceanWaterBumpScattering";

  explicit CWater(const TContext* context);
  // Takes the water material out of the effects; the ocean entity stays as it is.
  ~CWater() override;

  // Prepares the water material and puts it on the ocean.
  void InitMaterial();
  // Once per frame, after the effects: the camera's highlight point, the time and the
  // highlight and ambient constants of this frame's view scale.
  void Update();

  Ogre::Entity* Ocean() const { return m_Ocean; }
  const Ogre::MaterialPtr& Material() const { return m_Material; }
  // The water's material for the parts of the ocean that lie wholly in the night: its
  // program draws the night's light alone (NIGHT), without the reads and the work of the
  // day's (the waves, the highlights, the shallows), which are 0 there. Update gives it the
  // values of every constant of Material(), the effects' too; null without that.
  const Ogre::MaterialPtr& NightMaterial() const { return m_NightMaterial; }
  const ScaleDependentValue<Ogre::Vector4>& CameraSpecular() const { return m_CameraSpecular; }
  const ScaleDependentValue<Ogre::Vector4>& SunSpecular() const { return m_SunSpecular; }

 private:
  const TContext* m_Context;
  Ogre::Entity* m_Ocean = nullptr;
  ScaleDependentValue<Ogre::Vector4> m_CameraSpecular;
  ScaleDependentValue<Ogre::Vector4> m_SunSpecular;
  ScaleDependentValue<Ogre::ColourValue> m_SunSpecularColor;
  ScaleDependentValue<Ogre::ColourValue> m_CameraSpecularColor;
  ScaleDependentValue<Ogre::ColourValue> m_DayAmbient;
  ScaleDependentValue<Ogre::ColourValue> m_NightAmbient;
  Ogre::MaterialPtr m_Material;
  Ogre::MaterialPtr m_NightMaterial;
};
