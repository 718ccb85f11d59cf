// The glowing shell of air around the globe as seen from space, in two forms built at
// start-up: the simple atmosphere, a shell mesh of the scene pack "atmosphere.SSS" lit by
// the lighting effect, and the scattering atmosphere, a flat ring facing the camera whose
// vertex program fits its circles to the air around the globe as the camera sees it and
// computes the scattered light with the scattering effect's constants. Every frame both
// turn to face the camera and one of them shows: the scattering one while the context asks
// for scattering, the simple one otherwise.
#pragma once

#include "engine/tuning/tuning_listener.h"

#include <memory>

namespace Ogre {
class Entity;
class SceneNode;
}  // namespace Ogre

struct TContext;
class CScatteringRingPart;

class Atmosphere : public CTuningControlListener {
 public:
  // Builds both forms under `parent` (the scene's root node when null) and registers their
  // materials with the effects.
  Atmosphere(const TContext* context, Ogre::SceneNode* parent);
  // Removes both forms and the resource group "RG_Atmosphere".
  ~Atmosphere() override;

  // Once per frame: faces the camera, chooses the form and writes its constants.
  void Update();

  void CreateSimpleAtmosphere();
  void DestroySimpleAtmosphere();
  // Builds the ring for the height scale `height` (removing an existing ring first).
  void CreateScatteringAtmosphere(float height);
  void DestroyScatteringAtmosphere();
  void AddMaterialsToEffects();

  Ogre::SceneNode* SimpleNode() const { return m_SimpleNode; }
  Ogre::SceneNode* ScatteringNode() const { return m_ScatteringNode; }
  Ogre::Entity* SimpleEntity() const { return m_SimpleEntity; }
  Ogre::Entity* ScatteringEntity() const { return m_ScatteringEntity; }
  float HeightFactor() const { return m_HeightFactor; }
  // What of the ring draws for the camera being drawn; null while there is no ring.
  CScatteringRingPart* RingPart() const { return m_RingPart.get(); }

  static constexpr const char* kResourceGroup = "RG_Atmosphere";
  static constexpr int kRenderQueue = 46;

 private:
  const TContext* m_Context;
  Ogre::SceneNode* m_Parent;
  Ogre::SceneNode* m_SimpleNode = nullptr;
  Ogre::SceneNode* m_ScatteringNode = nullptr;
  Ogre::Entity* m_SimpleEntity = nullptr;
  Ogre::Entity* m_ScatteringEntity = nullptr;
  float m_HeightFactor = 1.0f;
  // The radii of the ring mesh's innermost and outermost circles: its vertex program
  // spreads the circles over the lines of sight that meet the air.
  float m_RingInner = 0.0f;
  float m_RingOuter = 0.0f;
  std::unique_ptr<CScatteringRingPart> m_RingPart;
};
