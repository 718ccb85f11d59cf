#include "sky/stars/space_sphere_part.h"

#include "engine/geometry/buffer_reading.h"
#include "services/log/log_line.h"
#include "sky/occlusion/globe_sky_mask.h"
#include "sky/occlusion/sight_cone.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSubMesh.h>
#include <OgreViewport.h>

#include <algorithm>

CSpaceSpherePart::CSpaceSpherePart(Ogre::Entity* sphere, Ogre::uint8 group) : m_Sphere(sphere) {
  if (sphere == nullptr || !sphere->getMesh()) return;
  Ogre::SceneManager* scene = sphere->_getManager();
  const Ogre::MeshPtr& mesh = sphere->getMesh();
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i) {
    Ogre::SubMesh* sub = mesh->getSubMesh(i);
    const Ogre::VertexData* vertices = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
    auto part = std::make_unique<TSub>();
    const bool list = sub->operationType == Ogre::RenderOperation::OT_TRIANGLE_LIST;
    if (list && sub->indexData != nullptr && sub->indexData->indexBuffer && vertices != nullptr &&
        ReadPositions(*vertices, part->Positions)) {
      part->Triangles = ReadIndices(*sub->indexData);
    }
    const bool fits = std::all_of(part->Triangles.begin(), part->Triangles.end(),
                                  [&](uint32_t index) { return index < part->Positions.size(); });
    if (part->Triangles.size() < 3 || part->Triangles.size() % 3 != 0 || !fits) {
      LogMessage(FormatString("%s: %s's sub-mesh %u is no readable triangle list; it draws whole.",
                              __PRETTY_FUNCTION__, sphere->getName().c_str(), static_cast<unsigned>(i)));
      continue;
    }
    const TSub* held = part.get();
    m_Subs.push_back(std::move(part));
    m_Lenders.push_back(std::make_unique<CLentIndexList>(
        scene, sub, group, sub->indexData->indexBuffer->getType(),
        [this, held](std::vector<uint32_t>& indices) { return Choose(*held, indices); }));
  }
}

bool CSpaceSpherePart::Choose(const TSub& sub, std::vector<uint32_t>& indices) {
  if (!m_Sphere->isVisible() || !m_Sphere->isInScene()) return false;
  Ogre::SceneManager* scene = m_Sphere->_getManager();
  const Ogre::Viewport* viewport = scene->getCurrentViewport();
  const Ogre::Camera* camera = viewport != nullptr ? viewport->getCamera() : nullptr;
  // A mirrored view draws the whole sphere.
  if (camera == nullptr || camera->isReflected()) return false;
  const CGlobeSkyMask* mask = CGlobeSkyMask::Of(scene);
  TSightCone cone;
  if (mask == nullptr || !mask->CoveredCone(*camera, cone)) return false;
  const Ogre::Affine3& place = m_Sphere->_getParentNodeFullTransform();
  m_World.resize(sub.Positions.size());
  for (size_t v = 0; v < sub.Positions.size(); ++v) m_World[v] = place * sub.Positions[v];
  indices = TrianglesOutsideCone(sub.Triangles, m_World, cone, kMarginAngle);
  // Nothing behind the globe: the sub-mesh's own list is as good.
  return indices.size() < sub.Triangles.size();
}

size_t CSpaceSpherePart::OwnTriangles() const {
  size_t triangles = 0;
  for (const std::unique_ptr<TSub>& sub : m_Subs) triangles += sub->Triangles.size() / 3;
  return triangles;
}

size_t CSpaceSpherePart::LastTriangles() const {
  size_t triangles = 0;
  for (size_t i = 0; i < m_Lenders.size(); ++i) {
    const CLentIndexList& lender = *m_Lenders[i];
    triangles += (lender.LastLent() ? lender.LastIndexCount() : m_Subs[i]->Triangles.size()) / 3;
  }
  return triangles;
}

void CSpaceSpherePart::SetDrawWhole(bool whole) {
  for (const std::unique_ptr<CLentIndexList>& lender : m_Lenders) lender->DrawWhole = whole;
}
