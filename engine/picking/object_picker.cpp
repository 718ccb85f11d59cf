#include "engine/picking/object_picker.h"

#include "engine/database/objects_db.h"
#include "engine/utilities/engine_utilities.h"
#include "services/log/log_line.h"

#include <OgreEntity.h>
#include <OgreHardwareBuffer.h>
#include <OgreMath.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr size_t kNoBase = std::numeric_limits<size_t>::max();

// The objects that the database links to a scene object name; none without a database.
std::unordered_set<int32_t> SceneObjectIDs(const std::string& name) {
  CObjectsDB* database = CObjectsDB::getSingletonPtr();
  return database ? database->GetSceneObjectIDs(name) : std::unordered_set<int32_t>();
}

// Copies the positions of `data` (vertices count x 3 floats) into `out`. False when the
// positions are not 32-bit floats.
bool CopyPositions(const Ogre::VertexData* data, float* out) {
  if (data->vertexCount == 0) return true;
  const Ogre::VertexElement* element =
      data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION, 0);
  if (!element || (element->getType() != Ogre::VET_FLOAT3 && element->getType() != Ogre::VET_FLOAT4)) {
    return false;
  }
  const Ogre::HardwareVertexBufferSharedPtr buffer =
      data->vertexBufferBinding->getBuffer(element->getSource());
  const size_t stride = buffer->getVertexSize();
  Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
  const auto* source = static_cast<const unsigned char*>(lock.pData) + data->vertexStart * stride +
                       element->getOffset();
  for (size_t i = 0; i < data->vertexCount; ++i, source += stride) {
    std::memcpy(out + 3 * i, source, 3 * sizeof(float));
  }
  return true;
}

}  // namespace

std::vector<TDebugLine>& DebugLines() {
  static std::vector<TDebugLine> lines;
  return lines;
}

// ---------------------------------------------------------------------------------------------
// CObject

CObjectPicker::CObject::CObject(const std::unordered_set<int32_t>& objectIDs) : ids(objectIDs) {
  UpdateTypes();
}

void CObjectPicker::CObject::UpdateTypes() {
  CObjectsDB* database = CObjectsDB::getSingletonPtr();
  for (const int32_t id : ids) types[id] = database ? database->GetObjectType(id) : 0;
}

// ---------------------------------------------------------------------------------------------
// CGeomObject

CObjectPicker::CGeomObject::CGeomObject(Ogre::Entity* entity, const std::unordered_set<int32_t>& objectIDs)
    : CObject(objectIDs) {
  CopyMesh(entity);
  if (Ogre::SceneNode* node = entity->getParentSceneNode()) {
    m_Position = node->getPosition();
    m_Scale = node->getScale();
    m_Orientation = node->getOrientation();
  }
}

CObjectPicker::CGeomObject::CGeomObject(Ogre::Entity* entity, Ogre::SceneNode* node,
                                        const std::unordered_set<int32_t>& objectIDs)
    : CObject(objectIDs), m_Node(node) {
  CopyMesh(entity);
}

namespace {

using TMeshCopy = CObjectPicker::CGeomObject::TMeshCopy;

// Copies the positions and indices of every sub-mesh, each sub-mesh's indices offset by the
// first of the vertices it uses; an empty copy, not valid, for a mesh that a copy cannot hold.
std::shared_ptr<const TMeshCopy> MakeMeshCopy(const Ogre::Mesh& mesh) {
  const unsigned short subMeshes = mesh.getNumSubMeshes();

  // Count: the shared vertices once, every sub-mesh's own vertices and indices.
  size_t vertexTotal = 0, indexTotal = 0;
  bool sharedCounted = false;
  for (unsigned short i = 0; i < subMeshes; ++i) {
    const Ogre::SubMesh* sub = mesh.getSubMesh(i);
    if (sub->useSharedVertices) {
      if (!sharedCounted && mesh.sharedVertexData) vertexTotal += mesh.sharedVertexData->vertexCount;
      sharedCounted = true;
    } else if (sub->vertexData) {
      vertexTotal += sub->vertexData->vertexCount;
    }
    if (sub->indexData && sub->indexData->indexBuffer) indexTotal += sub->indexData->indexCount;
  }
  auto copy = std::make_shared<TMeshCopy>();
  copy->vertices.reset(new float[3 * vertexTotal]());
  copy->indices.reset(new uint16_t[indexTotal]());

  bool valid = vertexTotal <= 65536;
  size_t copied = 0, indices = 0, sharedBase = kNoBase;
  for (unsigned short i = 0; i < subMeshes && valid; ++i) {
    const Ogre::SubMesh* sub = mesh.getSubMesh(i);
    const Ogre::VertexData* data = sub->useSharedVertices ? mesh.sharedVertexData : sub->vertexData;
    size_t base = copied;
    if (sub->useSharedVertices && sharedBase != kNoBase) {
      base = sharedBase;
    } else if (data) {
      if (sub->useSharedVertices) sharedBase = copied;
      valid = CopyPositions(data, copy->vertices.get() + 3 * copied);
      copied += data->vertexCount;
    }
    const Ogre::IndexData* indexData = sub->indexData;
    if (!valid || !indexData || !indexData->indexBuffer || indexData->indexCount == 0) continue;
    const Ogre::HardwareIndexBufferSharedPtr& buffer = indexData->indexBuffer;
    Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    const bool wide = buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
    for (size_t k = 0; k < indexData->indexCount; ++k) {
      const size_t at = indexData->indexStart + k;
      const size_t index = wide ? static_cast<const uint32_t*>(lock.pData)[at]
                                : static_cast<const uint16_t*>(lock.pData)[at];
      if (index + base >= vertexTotal) {
        valid = false;
        break;
      }
      copy->indices[indices++] = static_cast<uint16_t>(index + base);
    }
  }
  if (!valid) {
    copy->vertices.reset(new float[0]);
    copy->indices.reset(new uint16_t[0]);
    vertexTotal = indices = 0;
  }
  copy->vertexCount = vertexTotal;
  copy->indexCount = indices;
  copy->valid = valid;
  return copy;
}

// What a copy was made from: the mesh itself (still alive) and its buffers and counts, so
// that a mesh rebuilt since, or another one at the same address, is copied afresh.
struct TMeshCopyKey {
  std::weak_ptr<Ogre::Mesh> mesh;
  std::vector<std::weak_ptr<const void>> buffers;
  std::vector<size_t> counts;
};

// The same mesh, buffers and counts (a buffer gone since never matches its successor).
bool SameMesh(const TMeshCopyKey& made, const TMeshCopyKey& now) {
  if (made.mesh.expired() || made.mesh.lock() != now.mesh.lock() || made.counts != now.counts ||
      made.buffers.size() != now.buffers.size()) {
    return false;
  }
  for (size_t i = 0; i < made.buffers.size(); ++i) {
    if (made.buffers[i].lock() != now.buffers[i].lock()) return false;
  }
  return true;
}

void DescribeMesh(const Ogre::MeshPtr& mesh, TMeshCopyKey& key) {
  key.mesh = mesh;
  key.buffers.clear();
  key.counts.clear();
  auto vertices = [&](const Ogre::VertexData* data) {
    if (!data) return;
    key.counts.push_back(data->vertexStart);
    key.counts.push_back(data->vertexCount);
    const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION, 0);
    const bool bound = element && data->vertexBufferBinding->isBufferBound(element->getSource());
    std::shared_ptr<const void> buffer;
    if (bound) buffer = data->vertexBufferBinding->getBuffer(element->getSource());
    key.buffers.push_back(buffer);
  };
  vertices(mesh->sharedVertexData);
  for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
    key.counts.push_back(sub->useSharedVertices ? 1 : 0);
    if (!sub->useSharedVertices) vertices(sub->vertexData);
    const Ogre::IndexData* indexData = sub->indexData;
    key.buffers.push_back(indexData ? std::shared_ptr<const void>(indexData->indexBuffer) : nullptr);
    key.counts.push_back(indexData ? indexData->indexStart : 0);
    key.counts.push_back(indexData ? indexData->indexCount : 0);
  }
}

// The copy of the mesh that objects made before still hold, else a new one.
std::shared_ptr<const TMeshCopy> SharedMeshCopy(const Ogre::MeshPtr& mesh) {
  struct TEntry {
    TMeshCopyKey key;
    std::weak_ptr<const TMeshCopy> copy;
  };
  static std::mutex mutex;
  static std::map<const Ogre::Mesh*, TEntry> copies;
  TMeshCopyKey key;
  DescribeMesh(mesh, key);
  std::lock_guard<std::mutex> lock(mutex);
  TEntry& entry = copies[mesh.get()];
  std::shared_ptr<const TMeshCopy> copy = entry.copy.lock();
  if (copy && SameMesh(entry.key, key)) return copy;
  copy = MakeMeshCopy(*mesh);
  entry.key = std::move(key);
  entry.copy = copy;
  // Copies that no object holds any more leave the list.
  for (auto it = copies.begin(); it != copies.end();) {
    it = it->second.copy.expired() ? copies.erase(it) : std::next(it);
  }
  return copy;
}

}  // namespace

void CObjectPicker::CGeomObject::CopyMesh(Ogre::Entity* entity) {
  const Ogre::MeshPtr& mesh = entity->getMesh();
  m_Mesh = SharedMeshCopy(mesh);
  m_LocalBox = entity->getBoundingBox();
  if (!m_Mesh->valid) {
    // A mesh that this object cannot hold is not pickable, rather than read out of bounds.
    LogMessage(FormatString("%s: mesh %s of %s has more than 65536 vertices, positions that are not "
                            "floats or indices out of range; it cannot be picked.",
                            __PRETTY_FUNCTION__, mesh->getName().c_str(), entity->getName().c_str()));
  }
}

void CObjectPicker::CGeomObject::WorldTransform(Ogre::Vector3& position, Ogre::Vector3& scale,
                                                Ogre::Quaternion& orientation, Ogre::Matrix4& matrix) const {
  if (m_Node) {
    position = m_Node->_getDerivedPosition();
    scale = m_Node->_getDerivedScale();
    orientation = m_Node->_getDerivedOrientation();
    matrix = m_Node->_getFullTransform();
  } else {
    position = m_Position;
    scale = m_Scale;
    orientation = m_Orientation;
    matrix.makeTransform(position, scale, orientation);
  }
}

bool CObjectPicker::CGeomObject::IsHeightScaled() const {
  return std::fabs(m_HeightScale - 1.0f) > kEpsilon;
}

Ogre::Vector3 CObjectPicker::CGeomObject::Exaggerate(const Ogre::Vector3& p) const {
  const float length = p.length();
  if (length == 0.0f) return p;
  return p * ((m_Radius + (length - m_Radius) * m_HeightScale) / length);
}

CObjectPicker::TGeometry CObjectPicker::CGeomObject::GetWorldGeometry() const {
  Ogre::Vector3 position, scale;
  Ogre::Quaternion orientation;
  Ogre::Matrix4 matrix;
  WorldTransform(position, scale, orientation, matrix);
  const bool scaled = IsHeightScaled();

  TGeometry geometry;
  const size_t vertexCount = m_Mesh->vertexCount;
  const float* vertices = m_Mesh->vertices.get();
  geometry.vertexCount = vertexCount;
  geometry.vertices.reset(new float[3 * vertexCount]);
  for (size_t i = 0; i < vertexCount; ++i) {
    const Ogre::Vector3 local(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
    Ogre::Vector3 world = position + orientation * (scale * local);
    if (scaled) world = Exaggerate(world);
    std::memcpy(geometry.vertices.get() + 3 * i, world.ptr(), 3 * sizeof(float));
  }
  geometry.indexCount = m_Mesh->indexCount;
  geometry.indices.reset(new uint16_t[m_Mesh->indexCount]);
  std::copy_n(m_Mesh->indices.get(), m_Mesh->indexCount, geometry.indices.get());
  return geometry;
}

bool CObjectPicker::CGeomObject::TestRay(const Ogre::Ray& ray) {
  if (IsHeightScaled()) {
    const TGeometry geometry = GetWorldGeometry();
    Ogre::AxisAlignedBox box;  // null: never hit
    if (geometry.vertexCount > 0) {
      box.setExtents(Ogre::Vector3(1e10f), Ogre::Vector3(-1e10f));
      for (size_t i = 0; i < geometry.vertexCount; ++i) box.merge(Ogre::Vector3(geometry.vertices.get() + 3 * i));
    }
    return Ogre::Math::intersects(ray, box).first;
  }
  Ogre::Vector3 position, scale;
  Ogre::Quaternion orientation;
  Ogre::Matrix4 matrix;
  WorldTransform(position, scale, orientation, matrix);
  const Ogre::Matrix4 inverse = matrix.inverse();
  const Ogre::Vector3 origin = inverse * ray.getOrigin();
  const Ogre::Vector3 direction = inverse * (ray.getOrigin() + ray.getDirection()) - origin;
  return Ogre::Math::intersects(Ogre::Ray(origin, direction), m_LocalBox).first;
}

CObjectPicker::TPickHit CObjectPicker::CGeomObject::IntersectRay(const Ogre::Ray& ray) {
  const TGeometry geometry = GetWorldGeometry();
  const float* v = geometry.vertices.get();
  auto vertex = [v](uint16_t i) { return Ogre::Vector3(v + 3 * i); };
  float distance = 0.0f;
  TPickHit hit;
  for (size_t i = 0; i + 2 < geometry.indexCount; i += 3) {
    const auto result = Ogre::Math::intersects(ray, vertex(geometry.indices[i]), vertex(geometry.indices[i + 1]),
                                               vertex(geometry.indices[i + 2]), true, true);
    if (result.first) {
      hit.hit = true;
      distance = result.second;
      break;  // the first in index order, not the nearest
    }
  }
  hit.point = ray.getOrigin() + ray.getDirection() * distance;
  return hit;
}

Ogre::Vector3 CObjectPicker::CGeomObject::GetPosition() {
  return Exaggerate(m_Node ? m_Node->_getDerivedPosition() : m_Position);
}

void CObjectPicker::CGeomObject::SetHeightScale(float radius, float scale) {
  m_Radius = radius;
  m_HeightScale = scale;
}

void CObjectPicker::CGeomObject::DrawDebug() {
  const TGeometry geometry = GetWorldGeometry();
  const float* v = geometry.vertices.get();
  auto vertex = [v](uint16_t i) { return Ogre::Vector3(v + 3 * i); };
  std::vector<TDebugLine>& lines = DebugLines();
  for (size_t i = 0; i + 2 < geometry.indexCount; i += 3) {
    const Ogre::Vector3 p0 = vertex(geometry.indices[i]), p1 = vertex(geometry.indices[i + 1]),
                        p2 = vertex(geometry.indices[i + 2]);
    lines.push_back({p0, p1, Ogre::ColourValue::White});
    lines.push_back({p1, p2, Ogre::ColourValue::White});
    lines.push_back({p2, p0, Ogre::ColourValue::White});
  }
}

// ---------------------------------------------------------------------------------------------
// CObjectPicker

CObjectPicker::CObjectPicker(TuningControl* tuning, Ogre::SceneManager* sceneManager, float heightScale)
    : CTuningControlListener(tuning), m_SceneManager(sceneManager), m_HeightScale(heightScale) {}

std::vector<std::shared_ptr<CObjectPicker::CObject>> CObjectPicker::PrepareObjects(
    const std::string& pattern, Ogre::SceneManager* sceneManager, bool staticObjects) {
  std::vector<std::shared_ptr<CObject>> result;
  if (!sceneManager) return result;

  for (Ogre::Entity* entity : FindEntities(pattern, sceneManager)) {  // name order
    std::string name = entity->getName();
    std::unordered_set<int32_t> ids = SceneObjectIDs(name);
    if (ids.empty()) {
      const size_t end = name.find_last_not_of("0123456789");
      const std::string stripped = end == std::string::npos ? std::string() : name.substr(0, end + 1);
      if (stripped != name) {
        name = stripped;  // Palm12 is looked up as Palm
        ids = SceneObjectIDs(name);
      }
    }
    if (ids.empty()) {
      LogMessage(FormatString("%s: %s not found in DB.", __PRETTY_FUNCTION__, name.c_str()));
      entity->setVisible(false);
      continue;
    }

    Ogre::SceneNode* node = entity->getParentSceneNode();
    if (!node) {
      LogMessage(FormatString("%s: %s is attached to no scene node.", __PRETTY_FUNCTION__,
                              entity->getName().c_str()));
      continue;
    }
    std::shared_ptr<CObject> object;
    if (staticObjects) {
      object = std::make_shared<CGeomObject>(entity, ids);
    } else {
      // The geometry of the node's first entity; the transform follows the node.
      Ogre::MovableObject* first = node->getAttachedObject(0);
      Ogre::Entity* source = first->getMovableType() == "Entity" ? static_cast<Ogre::Entity*>(first) : entity;
      object = std::make_shared<CGeomObject>(source, node, ids);
    }
    AddObject(object);
    result.push_back(object);

    // The proxy is never drawn: the entity goes, and its mesh with it.
    const Ogre::ResourceHandle mesh = entity->getMesh()->getHandle();
    sceneManager->destroyEntity(entity);
    Ogre::MeshManager& meshes = Ogre::MeshManager::getSingleton();
    if (meshes.getByHandle(mesh)) meshes.remove(mesh);

    if (staticObjects && node->numAttachedObjects() == 0) {
      if (Ogre::SceneNode* parent = node->getParentSceneNode()) parent->removeAndDestroyChild(node);
    }
  }
  return result;
}

void CObjectPicker::AddObject(const std::shared_ptr<CObject>& object) {
  // The reference radius of the whole process: read once, by the first picker that adds.
  static const float radius = GetParameter("EarthRadius", 0.0f);
  object->SetHeightScale(radius, m_HeightScale);
  std::lock_guard<std::mutex> lock(m_ObjectsMutex);
  m_Objects.push_back(object);
}

void CObjectPicker::RemoveObject(const std::shared_ptr<CObject>& object) {
  std::lock_guard<std::mutex> lock(m_ObjectsMutex);
  const auto found = std::find(m_Objects.begin(), m_Objects.end(), object);
  if (found != m_Objects.end()) m_Objects.erase(found);
  ClearResults();
}

void CObjectPicker::ClearResults() { m_Results.clear(); }

const std::vector<CObjectPicker::TPickResult>& CObjectPicker::Pick(const Ogre::Ray& ray) {
  ClearResults();
  for (const std::shared_ptr<CObject>& object : Objects()) {
    if (!object->TestRay(ray)) continue;
    const TPickHit hit = object->IntersectRay(ray);
    if (hit.hit) m_Results.push_back({object, hit.point, hit.point.distance(ray.getOrigin())});
  }
  std::stable_sort(m_Results.begin(), m_Results.end(),
                   [](const TPickResult& a, const TPickResult& b) { return a.distance < b.distance; });
  return m_Results;
}

std::vector<std::shared_ptr<CObjectPicker::CObject>> CObjectPicker::Objects() {
  std::lock_guard<std::mutex> lock(m_ObjectsMutex);
  return m_Objects;
}
