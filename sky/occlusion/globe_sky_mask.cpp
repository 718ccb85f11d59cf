#include "sky/occlusion/globe_sky_mask.h"

#include "engine/materials/material_utilities.h"
#include "services/context/context.h"
#include "services/log/log_line.h"

#include <OgreManualObject.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int kRings = 48;      // from pole to pole
constexpr int kSegments = 96;   // around the axis
constexpr Ogre::uint32 kMarked = 1;
constexpr float kPi = 3.1415927f;

Ogre::Vector3 SpherePoint(int ring, int segment, float radius) {
  const float polar = kPi * static_cast<float>(ring) / kRings;
  const float around = 2.0f * kPi * static_cast<float>(segment) / kSegments;
  const float across = std::sin(polar);
  return Ogre::Vector3(across * std::cos(around), across * std::sin(around), std::cos(polar)) * radius;
}

}  // namespace

CGlobeSkyMask::CGlobeSkyMask(const TContext* context, Ogre::SceneNode* parent)
    : m_Scene(context != nullptr ? context->sceneManager : nullptr) {
  if (m_Scene == nullptr) return;
  const float radius = context->earthSphere.getRadius() * kRadiusFactor;
  if (!(radius > 0.0f) || !std::isfinite(radius)) {
    LogMessage(FormatString("%s: the globe's radius %g gives no mask; the sky draws everywhere.", __PRETTY_FUNCTION__,
                            static_cast<double>(context->earthSphere.getRadius())));
    return;
  }
  if (!FindMaterial(kMaterial)) {
    LogMessage(FormatString("%s: the material %s is missing; the sky draws everywhere.", __PRETTY_FUNCTION__,
                            kMaterial));
    return;
  }
  if (parent == nullptr) parent = m_Scene->getRootSceneNode();

  m_Object = m_Scene->createManualObject(kObjectName);
  m_Object->begin(kMaterial, Ogre::RenderOperation::OT_TRIANGLE_LIST, FindMaterial(kMaterial)->getGroup());
  for (int ring = 0; ring <= kRings; ++ring) {
    for (int segment = 0; segment <= kSegments; ++segment) m_Object->position(SpherePoint(ring, segment, radius));
  }
  const auto index = [](int ring, int segment) { return static_cast<Ogre::uint32>(ring * (kSegments + 1) + segment); };
  for (int ring = 0; ring < kRings; ++ring) {
    for (int segment = 0; segment < kSegments; ++segment) {
      // Counter-clockwise seen from outside: the front faces face out.
      const Ogre::uint32 a = index(ring, segment), b = index(ring + 1, segment);
      const Ogre::uint32 c = index(ring + 1, segment + 1), d = index(ring, segment + 1);
      if (ring > 0) m_Object->triangle(a, b, d);
      if (ring < kRings - 1) m_Object->triangle(d, b, c);
    }
  }
  m_Object->end();
  m_Object->setRenderQueueGroup(kMaskGroup);
  m_Object->setCastShadows(false);
  m_Node = parent->createChildSceneNode();
  m_Node->attachObject(m_Object);
  m_Scene->addRenderQueueListener(this);
}

CGlobeSkyMask::~CGlobeSkyMask() {
  if (m_Object == nullptr) return;
  m_Scene->removeRenderQueueListener(this);
  if (m_Masking) {
    if (Ogre::RenderSystem* system = m_Scene->getDestinationRenderSystem()) system->setStencilCheckEnabled(false);
  }
  m_Node->detachObject(m_Object);
  m_Scene->destroyManualObject(m_Object);
  m_Scene->destroySceneNode(m_Node);
}

bool CGlobeSkyMask::ViewportClearsStencil() const {
  const Ogre::Viewport* viewport = m_Scene->getCurrentViewport();
  return viewport != nullptr && viewport->getClearEveryFrame() &&
         (viewport->getClearBuffers() & Ogre::FBT_STENCIL) != 0;
}

void CGlobeSkyMask::renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String&, bool&) {
  const bool mask = queueGroupId == kMaskGroup;
  const bool sky = queueGroupId >= kFirstSkyGroup && queueGroupId <= kLastSkyGroup;
  if ((!mask && !sky) || !m_Object->isVisible() || !ViewportClearsStencil()) return;
  Ogre::RenderSystem* system = m_Scene->getDestinationRenderSystem();
  if (system == nullptr) return;
  system->setStencilCheckEnabled(true);
  if (mask) {
    // Every pixel of the mask's front faces takes the mark.
    system->setStencilBufferParams(Ogre::CMPF_ALWAYS_PASS, kMarked, 0xFFFFFFFF, 0xFFFFFFFF, Ogre::SOP_KEEP,
                                   Ogre::SOP_REPLACE, Ogre::SOP_REPLACE);
  } else {
    // The sky draws where the mark is not, and leaves the marks as they are.
    system->setStencilBufferParams(Ogre::CMPF_NOT_EQUAL, kMarked, 0xFFFFFFFF, 0);
  }
  m_Masking = true;
}

void CGlobeSkyMask::renderQueueEnded(Ogre::uint8, const Ogre::String&, bool&) {
  if (!m_Masking) return;
  if (Ogre::RenderSystem* system = m_Scene->getDestinationRenderSystem()) system->setStencilCheckEnabled(false);
  m_Masking = false;
}
