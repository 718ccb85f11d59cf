// The stand-in for materials the render system cannot draw. The engine draws a renderable
// whose material has no supported technique (a GPU program of it did not compile, say), or
// whose material name does not exist, with its own default material "BaseWhite" (or
// "BaseWhiteNoLighting"). Those have no GPU programs, and a render system without a
// fixed-function pipeline refuses to draw them: the frame throws. InstallFallbackMaterial
// gives them the programs of the script material "Orbiqua/Fallback"; CFallbackMaterialReport
// logs, once per material, which material is drawn with the stand-in and which of its
// programs failed.
#pragma once

#include <OgreMaterial.h>
#include <OgreRenderQueue.h>

#include <set>
#include <string>

namespace Ogre {
class SceneManager;
class Technique;
}  // namespace Ogre

extern const char kFallbackMaterialName[];

// Copies the fallback material into the engine's default materials. False, logged, when
// the fallback does not exist or cannot be drawn itself; the defaults then stay as they were.
bool InstallFallbackMaterial();

// Why a material cannot be drawn, in one printable line: the GPU programs of its passes
// that failed ("<name> (<source file>) does not compile"), else the engine's explanation.
std::string DescribeUndrawableMaterial(const Ogre::Material& material);

// Watches the scene's render queue for renderables that cannot be drawn with their own
// material: those the engine hands its default material (now the fallback), and those whose
// technique holds a GPU program that failed to compile after the technique was counted as
// supported, which it gives the fallback's technique instead. Logs each material once, and
// each reason once (the clones of one template fail together). Detaches itself from the
// render queue when it goes.
class CFallbackMaterialReport : public Ogre::RenderQueue::RenderableListener {
 public:
  explicit CFallbackMaterialReport(Ogre::SceneManager* sceneManager);
  ~CFallbackMaterialReport() override;
  CFallbackMaterialReport(const CFallbackMaterialReport&) = delete;
  CFallbackMaterialReport& operator=(const CFallbackMaterialReport&) = delete;

  bool renderableQueued(Ogre::Renderable* renderable, Ogre::uint8 groupID, Ogre::ushort priority,
                        Ogre::Technique** technique, Ogre::RenderQueue* queue) override;

  // Whether a pass of the technique holds a GPU program that failed to compile.
  static bool HasFailedProgram(const Ogre::Technique& technique);

  // The materials reported so far.
  const std::set<std::string>& Reported() const { return m_Reported; }

 private:
  void Report(const Ogre::Material& material);

  Ogre::SceneManager* m_SceneManager;
  Ogre::MaterialPtr m_LitMaterial;    // the engine's defaults
  Ogre::MaterialPtr m_UnlitMaterial;
  std::set<std::string> m_Reported;  // material names
  std::set<std::string> m_Reasons;   // the reasons logged
};
