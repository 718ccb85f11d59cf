// The ocean left unshaded where it draws nothing. The ocean's sphere lies over the whole
// globe, blended by the water mask and without writing depth, so that over the land its
// fragments are shaded and then thrown away. The land's tiles draw first (they are opaque,
// the ocean blended); their program works out the ocean's own water at each pixel and,
// through the GL's stencil export, sets a bit in the stencil buffer where the ocean would
// throw its fragment away. While the ocean draws, the stencil test keeps it off those
// pixels, so that the software rasteriser rejects its fragments before it shades them. The
// picture is the one the ocean draws unmasked. A viewport that does not clear its stencil
// buffer every frame draws the whole ocean, unmasked.
#pragma once

#include <OgreRenderObjectListener.h>
#include <OgreRenderQueueListener.h>

#include <vector>

namespace Ogre {
class Pass;
class SceneManager;
}  // namespace Ogre

class CInlandOceanMask : public Ogre::RenderObjectListener, public Ogre::RenderQueueListener {
 public:
  // The stencil bit of the inland (OCEAN_INLAND_BIT of the land's program).
  static constexpr Ogre::uint32 kInlandBit = 2;

  // Lets the programs of the passes `marking` set the bit, and keeps the passes `ocean` (the
  // ocean's materials) off the pixels that have it; listens to `scene` until destroyed. Null
  // passes are left out.
  CInlandOceanMask(Ogre::SceneManager* scene, std::vector<const Ogre::Pass*> marking,
                   std::vector<const Ogre::Pass*> ocean);
  ~CInlandOceanMask() override;
  CInlandOceanMask(const CInlandOceanMask&) = delete;
  CInlandOceanMask& operator=(const CInlandOceanMask&) = delete;

  void notifyRenderSingleObject(Ogre::Renderable* renderable, const Ogre::Pass* pass,
                                const Ogre::AutoParamDataSource* source, const Ogre::LightList* lights,
                                bool suppressRenderStateChanges) override;
  void renderQueueEnded(Ogre::uint8 queueGroupId, const Ogre::String& invocation, bool& repeat) override;

 private:
  enum class TState { Off, Marking, Testing };
  void SetState(TState state);

  Ogre::SceneManager* m_Scene;
  std::vector<const Ogre::Pass*> m_Marking;
  std::vector<const Ogre::Pass*> m_Ocean;
  TState m_State = TState::Off;
};
