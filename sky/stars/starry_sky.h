// The night sky around the globe: the stars of the catalogue "stars.bin" as point sprites
// on a sphere of radius 3e8, the deep-space sphere (three parts of it, each with its own
// third of the sky map, that together shade each pixel once), the constellation figures and
// boundaries of "constellations.bin", and the solar system. The sky node turns once per
// frame with the sidereal time, so that each star stands over the right place of the
// Earth; the stars twinkle on the GPU from two phases and a pair of rates per star. The
// sky holds the solar system and moves its bodies in its update.
//
// The space layer creates one sky when it loads and calls, in this order: the
// constructor, InitStars, the solar system's Init, InitConstellations; then Update once
// per frame; on unloading ReleasePickObjects, ClearTuningLinks, DestroyGeometry and the
// destructor.
//
// Everything the sky draws lies beyond the camera's far clip distance; its vertex programs
// put it on the far plane, and the globe, drawn later with depth, covers it. Where the
// scene has a globe (sky/occlusion/globe_sky_mask.h), the deep-space spheres and the stars
// leave out of their draws what lies wholly inside the disc the globe covers.
#pragma once

#include "engine/tuning/tuning_listener.h"
#include "sky/scale/scale_dependent_value.h"
#include "sky/solar_system/solar_system.h"
#include "sky/stars/constellation_image.h"
#include "sky/stars/star_catalogue.h"

#include <OgreColourValue.h>
#include <OgreHardwareIndexBuffer.h>
#include <OgreMesh.h>
#include <OgreMovableObject.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
class Viewport;
}  // namespace Ogre

class CConstellation;
class CLineRenderable;
class CObjectPicker;
class CStarrySkyPickObject;
class CSpaceSpherePart;
class CSun;
class TextureFont;
class TFile;
struct TContext;

// The sky's angle about +Z (radians) at a Julian day: -2 pi times the fraction of the
// sidereal days since JD 2451545.0, so 0 at that epoch and -pi half a sidereal day later.
float SkyRotationAngle(double julianDay);

// The process-wide twinkle rates (a, b) of each star, drawn once from the program's random
// generator when the first star field is built and reused by every later one: b in
// [1.1, 1.25) from the first draw, a in [0.75, 0.9) from the second. Grows (never
// changes what it holds) when a later catalogue has more stars.
const std::vector<std::pair<float, float>>& TwinklePairs(std::size_t starCount);

// The inverse of the sky's current rotation, with which the sky's pick objects turn a
// world ray into the sky's own frame.
Ogre::Quaternion& SkyPickRotation();

// The stars of one chunk of the star field that the camera about to draw can show: those
// not fainter than the visibility limit whose centre projects into the view or within a
// point's width of it (a point is clipped by its centre, and none is wider than the
// largest sprite), less those whose whole point lies inside the disc the globe covers for
// the camera (sky/occlusion/globe_sky_mask.h), where the globe draws over every pixel of it. The chosen stars are written, in catalogue order, as the chunk's
// indices, so that the vertex stage shades no star that cannot draw a fragment; a chunk
// with none is left out of the frame. Until the first draw the chunk draws every vertex.
class CStarSelection : public Ogre::MovableObject::Listener {
 public:
  // The chunk's star positions in the sky node's space and their magnitudes; `limit` is the
  // sky's current visibility limit (stars of larger magnitude vanish in the vertex program).
  CStarSelection(Ogre::IndexData* indexData, std::vector<Ogre::Vector3> positions, std::vector<float> magnitudes,
                 const float* limit);

  bool objectRendering(const Ogre::MovableObject* object, const Ogre::Camera* camera) override;

  // The stars chosen in the last draw.
  std::size_t Chosen() const { return m_Chosen; }
  // Whether the stars behind the globe's disc are left out (false: to compare the pictures
  // and the cost).
  bool LeaveOutBehindGlobe = true;

  // How far past the view's edge (pixels) a star's centre is still taken.
  static constexpr float kMarginPixels = 64.0f;

 private:
  Ogre::IndexData* m_IndexData;
  Ogre::HardwareIndexBufferSharedPtr m_Buffer;
  std::vector<Ogre::Vector3> m_Positions;
  std::vector<float> m_Magnitudes;
  const float* m_Limit;
  std::vector<uint16_t> m_Scratch;
  std::size_t m_Chosen = 0;
};

class CStarrySky : public CTuningControlListener {
 public:
  static constexpr std::size_t kStarsPerChunk = 16384;

  CStarrySky(const TContext* context, Ogre::SceneNode* parent);
  ~CStarrySky() override;
  CStarrySky(const CStarrySky&) = delete;
  CStarrySky& operator=(const CStarrySky&) = delete;

  // Loads the catalogue, makes the sky and space nodes, takes over the space spheres and
  // registers the tuning.
  void InitStars();
  // Loads the constellations, builds the star field, the constellation stars, the figure
  // lines and the boundaries. Needs InitStars first.
  void InitConstellations(Ogre::SceneManager* sceneManager);
  // Once per frame: frameTime in seconds (already times the scene clock's speed).
  void Update(float frameTime, float labelFade, CSun* sun, Ogre::Viewport* viewport);

  // Unloading, in this order, before the destructor.
  void ReleasePickObjects();
  void ClearTuningLinks();
  // Removes the constellations with their geometry and the star entities.
  void DestroyGeometry();

  // Colours of the figure lines and of the boundaries (tuning order: a, r, g, b).
  void SetConstellationsColour(float a, float r, float g, float b);
  void SetBoundariesColour(float a, float r, float g, float b);
  // Rebuilds both figure line sets (after a change of the indent).
  void RebuildConstellationLines();
  // Which figure set shows (0 none, 1 or 2) and whether the boundaries show. The scene
  // keeps both at their start values (0, false).
  void SetFigureMode(int mode);
  void SetBoundariesShown(bool shown);

  // Draws the whole space spheres and every star in view, also behind the globe's disc
  // (to compare the pictures and the cost); false: leaves out what lies behind it.
  void DrawBehindGlobe(bool whole);

  void DestroyMovable(Ogre::Entity* entity);
  void DestroyMovables(std::vector<Ogre::Entity*>& list);

  // Read access for the space layer and tests.
  const std::vector<TStarEntry>& Stars() const { return m_Stars; }
  const std::map<std::string, std::shared_ptr<CConstellation>>& Constellations() const { return m_Constellations; }
  Ogre::SceneNode* SkyNode() const { return m_SkyNode; }
  Ogre::SceneNode* SpaceNode() const { return m_SpaceNode; }
  const std::vector<Ogre::Entity*>& StarEntities() const { return m_StarEntities; }
  const std::vector<std::unique_ptr<CStarSelection>>& StarSelections() const { return m_StarSelections; }
  Ogre::Entity* ConstellationStars(int set) const { return m_ConstellationStars[set == 1 ? 0 : 1]; }
  CLineRenderable* ConstellationLines(int set) const { return m_ConstellationLines[set == 1 ? 0 : 1]; }
  CLineRenderable* Boundaries() const { return m_Boundaries; }
  const std::vector<Ogre::Entity*>& SpaceEntities() const { return m_SpaceEntities; }
  // The parts of the spheres drawn for each camera, one per sphere in SpaceEntities.
  const std::vector<std::unique_ptr<CSpaceSpherePart>>& SpaceParts() const { return m_SpaceParts; }
  Ogre::Entity* LowSpaceEntity() const { return m_LowSpaceEntity; }
  const Ogre::Quaternion& SpaceOrientation() const { return m_SpaceOrientation; }
  const TContext* Context() const { return m_Context; }
  bool StarsInitialised() const { return m_bStarsInitialised; }
  bool ConstellationsInitialised() const { return m_bConstellationsInitialised; }
  float LineWidth() const { return m_LineWidth; }
  float LineIndent() const { return m_LineIndent; }
  float BoundariesWidth() const { return m_BoundariesWidth; }
  float TwinkleSpeed() const { return m_TwinkleSpeed; }
  float TwinkleAmbient() const { return m_TwinkleAmbient; }
  float StarSize() const { return m_StarSize; }
  float LabelFade() const { return m_LabelFadeInput; }
  const Ogre::ColourValue& ConstellationsColour() const { return m_ConstellationsColour; }
  const Ogre::ColourValue& BoundariesColour() const { return m_BoundariesColour; }
  ScaleDependentValue<float>& MoonSize() { return m_MoonSize; }
  // The Moon and the planets; the space layer initialises them after InitStars.
  CSolarSystem& SolarSystem() { return m_SolarSystem; }
  ScaleDependentValue<Ogre::Vector3>& SkyMode() { return m_SkyMode; }

  // The twinkle phases of the process (shared by every sky), drawn at first use.
  static float& TwinklePhase(int which);

 protected:
  // Steps of InitStars.
  void LoadStars();
  void CreateSpace();
  void UpdateSpaceVisibility();
  void AddToTuning();

  // The star field.
  void CreateStars();
  Ogre::MeshPtr CreateStarsMesh(const std::string& baseName, std::size_t count);
  void UpdateStarConstants();

  // The constellations.
  void LoadConstellations();
  Ogre::Entity* CreateConstellationStars(int set);
  void DestroyConstellationStars();
  CLineRenderable* CreateConstellationLines(int set);
  void DestroyConstellationLines();
  void CreateBoundaries();
  void UpdateConstellationVisibility();

  // Members in their order of construction.
  const TContext* m_Context;
  std::list<std::shared_ptr<CStarrySkyPickObject>> m_StarPickObjects;   // never filled here
  std::list<std::shared_ptr<CStarrySkyPickObject>> m_OtherPickObjects;  // never filled here
  std::vector<TStarEntry> m_Stars;
  float m_BrightestStar = 0.0f;  // the smallest magnitude of the catalogue, found once
  std::map<std::string, std::shared_ptr<CConstellation>> m_Constellations;  // "CON_" + name
  Ogre::SceneNode* m_Parent;
  Ogre::SceneNode* m_SkyNode = nullptr;    // "StarrySky_node"
  Ogre::SceneNode* m_SpaceNode = nullptr;  // "Space_node"
  Ogre::Quaternion m_SpaceOrientation = Ogre::Quaternion::IDENTITY;
  std::vector<Ogre::Entity*> m_StarEntities;
  std::vector<std::unique_ptr<CStarSelection>> m_StarSelections;  // one per star entity
  float m_StarLimit = 0.0f;  // the visibility limit of the star constants
  Ogre::Entity* m_ConstellationStars[2] = {nullptr, nullptr};
  CLineRenderable* m_ConstellationLines[2] = {nullptr, nullptr};
  CLineRenderable* m_Boundaries = nullptr;
  float m_LineWidth = 1.0f;
  float m_LineIndent = 0.0f;
  float m_TwinkleSpeed = 0.0f;
  float m_TwinkleAmbient = 0.0f;
  float m_BoundariesWidth = 1.0f;
  float m_LabelFadeInput = 0.0f;
  float m_StarSize = 20.0f;
  Ogre::ColourValue m_ConstellationsColour = Ogre::ColourValue::White;
  Ogre::ColourValue m_BoundariesColour = Ogre::ColourValue::White;
  int m_FigureMode = 0;
  bool m_bBoundariesShown = false;
  bool m_bStarsInitialised = false;
  bool m_bConstellationsInitialised = false;
  bool m_bConstellationStarsShown = true;
  CObjectPicker* m_Picker = nullptr;  // none in this scene
  float m_StarsPickSize = 0.0f;       // pick radius of single stars (none are made)
  float m_LabelFadeSpeed = 0.0f;      // of the label sets (none are made)
  CSolarSystem m_SolarSystem;
  std::vector<Ogre::Entity*> m_SpaceEntities;  // "Space01" to "Space03"; they stay with the scene
  std::vector<std::unique_ptr<CSpaceSpherePart>> m_SpaceParts;
  bool m_bWholeSky = false;  // DrawBehindGlobe's choice, for the star field built later
  Ogre::Entity* m_LowSpaceEntity = nullptr;    // "Space_low01", when the scene has it
  ScaleDependentValue<float> m_MoonSize;
  ScaleDependentValue<Ogre::Vector3> m_SkyMode;  // MinVisibleMagnitude, MinVisibleScale, MaxVisibleScale
};
