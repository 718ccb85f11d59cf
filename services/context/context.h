// The record that the scene root hands to the layers and scene objects.
#pragma once

#include "services/scene_pack/scene_pack_contract.h"

#include <OgreSphere.h>

namespace Ogre {
class Camera;
class SceneManager;
class Viewport;
}  // namespace Ogre

class CEarth;
class TuningControl;
class CObjectPicker;
class CScatteringEffect;
class CLightingEffect;
class CSurfaceSmoothingEffect;
class CHeightParamsEffect;
class CSun;
class ScaleController;
class CFogRanges;
class TextureFont;
struct SceneClock;

// Filled by the scene root; the receivers read it and never own what it points to.
struct TContext {
  CEarth* earth = nullptr;
  TuningControl* tuning = nullptr;
  Ogre::Camera* camera = nullptr;
  Ogre::SceneManager* sceneManager = nullptr;
  CObjectPicker* picker = nullptr;
  CScatteringEffect* scattering = nullptr;
  CLightingEffect* lighting = nullptr;
  CSurfaceSmoothingEffect* surfaceSmoothing = nullptr;
  CHeightParamsEffect* heightParams = nullptr;
  CSun* sun = nullptr;
  ScaleController* scaleController = nullptr;
  CFogRanges* fog = nullptr;
  Ogre::Viewport* viewport = nullptr;
  TextureFont* font = nullptr;
  TextureFont* italicFont = nullptr;
  bool shrinkTextures = false;
  bool showRirodoz = true;
  float cameraValueB = 0.0f;
  float cameraValueA = 1.0f;
  float windowScale = 1.0f;
  float sceneTime = 0.0f;
  float steadyTime = 0.0f;
  SceneClock* sceneClock = nullptr;
  SceneClock* steadyClock = nullptr;
  bool useScattering = false;
  Ogre::Sphere earthSphere{Ogre::Vector3::ZERO, pack::kEarthRadius};
};
