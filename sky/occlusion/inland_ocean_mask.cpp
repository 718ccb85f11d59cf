/*
 * Switches the stencil state between draws, so that marking passes write the inland bit and ocean
 * passes are tested against it. The scene reports each object's pass before drawing it; the pass
 * is looked up in two lists and SetState changes the render system where the state differs. The
 * end of a queue group and the destructor both return to Off. Marking passes have to draw before
 * the ocean's for the test to find their bits.
 */
#include "sky/occlusion/inland_ocean_mask.h"

#include <OgreRenderSystem.h>
#include <OgreSceneManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <utility>

namespace {

// Whether the viewport `scene` draws into clears its stencil buffer every frame.
bool ViewportClearsStencil(const Ogre::SceneManager* scene) {
  const Ogre::Viewport* viewport = scene->getCurrentViewport();
  // Bits left from an earlier frame would keep the ocean off pixels where the land no longer
  // stands.
  return viewport != nullptr && viewport->getClearEveryFrame() &&
         (viewport->getClearBuffers() & Ogre::FBT_STENCIL) != 0;
}

}  // namespace

CInlandOceanMask::CInlandOceanMask(Ogre::SceneManager* scene, std::vector<const Ogre::Pass*> marking,
                                   std::vector<const Ogre::Pass*> ocean)
    : m_Scene(scene), m_Marking(std::move(marking)), m_Ocean(std::move(ocean)) {
  m_Marking.erase(std::remove(m_Marking.begin(), m_Marking.end(), nullptr), m_Marking.end());
  m_Ocean.erase(std::remove(m_Ocean.begin(), m_Ocean.end(), nullptr), m_Ocean.end());
  if (m_Scene == nullptr) return;
  m_Scene->addRenderObjectListener(this);
  m_Scene->addRenderQueueListener(this);
}

CInlandOceanMask::~CInlandOceanMask() {
  if (m_Scene == nullptr) return;
  // Done while the scene is still at hand, so that the stencil test does not stay on after the
  // listener goes.
  SetState(TState::Off);
  m_Scene->removeRenderQueueListener(this);
  m_Scene->removeRenderObjectListener(this);
}

void CInlandOceanMask::notifyRenderSingleObject(Ogre::Renderable*, const Ogre::Pass* pass,
                                                const Ogre::AutoParamDataSource*, const Ogre::LightList*, bool) {
  if (pass == nullptr) return;
  // The ocean's list is searched first, so a pass in both lists is tested and does not mark.
  if (std::find(m_Ocean.begin(), m_Ocean.end(), pass) != m_Ocean.end()) {
    SetState(TState::Testing);
  } else if (std::find(m_Marking.begin(), m_Marking.end(), pass) != m_Marking.end()) {
    SetState(TState::Marking);
  } else {
    // Everything else draws as it would without the mask.
    SetState(TState::Off);
  }
}

// No further object may follow to switch the state off, and the next group must not inherit it.
void CInlandOceanMask::renderQueueEnded(Ogre::uint8, const Ogre::String&, bool&) { SetState(TState::Off); }

void CInlandOceanMask::SetState(TState state) {
  if (state == m_State) return;
  Ogre::RenderSystem* system = m_Scene->getDestinationRenderSystem();
  if (system == nullptr) return;
  // The request may turn into Off here, hence the second comparison: an unmasked viewport sends
  // nothing when the state is Off already.
  if (state != TState::Off && !ViewportClearsStencil(m_Scene)) state = TState::Off;
  if (state == m_State) return;
  switch (state) {
    case TState::Off:
      system->setStencilCheckEnabled(false);
      break;
    case TState::Marking:
      // Each drawn pixel takes the bit as its program sets it; the other bits stay.
      system->setStencilCheckEnabled(true);
      // The write happens just where the depth test passes too, so hidden land leaves the bit as
      // it was.
      system->setStencilBufferParams(Ogre::CMPF_ALWAYS_PASS, 0, kInlandBit, kInlandBit, Ogre::SOP_KEEP, Ogre::SOP_KEEP,
                                     Ogre::SOP_REPLACE);
      break;
    case TState::Testing:
      system->setStencilCheckEnabled(true);
      // With the bit at 2, a stored 3 masks to 2 and is rejected, while a stored 1 masks to 0 and
      // passes. The write mask 0 keeps the marks for the ocean's next patch.
      system->setStencilBufferParams(Ogre::CMPF_NOT_EQUAL, kInlandBit, kInlandBit, 0);
      break;
  }
  m_State = state;
}
