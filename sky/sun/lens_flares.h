// Lens flares: a chain of textured quads drawn in screen space along the line from the sun
// through the centre of the screen, each at its own place on the line, with its own size
// and opacity, all turned along the line. They fade with the visible fraction of the sun
// and vanish when the sun is near the centre of the view.
#pragma once

#include "engine/tuning/tuning_listener.h"

#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreVector.h>

#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
}  // namespace Ogre

// The flares' screen scale of the last update: viewport height / reference height. One
// value for the whole process, read by every quad when it places itself.
float GetFlareScreenScale();
void SetFlareScreenScale(float scale);

// The angle (radians) that turns a flare along the line from the sun's offset (dx, dy)
// from the screen centre (pixels, y down) through the centre.
float FlareLineAngle(float dx, float dy);

// The flares' opacity factor for the angle `theta` between the view direction and the sun:
// 0 up to `minAngle`, 1 from `maxAngle` on, linear between (radians).
float FlareHideFactor(float theta, float minAngle, float maxAngle);

// The place of a flare on the line through the sun's screen point (sx, sy) and the centre
// of a W x H viewport: 0 at the sun, 0.5 at the centre, 1 at the sun's mirror image.
Ogre::Vector2 FlareScreenPoint(float sx, float sy, float width, float height, float position);

// A flare's opacity: the sun's visibility (times the hide factor) times the flare's own
// alpha, limited to [0, 1], times the system's alpha scale.
float FlareOpacity(float visibility, float alpha, float alphaScale);

// One flare quad: a square of `halfSize` pixels (at the reference height) on its own mesh
// and material, drawn in render queue group 101.
class CLensFlareBillBoard {
 public:
  CLensFlareBillBoard(Ogre::SceneManager* sceneManager, float halfSize);
  // Destroys the entity and its mesh.
  ~CLensFlareBillBoard();
  CLensFlareBillBoard(const CLensFlareBillBoard&) = delete;
  CLensFlareBillBoard& operator=(const CLensFlareBillBoard&) = delete;

  // A clone of "LensFlaresBillboard" with the texture in unit 0 (none when empty).
  void CreateMaterial(const std::string& textureName);
  // Builds the quad anew at `halfSize`; the entity keeps its visibility.
  void Init();
  // The opacity of the quad (fragment constant "alpha").
  void SetAlpha(float alpha);
  // The quad's turn and scale ("m4Rotation") and its screen point ("position").
  void UpdateTransform();

  float rotation = 0.0f;  // radians
  float halfSize;
  // A flare without opacity adds nothing: its quad is folded to a point, so that it shades
  // no fragment. The entity stays shown and updated as any flare; only its size changes.
  bool folded = false;
  float screenX = 0.0f;   // pixels from the viewport's left edge
  float screenY = 0.0f;   // pixels from the viewport's top edge
  Ogre::SceneManager* sceneManager;
  Ogre::Entity* entity = nullptr;
  Ogre::MeshPtr mesh;
  Ogre::MaterialPtr material;

 private:
  void DestroyEntity();
};

struct LensFlare {
  CLensFlareBillBoard* billboard = nullptr;  // owned
  float size = 200.0f;      // half-size in pixels at the reference height
  float position = 0.0f;    // place on the line
  float windowScale = 1.0f; // recorded only
  float alpha = 1.0f;       // opacity
};

class CLensFlaresSystem : public CTuningControlListener {
 public:
  explicit CLensFlaresSystem(Ogre::SceneManager* sceneManager);
  // Destroys every flare, then the tuning links.
  ~CLensFlaresSystem() override;

  // A flare with its own texture at `position` on the line, with a quad of `halfSize`.
  LensFlare* AddFlare(const std::string& textureName, float position, float halfSize);

  // Reads and links prefix + "HideAngleMin"/"HideAngleMax" and, per flare, prefix +
  // "FlareNN.Size"/"Position"/"Alpha".
  void AddToTuningControl(const std::string& prefix, TuningControl* tree);

  // Places every flare for the current viewport and camera; `sunVisibility` is the
  // visible fraction of the sun.
  void Update(float sunVisibility);

  // A new window scale: recorded, and every quad rebuilt at its flare's size.
  void SetWindowScale(float scale);

  float referenceHeight = 1600.0f;
  Ogre::Vector3 sunPoint = Ogre::Vector3::ZERO;
  std::vector<LensFlare*> flares;
  float hideAngleMin = 0.0f;  // radians
  float hideAngleMax = 0.0f;
  bool active = false;
  Ogre::SceneManager* sceneManager;
  float alphaScale = 1.0f;
  float windowScale = 1.0f;
};
