#include "sky/occlusion/globe_horizon.h"

#include "engine/geometry/buffer_reading.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The ball round the vertices the sub-mesh's triangles use (its first level: coarser levels
// use the same vertices), and the cone from the origin that holds them (its axis, its half
// angle, the farthest vertex's distance); false when they cannot be read.
bool SubMeshBounds(const Ogre::SubMesh& sub, Ogre::Sphere& ball, Ogre::Vector3& axis, float& halfAngle,
                   float& farthest) {
  const Ogre::VertexData* vertices = sub.useSharedVertices ? sub.parent->sharedVertexData : sub.vertexData;
  const Ogre::IndexData* triangles = sub.indexData;
  if (vertices == nullptr || triangles == nullptr || !triangles->indexBuffer || triangles->indexCount == 0) {
    return false;
  }
  std::vector<Ogre::Vector3> positions;
  if (!ReadPositions(*vertices, positions)) return false;
  const std::vector<uint32_t> indices = ReadIndices(*triangles);
  const auto position = [&](uint32_t v) { return positions[v]; };
  Ogre::AxisAlignedBox box;
  for (uint32_t v : indices) {
    if (v >= vertices->vertexCount) return false;
    box.merge(position(v));
  }
  if (!box.isFinite()) return false;
  const Ogre::Vector3 centre = box.getCenter();
  float radius = 0.0f;
  for (uint32_t v : indices) radius = std::max(radius, centre.squaredDistance(position(v)));
  ball = Ogre::Sphere(centre, std::sqrt(radius));
  // The cone: about the middle of the vertices' directions. A vertex at the origin, or
  // directions that spread over a half space, give none (the half angle then says so).
  Ogre::Vector3 sum = Ogre::Vector3::ZERO;
  for (uint32_t v : indices) sum += position(v).normalisedCopy();
  axis = sum.normalisedCopy();
  float cosine = 1.0f;
  farthest = 0.0f;
  for (uint32_t v : indices) {
    const Ogre::Vector3 p = position(v);
    const float length = p.length();
    if (!(length > 0.0f)) return false;
    cosine = std::min(cosine, axis.dotProduct(p) / length);
    farthest = std::max(farthest, length);
  }
  halfAngle = cosine > 0.0f ? std::acos(std::min(cosine, 1.0f)) : 4.0f;
  return std::isfinite(ball.getRadius()) && std::isfinite(farthest) && axis.squaredLength() > 0.5f;
}

}  // namespace

bool BeyondHorizon(const Ogre::Vector3& camera, const Ogre::Vector3& axis, float halfAngle, float farthest,
                   float occluder) {
  const float eye = camera.length();
  const float length = axis.length();
  if (!std::isfinite(eye) || !std::isfinite(length) || !std::isfinite(halfAngle) || !std::isfinite(farthest)) {
    return false;
  }
  if (!(occluder > 0.0f) || !(eye > occluder) || !(length > 0.0f) || !(halfAngle >= 0.0f)) return false;
  // Points inside the occluder are hidden whatever the angle; the farthest out are the last
  // to go behind the horizon.
  if (farthest <= occluder) return true;
  const float cosine = std::clamp(camera.dotProduct(axis) / (eye * length), -1.0f, 1.0f);
  const float horizon = std::acos(occluder / eye) + std::acos(occluder / farthest);
  return std::acos(cosine) - halfAngle > horizon;
}

bool BeyondHorizon(const Ogre::Vector3& camera, const Ogre::Vector3& centre, float radius, float occluder) {
  const float middle = centre.length();
  if (!std::isfinite(middle) || !std::isfinite(radius) || !(radius >= 0.0f) || !(middle > radius)) return false;
  return BeyondHorizon(camera, centre, std::asin(std::min(radius / middle, 1.0f)), middle + radius, occluder);
}

CGlobeHorizon::CGlobeHorizon(float occluderRadius) : m_Occluder(occluderRadius) {}

CGlobeHorizon::~CGlobeHorizon() {
  for (auto& entry : m_Whole) {
    if (entry.second->getListener() == this) entry.second->setListener(nullptr);
  }
  for (auto& entry : m_Entities) {
    Ogre::Entity* entity = entry.second.first;
    if (entity->getListener() == this) entity->setListener(nullptr);
    for (Ogre::SubEntity* sub : entity->getSubEntities()) sub->setVisible(true);
  }
}

bool CGlobeHorizon::Attach(Ogre::Entity* entity) {
  if (entity == nullptr || !entity->getMesh()) return false;
  if (entity->getListener() != nullptr && entity->getListener() != this) return false;
  std::vector<TPart> parts;
  bool any = false;
  for (const Ogre::SubMesh* sub : entity->getMesh()->getSubMeshes()) {
    TPart part;
    part.Known = SubMeshBounds(*sub, part.Bounds, part.Axis, part.HalfAngle, part.Farthest);
    any = any || part.Known;
    parts.push_back(part);
  }
  if (!any || parts.size() != entity->getNumSubEntities()) return false;
  m_Entities[entity] = {entity, std::move(parts)};
  entity->setListener(this);
  return true;
}

bool CGlobeHorizon::PartCone(const Ogre::Entity* entity, size_t index, Ogre::Vector3& axis, float& halfAngle) const {
  const auto found = m_Entities.find(entity);
  if (found == m_Entities.end() || index >= found->second.second.size()) return false;
  const TPart& part = found->second.second[index];
  if (!part.Known) return false;
  axis = part.Axis;
  halfAngle = part.HalfAngle;
  return true;
}

void CGlobeHorizon::Detach(Ogre::Entity* entity) {
  const auto found = m_Entities.find(entity);
  if (found == m_Entities.end()) return;
  if (entity->getListener() == this) entity->setListener(nullptr);
  for (Ogre::SubEntity* sub : entity->getSubEntities()) sub->setVisible(true);
  m_Entities.erase(found);
}

bool CGlobeHorizon::AttachWhole(Ogre::MovableObject* object) {
  if (object == nullptr) return false;
  if (object->getListener() != nullptr && object->getListener() != this) return false;
  m_Whole[object] = object;
  object->setListener(this);
  return true;
}

void CGlobeHorizon::DetachWhole(Ogre::MovableObject* object) {
  const auto found = m_Whole.find(object);
  if (found == m_Whole.end()) return;
  if (object->getListener() == this) object->setListener(nullptr);
  m_Whole.erase(found);
}

void CGlobeHorizon::objectDestroyed(Ogre::MovableObject* object) {
  m_Whole.erase(object);
  m_Entities.erase(object);
}

bool CGlobeHorizon::objectRendering(const Ogre::MovableObject* object, const Ogre::Camera* camera) {
  if (camera == nullptr) return true;
  if (m_Whole.count(object) != 0) {
    const Ogre::Sphere ball = object->getWorldBoundingSphere(true);
    ++Tested;
    const bool hidden = BeyondHorizon(camera->getDerivedPosition(), ball.getCenter(), ball.getRadius(), m_Occluder);
    if (hidden) ++Hidden;
    return !hidden;
  }
  const auto found = m_Entities.find(object);
  if (found == m_Entities.end()) return true;
  Ogre::Entity* entity = found->second.first;
  const std::vector<TPart>& parts = found->second.second;
  // The cones are about the origin of the entity's space: they hold where that space is the
  // world's turned and scaled (the globe's meshes stand at the origin).
  const Ogre::Affine3& transform = entity->_getParentNodeFullTransform();
  float scale = 1.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const Ogre::Vector3 column(transform[0][axis], transform[1][axis], transform[2][axis]);
    scale = std::max(scale, column.length());
  }
  const bool centred = transform.getTrans().squaredLength() < 1e-6f;
  const Ogre::Vector3 eye = camera->getDerivedPosition();
  bool seen = false;
  for (size_t k = 0; k < parts.size() && k < entity->getNumSubEntities(); ++k) {
    bool visible = true;
    if (parts[k].Known) {
      const Ogre::Sphere ball(transform * parts[k].Bounds.getCenter(), parts[k].Bounds.getRadius() * scale);
      const bool hidden =
          centred && BeyondHorizon(eye, transform.linear() * parts[k].Axis, parts[k].HalfAngle,
                                   parts[k].Farthest * scale, m_Occluder);
      visible = camera->isVisible(ball) && !hidden;
      ++Tested;
      if (!visible) ++Hidden;
    }
    entity->getSubEntity(k)->setVisible(visible);
    seen = seen || visible;
  }
  return seen;
}
