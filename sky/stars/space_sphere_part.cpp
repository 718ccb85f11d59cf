#include "sky/stars/space_sphere_part.h"

#include "engine/geometry/buffer_reading.h"
#include "services/log/log_line.h"
#include "sky/occlusion/cone_outline_split.h"
#include "sky/occlusion/globe_sky_mask.h"
#include "sky/occlusion/sight_cone.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSubMesh.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Appends `points` to the vertices' only buffer, each record mixed from its corners' records
// as the point says; false, with the vertices as they were, where a record holds a kind of
// value that does not mix or the vertices come from more than one buffer.
bool AppendOutlinePoints(Ogre::VertexData& vertices, const std::vector<TOutlinePoint>& points, size_t limit) {
  const Ogre::VertexBufferBinding::VertexBufferBindingMap& buffers = vertices.vertexBufferBinding->getBindings();
  if (buffers.size() != 1 || buffers.begin()->first != 0 || vertices.vertexStart != 0) return false;
  const Ogre::HardwareVertexBufferSharedPtr old = buffers.begin()->second;
  const size_t count = vertices.vertexCount, size = old->getVertexSize();
  if (count + points.size() > limit || size == 0) return false;
  struct TPart {
    size_t Offset, Values;
    bool Bytes;
  };
  std::vector<TPart> parts;
  for (const Ogre::VertexElement& element : vertices.vertexDeclaration->getElements()) {
    if (element.getSource() != 0) return false;
    switch (element.getType()) {
      case Ogre::VET_FLOAT1:
      case Ogre::VET_FLOAT2:
      case Ogre::VET_FLOAT3:
      case Ogre::VET_FLOAT4:
        parts.push_back({element.getOffset(), Ogre::VertexElement::getTypeCount(element.getType()), false});
        break;
      case Ogre::VET_UBYTE4_NORM:
      case Ogre::VET_UBYTE4:
      case Ogre::VET_COLOUR_ABGR:
      case Ogre::VET_COLOUR_ARGB:
        parts.push_back({element.getOffset(), 4, true});
        break;
      default:
        return false;
    }
  }
  std::vector<uint8_t> bytes((count + points.size()) * size);
  old->readData(0, count * size, bytes.data());
  for (size_t p = 0; p < points.size(); ++p) {
    const TOutlinePoint& point = points[p];
    if (point.From >= count || point.To >= count || point.Third >= count) return false;
    const uint8_t* from = bytes.data() + point.From * size;
    const uint8_t* to = bytes.data() + point.To * size;
    const uint8_t* third = bytes.data() + point.Third * size;
    uint8_t* out = bytes.data() + (count + p) * size;
    for (const TPart& part : parts) {
      for (size_t i = 0; i < part.Values; ++i) {
        if (part.Bytes) {
          const size_t at = part.Offset + i;
          const float mixed =
              point.Mix(static_cast<float>(from[at]), static_cast<float>(to[at]), static_cast<float>(third[at]));
          out[at] = static_cast<uint8_t>(std::clamp(std::lround(mixed), 0L, 255L));
        } else {
          const size_t at = part.Offset + 4 * i;
          float a, b, c;
          std::memcpy(&a, from + at, 4);
          std::memcpy(&b, to + at, 4);
          std::memcpy(&c, third + at, 4);
          const float mixed = point.Mix(a, b, c);
          std::memcpy(out + at, &mixed, 4);
        }
      }
    }
  }
  // Nothing reads the points back: the grown buffer keeps no copy in memory.
  Ogre::HardwareVertexBufferSharedPtr grown = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      size, count + points.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  grown->writeData(0, bytes.size(), bytes.data(), true);
  vertices.vertexBufferBinding->setBinding(0, grown);
  vertices.vertexCount = count + points.size();
  return true;
}

}  // namespace

CSpaceSpherePart::CSpaceSpherePart(Ogre::Entity* sphere, Ogre::uint8 group) : m_Sphere(sphere) {
  if (sphere == nullptr || !sphere->getMesh()) return;
  Ogre::SceneManager* scene = sphere->_getManager();
  const Ogre::MeshPtr& mesh = sphere->getMesh();
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i) {
    Ogre::SubMesh* sub = mesh->getSubMesh(i);
    Ogre::VertexData* vertices = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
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
    // Each triangle gets the points that cut it finer along the globe's outline; a mesh whose
    // vertices would pass its indices' width, or do not mix, is only thinned. A mesh that
    // another sphere's part gave them already (it is loaded once) holds them after the
    // vertices its triangles draw, as they were mixed: they are read back with the rest.
    const size_t limit = sub->indexData->indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_16BIT
                             ? size_t{kLargestNarrowIndex} + 1
                             : size_t{1} << 31;
    const size_t count = part->Positions.size();
    const size_t drawn = *std::max_element(part->Triangles.begin(), part->Triangles.end()) + size_t{1};
    const std::vector<TOutlinePoint> points = OutlinePoints(part->Triangles, part->Positions);
    std::vector<Ogre::Vector3> mixed;
    mixed.reserve(points.size());
    for (const TOutlinePoint& point : points) {
      mixed.push_back(point.Mix(part->Positions[point.From], part->Positions[point.To], part->Positions[point.Third]));
    }
    const bool given = count == drawn + points.size() && std::equal(mixed.begin(), mixed.end(), part->Positions.begin() +
                                                                                                 static_cast<std::ptrdiff_t>(drawn));
    if (!sub->useSharedVertices && (given || AppendOutlinePoints(*vertices, points, limit))) {
      part->FirstAdded = given ? drawn : count;
      part->Neighbours = EdgeNeighbours(part->Triangles, part->Positions);
      part->Positions.resize(part->FirstAdded);
      part->Positions.insert(part->Positions.end(), mixed.begin(), mixed.end());
    } else {
      LogMessage(FormatString("%s: %s's sub-mesh %u keeps its triangles whole along the globe's outline.",
                              __PRETTY_FUNCTION__, sphere->getName().c_str(), static_cast<unsigned>(i)));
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
  Ogre::Vector3 position, scale;
  Ogre::Quaternion orientation;
  place.decomposition(position, scale, orientation);
  // The sides of the view: the triangles wholly outside one are not cut.
  std::vector<Ogre::Plane> view;
  for (Ogre::FrustumPlane side : {Ogre::FRUSTUM_PLANE_LEFT, Ogre::FRUSTUM_PLANE_RIGHT, Ogre::FRUSTUM_PLANE_TOP,
                                  Ogre::FRUSTUM_PLANE_BOTTOM}) {
    view.push_back(camera->getFrustumPlane(side));
  }
  const float tolerance = 1e-5f * std::fabs(scale.x);
  if (scale.x > 0.0f && std::fabs(scale.y - scale.x) <= tolerance && std::fabs(scale.z - scale.x) <= tolerance) {
    // Turned, moved and scaled alike along every axis, the sphere keeps its angles: the
    // cone and the sides of the view come into the entity's space instead of every point
    // into the world's (a side n . x + d = 0 holds the points of n' . x' + d' = 0 with
    // n' = M^T n and d' = n . t + d, for x = M x' + t).
    TSightCone local = cone;
    local.Apex = place.inverse() * cone.Apex;
    local.Axis = (orientation.Inverse() * cone.Axis).normalisedCopy();
    const Ogre::Matrix3 turn = place.linear();
    for (Ogre::Plane& side : view) {
      const Ogre::Vector3 normal = turn.Transpose() * side.normal;
      side = Ogre::Plane(normal.x, normal.y, normal.z, side.normal.dotProduct(place.getTrans()) + side.d);
    }
    indices = TrianglesOutsideConeCut(sub.Triangles, sub.Neighbours, sub.Positions, sub.FirstAdded, local, kMarginAngle,
                                      view);
  } else {
    m_World.resize(sub.Positions.size());
    for (size_t v = 0; v < sub.Positions.size(); ++v) m_World[v] = place * sub.Positions[v];
    indices = TrianglesOutsideConeCut(sub.Triangles, sub.Neighbours, m_World, sub.FirstAdded, cone, kMarginAngle, view);
  }
  // Nothing behind the globe or near its outline: the sub-mesh's own list is as good.
  return indices != sub.Triangles;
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
