#include "sky/occlusion/globe_sky_mask.h"

#include "engine/materials/material_utilities.h"
#include "services/context/context.h"
#include "services/log/log_line.h"
#include "sky/effects/named_constant.h"

#include <OgreCamera.h>
#include <OgreManualObject.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace {

// Points on the rim of the disc: its polygon lies within 0.00008 radii of the outline.
constexpr int kRimPoints = 256;
// Corners of the polygon the middle of the disc is cut from (every 32nd rim point).
constexpr int kInnerCorners = 8;
constexpr Ogre::uint32 kMarked = 1;
constexpr float kPi = 3.1415927f;
// Where the mask's object keeps the mask, for the sky's parts to find it by the scene.
const char kBindingKey[] = "GlobeSkyMask";

}  // namespace

std::vector<std::array<Ogre::uint32, 3>> CGlobeSkyMask::RimPolygonTriangles(int points, int corners) {
  std::vector<std::array<Ogre::uint32, 3>> triangles;
  if (points < 3 || corners < 3 || corners > points || points % corners != 0) return triangles;
  const int step = points / corners;
  // The inner polygon as a zig-zag strip across it: corners 0, n-1, 1, n-2, ...
  std::vector<int> order;
  for (int low = 0, high = corners - 1; low <= high; ++low, --high) {
    order.push_back(low * step);
    if (low != high) order.push_back(high * step);
  }
  for (size_t i = 0; i + 2 < order.size(); ++i) {
    triangles.push_back({static_cast<Ogre::uint32>(order[i]), static_cast<Ogre::uint32>(order[i + 1]),
                         static_cast<Ogre::uint32>(order[i + 2])});
  }
  // Each cap between two corners and the rim: halved again and again, the triangle of its
  // two ends and the rim point between them, then the two halves.
  std::vector<std::pair<int, int>> caps;
  for (int corner = 0; corner < corners; ++corner) caps.emplace_back(corner * step, (corner + 1) * step);
  while (!caps.empty()) {
    const auto [first, last] = caps.back();
    caps.pop_back();
    if (last - first < 2) continue;
    const int middle = (first + last) / 2;
    triangles.push_back({static_cast<Ogre::uint32>(first), static_cast<Ogre::uint32>(middle),
                         static_cast<Ogre::uint32>(last % points)});
    caps.emplace_back(first, middle);
    caps.emplace_back(middle, last);
  }
  return triangles;
}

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

  // The programs make the disc the sphere covers for the camera that draws (see the
  // vertex program): the mesh is the rim's polygon, its points by their bearing. The
  // rasteriser shades every small block of pixels once for each triangle that touches it,
  // so the polygon is cut into few long triangles inside and ever thinner ones towards the
  // rim (a fan from the centre would cross the middle's blocks hundreds of times); any cut
  // of the same polygon covers the same pixels.
  m_Object = m_Scene->createManualObject(kObjectName);
  m_Object->begin(kMaterial, Ogre::RenderOperation::OT_TRIANGLE_LIST, FindMaterial(kMaterial)->getGroup());
  for (int point = 0; point < kRimPoints; ++point) {
    const float bearing = 2.0f * kPi * static_cast<float>(point) / kRimPoints;
    m_Object->position(std::cos(bearing), std::sin(bearing), 1.0f);
  }
  for (const std::array<Ogre::uint32, 3>& triangle : RimPolygonTriangles(kRimPoints, kInnerCorners)) {
    m_Object->triangle(triangle[0], triangle[1], triangle[2]);
  }
  m_Object->end();
  // The disc lies within the sphere's box wherever the camera stands.
  m_Object->setBoundingBox(Ogre::AxisAlignedBox(-radius, -radius, -radius, radius, radius, radius));
  const Ogre::MaterialPtr material = FindMaterial(kMaterial);
  material->load();
  if (Ogre::Pass* pass = FirstPass(material)) {
    if (pass->hasVertexProgram()) SetNamedConstantIfExists(pass->getVertexProgramParameters(), "maskRadius", radius);
  }
  m_Object->setRenderQueueGroup(kMaskGroup);
  m_Object->setCastShadows(false);
  m_Object->getUserObjectBindings().setUserAny(kBindingKey, Ogre::Any(this));
  m_Radius = radius;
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

bool CGlobeSkyMask::ViewportClearsStencil(const Ogre::SceneManager* scene) {
  const Ogre::Viewport* viewport = scene->getCurrentViewport();
  return viewport != nullptr && viewport->getClearEveryFrame() &&
         (viewport->getClearBuffers() & Ogre::FBT_STENCIL) != 0;
}

const CGlobeSkyMask* CGlobeSkyMask::Of(const Ogre::SceneManager* scene) {
  if (scene == nullptr || !scene->hasManualObject(kObjectName)) return nullptr;
  const Ogre::Any& bound = scene->getManualObject(kObjectName)->getUserObjectBindings().getUserAny(kBindingKey);
  if (!bound.has_value() || bound.type() != typeid(CGlobeSkyMask*)) return nullptr;
  return Ogre::any_cast<CGlobeSkyMask*>(bound);
}

bool CGlobeSkyMask::MarkedCone(const Ogre::Camera& camera, TSightCone& cone) const {
  // As renderQueueStarted decides for the sky's groups.
  if (m_Object == nullptr || m_Node == nullptr || !m_Object->isVisible() || !ViewportClearsStencil(m_Scene) ||
      m_Scene->getDestinationRenderSystem() == nullptr) {
    return false;
  }
  // A viewport that leaves the mask's object out draws no marks.
  if ((m_Object->getVisibilityFlags() & m_Scene->_getCombinedVisibilityMask()) == 0) return false;
  const Ogre::Vector3 scale = m_Node->_getDerivedScale();
  if (scale.x != scale.y || scale.y != scale.z) return false;
  return BallSightCone(camera.getDerivedPosition(), m_Node->_getDerivedPosition(), m_Radius * std::fabs(scale.x),
                       cone);
}

void CGlobeSkyMask::renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String&, bool&) {
  const bool mask = queueGroupId == kMaskGroup;
  const bool sky = queueGroupId >= kFirstSkyGroup && queueGroupId <= kLastSkyGroup;
  if ((!mask && !sky) || !m_Object->isVisible() || !ViewportClearsStencil(m_Scene)) return;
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
