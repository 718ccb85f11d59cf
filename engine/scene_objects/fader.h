// The full-screen quad drawn after everything else (even the overlays) that darkens the
// picture while the scene's brightness is below full.
#pragma once

#include "engine/scene_objects/power_manager_object.h"

#include <OgreMaterial.h>

namespace Ogre {
class Rectangle2D;
class SceneManager;
}  // namespace Ogre

class CFader : public CPowerManagerObject {
 public:
  // The material of the quad, looked up in every group.
  static constexpr const char* kMaterialName = "Materials/Fader";
  // After the overlays (the engine's last render queue group).
  static constexpr unsigned char kRenderQueue = 105;
  // Brightness at and above which the quad stays hidden.
  static constexpr float kFullBrightness = 254.0f / 255.0f;

  // Builds the hidden quad on the scene manager's root node. Without the material (the
  // resources lack it) the quad is never shown; that is logged once here.
  explicit CFader(Ogre::SceneManager* sceneManager);
  ~CFader() override;

  CFader(const CFader&) = delete;
  CFader& operator=(const CFader&) = delete;

  bool IsChanging() override { return false; }
  bool IsActive() override { return false; }

  // Darkening: the fragment program's "vertexColor" becomes (0, 0, 0, alpha); a pass
  // without one gets the alpha in its first texture unit.
  void SetAlpha(float alpha);

  // Shows the quad with alpha 1 - brightness while the brightness is below 254/255,
  // hides it otherwise (run every frame).
  void ApplyBrightness(float brightness);

  // Shows or hides the quad; it stays hidden without a usable material.
  void SetVisible(bool visible);
  bool IsVisible() const;

  Ogre::MaterialPtr Material;
  Ogre::Rectangle2D* Quad = nullptr;

 private:
  Ogre::Pass* FirstPass() const;
};
