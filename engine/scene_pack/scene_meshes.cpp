// Meshes and entities of a scene pack's geometry objects: vertex and index buffers laid out
// from the pack's vertex records, skinning, vertex (morph) animation, and tangents for
// bump-mapped materials.
#include "engine/scene_pack/scene_loader.h"

#include "engine/geometry/buffer_reading.h"
#include "engine/materials/material_utilities.h"
#include "engine/scene_objects/skeleton.h"
#include "engine/scene_pack/tangent_generator.h"
#include "services/log/log_line.h"
#include "services/text/printable_text.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreKeyFrame.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace {

const char kAnyGroup[] = "OgreAutodetect";

using pack::kFvfBlendMask;
using pack::kFvfBones;
using pack::kFvfDiffuse;
using pack::kFvfNormal;
using pack::kFvfTexCountMask;
using pack::kFvfXyz;
// The vertex-format bits this reader understands.
constexpr uint32_t kFvfHandled = kFvfXyz | kFvfBlendMask | kFvfNormal | kFvfDiffuse | kFvfTexCountMask;

constexpr uint8_t kNoBone = 255;
// The most a morph animation's frames may take together.
constexpr size_t kMorphBytesLimit = size_t{256} << 20;
constexpr size_t kBlendRecord = 16;  // 3 weight floats, 4 bone-index bytes

using TMeshSpans = TPackBytes::TMeshSpans;

Ogre::Vector3 ReadVector3(const uint8_t* p) {
  float v[3];
  std::memcpy(v, p, sizeof v);
  return Ogre::Vector3(v[0], v[1], v[2]);
}

void ResetBounds(Ogre::Vector3& boundsMin, Ogre::Vector3& boundsMax) {
  const float big = std::numeric_limits<float>::max();
  boundsMin = Ogre::Vector3(big, big, big);
  boundsMax = Ogre::Vector3(-big, -big, -big);
}

// Box and sphere of the mesh. Bounds that no vertex widened (no meshes, or none built)
// become a zero box.
void SetMeshBounds(const Ogre::MeshPtr& mesh, Ogre::Vector3 boundsMin, Ogre::Vector3 boundsMax) {
  if (boundsMin.x > boundsMax.x || boundsMin.y > boundsMax.y || boundsMin.z > boundsMax.z) {
    boundsMin = boundsMax = Ogre::Vector3::ZERO;
  }
  mesh->_setBounds(Ogre::AxisAlignedBox(boundsMin, boundsMax), true);
  mesh->_setBoundingSphereRadius((boundsMax - boundsMin).length() * 0.5f);
}

bool WantsTangents(const std::string& materialName) {
  Ogre::MaterialPtr material = FindMaterial(materialName);
  if (!material) return false;
  for (Ogre::Technique* technique : material->getTechniques()) {
    for (Ogre::Pass* pass : technique->getPasses()) {
      for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
        if (unit->getName() == "Bump") return true;
      }
    }
  }
  return false;
}

// The pack's index list; 4-byte indices above 65535 vertices, else 2-byte.
void ReadPackIndices(const ScenePack::Mesh& message, const TMeshSpans& bytes, std::vector<uint32_t>& indices) {
  const size_t count = static_cast<size_t>(message.numindices());
  const uint8_t* p = bytes.Indices.Data;
  indices.resize(count);
  if (message.numvertices() > 65535) {
    std::memcpy(indices.data(), p, count * 4);
  } else {
    for (size_t i = 0; i < count; ++i) indices[i] = static_cast<uint32_t>(p[2 * i]) | static_cast<uint32_t>(p[2 * i + 1]) << 8;
  }
}

size_t IndexWidth(const ScenePack::Mesh& message) { return message.numvertices() > 65535 ? 4 : 2; }

// The largest of `count` indices at `p` (little-endian, as the machine; `p` need not be
// aligned), in a loop the compiler turns into vector instructions.
template <typename Index>
Index LargestIndex(const uint8_t* p, size_t count) {
  Index largest = 0;
  for (size_t k = 0; k < count; ++k) {
    Index index;
    std::memcpy(&index, p + k * sizeof(Index), sizeof index);
    largest = index > largest ? index : largest;
  }
  return largest;
}

// Copies `count` indices from `p` to `out` (when not null) and returns the largest. Block by
// block, so that the indices are read from memory once and looked over in the cache.
template <typename Index>
uint32_t CopyIndices(const uint8_t* p, size_t count, uint8_t* out) {
  constexpr size_t kBlock = 4096;
  Index largest = 0;
  for (size_t first = 0; first < count; first += kBlock) {
    const size_t n = std::min(kBlock, count - first);
    const uint8_t* block = p + first * sizeof(Index);
    if (out != nullptr) std::memcpy(out + first * sizeof(Index), block, n * sizeof(Index));
    largest = std::max(largest, n == kBlock ? LargestIndex<Index>(block, kBlock) : LargestIndex<Index>(block, n));
  }
  return largest;
}

// The first index of `count` that is not below `vertexCount`, looked for once the largest
// is known to be.
uint32_t FirstIndexPast(const uint8_t* p, size_t count, size_t width, size_t vertexCount) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t index = 0;
    for (size_t k = 0; k < width; ++k) index |= static_cast<uint32_t>(p[width * i + k]) << (8 * k);
    if (index >= vertexCount) return index;
  }
  return 0;
}

// The first index of the pack's list that is not below `vertexCount`; true when there is one.
bool FindIndexPastEnd(const ScenePack::Mesh& message, const TMeshSpans& bytes, size_t vertexCount, uint32_t& bad) {
  const size_t count = static_cast<size_t>(message.numindices());
  const uint8_t* p = bytes.Indices.Data;
  const size_t width = IndexWidth(message);
  // Nearly every list is whole: the first bad index is looked for only past the largest.
  const uint32_t largest =
      width == 4 ? CopyIndices<uint32_t>(p, count, nullptr) : CopyIndices<uint16_t>(p, count, nullptr);
  if (largest < vertexCount) return false;
  bad = FirstIndexPast(p, count, width, vertexCount);
  return true;
}

// Whether a mesh's data holds what its counts and layout promise. A mesh without vertices
// or indices is skipped silently; data that does not fit is logged.
// `checkIndices` false leaves the indices' range to the copy that checks it.
bool CheckMeshData(const std::string& name, const ScenePack::Mesh& message, const TMeshSpans& bytes,
                   const TVertexLayout& layout, size_t minimumStride, bool checkIndices = true) {
  if (message.numvertices() <= 0 || bytes.Vertices.Size == 0 || message.numindices() <= 0 || bytes.Indices.Size == 0) {
    return false;
  }
  const size_t vertexCount = static_cast<size_t>(message.numvertices());
  const size_t stride = bytes.Vertices.Size / vertexCount;
  if (stride == 0 || stride < minimumStride) {
    LogMessage(FormatString("Mesh %s skipped: %zu bytes of vertex data do not hold %zu vertices of %zu bytes.",
                            PrintableText(name).c_str(), bytes.Vertices.Size, vertexCount, minimumStride));
    return false;
  }
  if (layout.Position < 0) {
    LogMessage(FormatString("Mesh %s skipped: vertex format 0x%x has no position.", PrintableText(name).c_str(),
                            static_cast<uint32_t>(message.vertexformat())));
    return false;
  }
  const size_t indexCount = static_cast<size_t>(message.numindices());
  if (bytes.Indices.Size / IndexWidth(message) < indexCount) {
    LogMessage(FormatString("Mesh %s skipped: %zu bytes of index data do not hold %zu indices.", PrintableText(name).c_str(),
                            bytes.Indices.Size, indexCount));
    return false;
  }
  uint32_t bad = 0;
  if (checkIndices && FindIndexPastEnd(message, bytes, vertexCount, bad)) {
    LogMessage(FormatString("Mesh %s skipped: index %u points past its %zu vertices.", PrintableText(name).c_str(), bad,
                            vertexCount));
    return false;
  }
  return true;
}

// Whether tangent data fits a mesh of `stride`-byte vertex records.
bool TangentDataFits(const TTangentData& data, size_t stride) {
  if (stride == 0 || data.VertexBytes.empty() || data.VertexBytes.size() % stride != 0 || data.Indices.empty()) {
    return false;
  }
  const size_t count = data.VertexBytes.size() / stride;
  if (count > 65535 || data.Tangents.size() != 3 * count || data.Binormals.size() != 3 * count) return false;
  return std::all_of(data.Indices.begin(), data.Indices.end(), [count](uint16_t i) { return i < count; });
}

// One element copied from a vertex record into a buffer's vertex.
struct TCopy {
  size_t Source;
  size_t Destination;
  size_t Size;
  bool Colour;  // 0xAARRGGBB in memory as B, G, R, A; written as R, G, B, A
};

// Adjacent plain copies merge, so that records laid out like the buffer copy in one go.
void AddCopy(std::vector<TCopy>& copies, size_t source, size_t destination, size_t size, bool colour = false) {
  if (!colour && !copies.empty()) {
    TCopy& last = copies.back();
    if (!last.Colour && last.Source + last.Size == source && last.Destination + last.Size == destination) {
      last.Size += size;
      return;
    }
  }
  copies.push_back({source, destination, size, colour});
}

void CopyVertices(const uint8_t* records, size_t stride, size_t count, const std::vector<TCopy>& copies,
                  uint8_t* out, size_t vertexSize) {
  if (copies.size() == 1 && !copies[0].Colour && copies[0].Source == 0 && copies[0].Size == stride &&
      stride == vertexSize) {
    std::memcpy(out, records, stride * count);
    return;
  }
  for (size_t v = 0; v < count; ++v) {
    const uint8_t* record = records + v * stride;
    uint8_t* vertex = out + v * vertexSize;
    for (const TCopy& c : copies) {
      if (c.Colour) {
        vertex[c.Destination + 0] = record[c.Source + 2];
        vertex[c.Destination + 1] = record[c.Source + 1];
        vertex[c.Destination + 2] = record[c.Source + 0];
        vertex[c.Destination + 3] = record[c.Source + 3];
      } else {
        std::memcpy(vertex + c.Destination, record + c.Source, c.Size);
      }
    }
  }
}

// The box widened by every position; a position that is no number widens nothing, as with
// the engine's makeFloor and makeCeil, but without their branches.
void WidenBounds(const uint8_t* records, size_t stride, size_t count, size_t positionOffset,
                 Ogre::Vector3& boundsMin, Ogre::Vector3& boundsMax);

// CopyVertices and WidenBounds block by block: the records are read from memory once, the
// positions again from the cache.
void CopyVerticesWideningBounds(const uint8_t* records, size_t stride, size_t count, const std::vector<TCopy>& copies,
                                uint8_t* out, size_t vertexSize, size_t positionOffset, Ogre::Vector3& boundsMin,
                                Ogre::Vector3& boundsMax) {
  constexpr size_t kBlockBytes = 16384;
  const size_t perBlock = std::max<size_t>(1, kBlockBytes / std::max<size_t>(stride, 1));
  for (size_t first = 0; first < count; first += perBlock) {
    const size_t n = std::min(perBlock, count - first);
    CopyVertices(records + first * stride, stride, n, copies, out + first * vertexSize, vertexSize);
    WidenBounds(records + first * stride, stride, n, positionOffset, boundsMin, boundsMax);
  }
}

void WidenBounds(const uint8_t* records, size_t stride, size_t count, size_t positionOffset,
                 Ogre::Vector3& boundsMin, Ogre::Vector3& boundsMax) {
  float lowX = boundsMin.x, lowY = boundsMin.y, lowZ = boundsMin.z;
  float highX = boundsMax.x, highY = boundsMax.y, highZ = boundsMax.z;
  const uint8_t* p = records + positionOffset;
  for (size_t v = 0; v < count; ++v, p += stride) {
    float x, y, z;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + 4, 4);
    std::memcpy(&z, p + 8, 4);
    lowX = x < lowX ? x : lowX;
    lowY = y < lowY ? y : lowY;
    lowZ = z < lowZ ? z : lowZ;
    highX = x > highX ? x : highX;
    highY = y > highY ? y : highY;
    highZ = z > highZ ? z : highZ;
  }
  boundsMin = Ogre::Vector3(lowX, lowY, lowZ);
  boundsMax = Ogre::Vector3(highX, highY, highZ);
}

// A vertex buffer filled with `fill`, which writes `vertexSize` * `count` bytes. With
// `shadow` the buffer keeps a copy in memory, from which later code reads the vertices back.
template <typename Fill>
Ogre::HardwareVertexBufferSharedPtr MakeVertexBuffer(size_t vertexSize, size_t count, Ogre::HardwareBuffer::Usage usage,
                                                     bool shadow, Fill fill) {
  Ogre::HardwareVertexBufferSharedPtr buffer =
      Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(vertexSize, count, usage, shadow);
  auto* out = static_cast<uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  fill(out);
  buffer->unlock();
  return buffer;
}

// The index data of a sub-mesh over `vertexCount` vertices (the tangent data's indices,
// each below it).
void SetIndexData(Ogre::SubMesh* sub, size_t vertexCount, const std::vector<uint16_t>& indices, bool shadow) {
  sub->indexData->indexBuffer = MakeIndexBuffer(std::vector<uint32_t>(indices.begin(), indices.end()), vertexCount,
                                                Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, shadow);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indices.size();
}

// The index buffer of a sub-mesh straight from the pack's list (its width already follows
// the vertex count), checked as it is copied: null, logged, for an index past the vertices.
Ogre::HardwareIndexBufferSharedPtr MakePackIndexBuffer(const std::string& name, const ScenePack::Mesh& message,
                                                       const TMeshSpans& bytes, bool shadow) {
  const size_t count = static_cast<size_t>(message.numindices());
  const size_t width = IndexWidth(message);
  const size_t vertexCount = static_cast<size_t>(message.numvertices());
  Ogre::HardwareIndexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      width == 4 ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT, count,
      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, shadow);
  auto* out = static_cast<uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  const uint32_t largest = width == 4 ? CopyIndices<uint32_t>(bytes.Indices.Data, count, out)
                                      : CopyIndices<uint16_t>(bytes.Indices.Data, count, out);
  buffer->unlock();
  if (largest >= vertexCount) {
    LogMessage(FormatString("Mesh %s skipped: index %u points past its %zu vertices.", PrintableText(name).c_str(),
                            FirstIndexPast(bytes.Indices.Data, count, width, vertexCount), vertexCount));
    return Ogre::HardwareIndexBufferSharedPtr();
  }
  return buffer;
}

void SetIndexBuffer(Ogre::SubMesh* sub, const Ogre::HardwareIndexBufferSharedPtr& buffer) {
  sub->indexData->indexBuffer = buffer;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = buffer->getNumIndexes();
}

// The engine frees a mesh's sub-meshes when it unloads the mesh, and a manual mesh that
// was never loaded is never unloaded: a build that fails before the load frees them here.
void DropSubMeshes(const Ogre::MeshPtr& mesh) {
  if (!mesh || mesh->isLoaded()) return;
  while (mesh->getNumSubMeshes() > 0) mesh->destroySubMesh(static_cast<unsigned short>(mesh->getNumSubMeshes() - 1));
}

Ogre::SubMesh* NewSubMesh(const std::string& name, const Ogre::MeshPtr& mesh, const ScenePack::Mesh& message,
                          size_t vertexCount) {
  Ogre::SubMesh* sub = mesh->createSubMesh(name);
  sub->setMaterialName(message.materialname(), kAnyGroup);
  sub->useSharedVertices = false;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = vertexCount;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  return sub;
}

// Four bone assignments per vertex from 16-byte blend records (three weights, four bone
// indices). The fourth weight completes the first three to 1; bones of index 255 take no
// part. Bones outside the skeleton count as 255. Weights that add up to 0 are shared evenly
// among the vertex's bones; a vertex without bones follows bone 0.
void AddBoneAssignments(const std::string& name, Ogre::SubMesh* sub, const std::vector<uint8_t>& blend,
                        size_t boneCount) {
  const size_t count = std::min(sub->vertexData->vertexCount, blend.size() / kBlendRecord);
  bool outside = false;
  for (size_t v = 0; v < count; ++v) {
    const uint8_t* record = blend.data() + v * kBlendRecord;
    float w[4];
    std::memcpy(w, record, 12);
    uint8_t b[4];
    std::memcpy(b, record + 12, 4);
    for (uint8_t& bone : b) {
      if (bone != kNoBone && bone >= boneCount) {
        bone = kNoBone;
        outside = true;
      }
    }
    float first = 0.0f;
    for (int i = 0; i < 3; ++i) {
      if (b[i] != kNoBone) first += w[i];
    }
    w[3] = 1.0f - first;
    float sum = 0.0f;
    int used = 0;
    for (int i = 0; i < 4; ++i) {
      if (b[i] != kNoBone) {
        sum += w[i];
        ++used;
      }
    }
    // Weights that add up to nothing share the vertex evenly among its bones.
    const bool even = !(std::fabs(sum) > 1e-12f) || !std::isfinite(sum);
    // Slots of weight 0 move nothing and the engine drops them when it compiles the
    // assignments: they are never added (each costs a map node until then).
    bool added = false;
    for (int i = 0; i < 4; ++i) {
      if (b[i] == kNoBone) continue;
      const float weight = even ? 1.0f / static_cast<float>(used) : w[i] / sum;
      if (weight == 0.0f) continue;
      sub->addBoneAssignment(Ogre::VertexBoneAssignment{static_cast<unsigned int>(v), b[i], weight});
      added = true;
    }
    // A vertex that names no bone at all follows bone 0 (the engine would divide its
    // weights, all 0, by their sum 0).
    if (!added) sub->addBoneAssignment(Ogre::VertexBoneAssignment{static_cast<unsigned int>(v), 0, 1.0f});
  }
  if (outside) {
    LogMessage(FormatString("Mesh %s: bone indices beyond its skeleton of %zu bones are ignored.", PrintableText(name).c_str(),
                            boneCount));
  }
}

// Turns the bone assignments into the blend indices and weights of the vertices, then lets
// the lists go: nothing reads them again, and a skinned scene holds hundreds of thousands.
// The lists are emptied in place: the engine's own clear would mark them out of date, and
// the next entity would then "compile" the empty lists again, warning that every vertex has
// lost its bones (the compiled vertices stay as they are either way).
void CompileBoneAssignments(const Ogre::MeshPtr& mesh) {
  auto release = [](const auto& list) {
    auto& own = const_cast<std::remove_const_t<std::remove_reference_t<decltype(list)>>&>(list);
    std::remove_const_t<std::remove_reference_t<decltype(list)>>().swap(own);
  };
  bool any = !mesh->getBoneAssignments().empty();
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i) {
    any = any || !mesh->getSubMesh(i)->getBoneAssignments().empty();
  }
  if (!any) return;
  mesh->_updateCompiledBoneAssignments();
  release(mesh->getBoneAssignments());
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i) release(mesh->getSubMesh(i)->getBoneAssignments());
}

}  // namespace

TVertexLayout::TVertexLayout(uint32_t vertexFormat) {
  int32_t offset = 0;
  if (vertexFormat & kFvfXyz) {
    Position = 0;
    offset = 12;
  } else if (vertexFormat & kFvfBlendMask) {
    Position = 0;
    BlendWeights = 12;
    BlendIndices = 24;
    offset = 28;
  }
  if (vertexFormat & kFvfNormal) {
    Normal = offset;
    offset += 12;
  }
  if (vertexFormat & kFvfDiffuse) {
    Diffuse = offset;
    offset += 4;
  }
  const uint32_t sets = (vertexFormat & kFvfTexCountMask) >> pack::kFvfTexCountShift;
  for (uint32_t i = 0; i < sets; ++i) {
    TexCoords.push_back(offset);
    offset += 8;
  }
  Size = offset;
}

void CSceneLoader::CreateEntity(Ogre::SceneManager* sceneManager, Ogre::SceneNode* node,
                                const ScenePack::GeomObject& object) {
  if (object.meshframe_size() == 0) return;
  const std::string& name = object.object().name();
  if (sceneManager->hasEntity(name)) {
    LogMessage(FormatString("WARNING: Duplicate entity '%s'.", PrintableText(name).c_str()));
    return;
  }
  const std::string meshName = name + "_mesh";
  Ogre::MeshPtr mesh;
  if (object.meshframe_size() == 1) {
    const ScenePack::MeshFrame& frame = object.meshframe(0);
    const size_t hash = ShareIdenticalMeshes ? SharingHash(frame) : 0;
    if (hash != 0) mesh = FindSharedMesh(frame, hash);
    if (!mesh) {
      CreateMesh(mesh, sceneManager, meshName, frame);
      if (hash != 0 && mesh && !mesh->hasSkeleton()) m_SharedMeshes.emplace(hash, TSharedMesh{&frame, mesh});
    }
  } else {
    CreateMorphMesh(mesh, meshName, object);
  }
  Meshes.push_back(mesh);

  Ogre::Entity* entity = sceneManager->createEntity(name, mesh);
  node->attachObject(entity);
  entity->setRenderQueueGroup(Ogre::RENDER_QUEUE_MAIN - 1);

  if (Ogre::SkeletonInstance* skeleton = entity->getSkeleton()) {
    for (unsigned short i = 0; i < skeleton->getNumBones(); ++i) {
      const std::string& boneName = skeleton->getBone(i)->getName();
      if (Ogre::SceneNode* boneNode = sceneManager->getSceneNode(boneName, false)) {
        boneNode->getUserObjectBindings().setUserAny("EntityName", Ogre::Any(name));
      }
    }
  }
}

size_t CSceneLoader::SharingHash(const ScenePack::MeshFrame& frame) const {
  if (frame.mesh_size() == 0) return 0;
  size_t hash = static_cast<size_t>(frame.mesh_size());
  const auto mix = [&hash](size_t value) { hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2); };
  for (const ScenePack::Mesh& message : frame.mesh()) {
    const uint32_t format = static_cast<uint32_t>(message.vertexformat());
    if (message.bone_size() > 0 || (format & kFvfBones) != 0 || TVertexLayout(format).BlendWeights >= 0) return 0;
    const TPackBytes::TMeshSpans bytes = MeshBytes(message);
    mix(std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.Vertices.Data), bytes.Vertices.Size)));
    mix(std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.Indices.Data), bytes.Indices.Size)));
    mix(std::hash<std::string>()(message.materialname()));
    mix(format);
  }
  return hash == 0 ? 1 : hash;
}

Ogre::MeshPtr CSceneLoader::FindSharedMesh(const ScenePack::MeshFrame& frame, size_t hash) const {
  const auto same = [this](const ScenePack::Mesh& a, const ScenePack::Mesh& b) {
    if (a.materialname() != b.materialname() || a.vertexformat() != b.vertexformat() ||
        a.numvertices() != b.numvertices() || a.numindices() != b.numindices() || a.metadata() != b.metadata()) {
      return false;
    }
    const TPackBytes::TMeshSpans x = MeshBytes(a);
    const TPackBytes::TMeshSpans y = MeshBytes(b);
    const auto equalBytes = [](const TPackBytes::TSpan& u, const TPackBytes::TSpan& v) {
      return u.Size == v.Size && (u.Size == 0 || std::memcmp(u.Data, v.Data, u.Size) == 0);
    };
    return equalBytes(x.Vertices, y.Vertices) && equalBytes(x.Indices, y.Indices);
  };
  const auto range = m_SharedMeshes.equal_range(hash);
  for (auto it = range.first; it != range.second; ++it) {
    const ScenePack::MeshFrame& other = *it->second.Frame;
    if (other.mesh_size() != frame.mesh_size()) continue;
    bool equal = true;
    for (int k = 0; k < frame.mesh_size() && equal; ++k) equal = same(frame.mesh(k), other.mesh(k));
    if (equal) return it->second.Mesh;
  }
  return Ogre::MeshPtr();
}

Ogre::MeshPtr CSceneLoader::CreateMesh(Ogre::MeshPtr& mesh, Ogre::SceneManager* sceneManager,
                                       const std::string& meshName, const ScenePack::MeshFrame& frame) {
  Ogre::Vector3 boundsMin, boundsMax;
  ResetBounds(boundsMin, boundsMax);
  std::vector<std::vector<uint8_t>> blend(static_cast<size_t>(frame.mesh_size()));
  std::vector<Ogre::SubMesh*> subMeshes(blend.size(), nullptr);

  // A mesh of bones or blend weights is skinned on the processor when its material cannot
  // do it: its buffers keep their copies in memory whatever the owner asked for, unless the
  // owner skins on the card.
  CSkeletonManager* registry = CSkeletonManager::getSingletonPtr();
  bool skinned = registry != nullptr && registry->FindSkeleton(meshName) != nullptr;
  for (const ScenePack::Mesh& message : frame.mesh()) {
    const uint32_t format = static_cast<uint32_t>(message.vertexformat());
    skinned = skinned || (format & kFvfBones) != 0 || TVertexLayout(format).BlendWeights >= 0;
  }
  struct TStaticMesh {
    bool& Flag;
    ~TStaticMesh() { Flag = false; }
  } building{m_BuildingStaticMesh};
  m_BuildingStaticMesh = !skinned;

  mesh = Ogre::MeshManager::getSingleton().createManual(meshName, ResourceGroup);
  try {
    for (int k = 0; k < frame.mesh_size(); ++k) {
      subMeshes[k] = CreateSubMesh(meshName + std::to_string(k), mesh, frame.mesh(k), boundsMin, boundsMax, blend[k]);
    }
    SetMeshBounds(mesh, boundsMin, boundsMax);

    CSkeletonManager* skeletons = CSkeletonManager::getSingletonPtr();
    if (CSkeleton* skeleton = skeletons ? skeletons->FindSkeleton(meshName) : nullptr) {
      skeleton->Build(sceneManager);
      mesh->_notifySkeleton(skeleton->Skeleton);
      const size_t boneCount = skeleton->Skeleton->getNumBones();
      // Bone assignments go to the sub-mesh built from the mesh that carried the blend data.
      for (size_t k = 0; k < subMeshes.size(); ++k) {
        if (subMeshes[k] && !blend[k].empty()) {
          AddBoneAssignments(meshName + std::to_string(k), subMeshes[k], blend[k], boneCount);
        }
      }
    }
    mesh->load();
    CompileBoneAssignments(mesh);
  } catch (...) {
    DropSubMeshes(mesh);
    throw;
  }
  return mesh;
}

Ogre::MeshPtr CSceneLoader::CreateMorphMesh(Ogre::MeshPtr& mesh, const std::string& meshName,
                                            const ScenePack::GeomObject& object) {
  Ogre::Vector3 boundsMin, boundsMax;
  ResetBounds(boundsMin, boundsMax);
  mesh = Ogre::MeshManager::getSingleton().createManual(meshName, ResourceGroup);
  const ScenePack::MeshFrame& first = object.meshframe(0);
  try {
    for (int k = 0; k < first.mesh_size(); ++k) {
      CreateMorphSubMesh(meshName + std::to_string(k), mesh, first.mesh(k), boundsMin, boundsMax);
    }
    SetMeshBounds(mesh, boundsMin, boundsMax);
    mesh->load();
  } catch (...) {
    DropSubMeshes(mesh);
    throw;
  }

  const int frames = object.meshframe_size();
  Ogre::Animation* animation =
      mesh->createAnimation("Animation", static_cast<float>(object.meshframe(frames - 1).time()) / 1000.0f);
  if (mesh->getNumSubMeshes() == 0) return mesh;

  Ogre::VertexData* target = mesh->getSubMesh(0)->vertexData;
  Ogre::VertexAnimationTrack* track = animation->createVertexTrack(1, target, Ogre::VAT_MORPH);
  Ogre::HardwareVertexBufferSharedPtr base = target->vertexBufferBinding->getBuffer(0);
  const size_t vertexSize = base->getVertexSize();
  const size_t vertexCount = target->vertexCount;
  // Each frame of a few bytes in the pack takes a whole copy of the vertices: a pack may
  // not ask for more than the limit.
  const size_t frameBytes = vertexSize * vertexCount;
  if (frameBytes > 0 && static_cast<size_t>(frames - 1) > kMorphBytesLimit / frameBytes) {
    throw std::length_error(FormatString("the morph animation of %s would take %d frames of %zu bytes each, more "
                                         "than %zu MiB",
                                         meshName.c_str(), frames - 1, frameBytes,
                                         kMorphBytesLimit >> 20));
  }
  std::vector<uint8_t> baseBytes(vertexSize * vertexCount);
  base->readData(0, baseBytes.size(), baseBytes.data());

  for (int f = 1; f < frames; ++f) {
    const ScenePack::MeshFrame& frame = object.meshframe(f);
    Ogre::VertexMorphKeyFrame* key = track->createVertexMorphKeyFrame(static_cast<float>(frame.time()) / 1000.0f);
    key->setVertexBuffer(MakeVertexBuffer(vertexSize, vertexCount, Ogre::HardwareBuffer::HBU_STATIC, true, [&](uint8_t* out) {
      // Vertices that the frame lacks keep the first frame's place.
      std::memcpy(out, baseBytes.data(), baseBytes.size());
      if (frame.mesh_size() == 0) return;
      const ScenePack::Mesh& message = frame.mesh(0);
      const TVertexLayout layout(static_cast<uint32_t>(message.vertexformat()));
      const size_t stride = static_cast<size_t>(layout.Size);
      if (layout.Position < 0 || stride == 0 || message.numvertices() <= 0) return;
      // A frame with more vertices than the first is cut to the first's count.
      const TMeshSpans bytes = MeshBytes(message);
      const size_t count = std::min({static_cast<size_t>(message.numvertices()), bytes.Vertices.Size / stride,
                                     vertexCount});
      const uint8_t* records = bytes.Vertices.Data;
      for (size_t v = 0; v < count; ++v) {
        const uint8_t* record = records + v * stride;
        std::memcpy(out + v * vertexSize, record + layout.Position, 12);
        if (vertexSize > 12 && layout.Normal >= 0) std::memcpy(out + v * vertexSize + 12, record + layout.Normal, 12);
      }
    }));
  }
  return mesh;
}

Ogre::SubMesh* CSceneLoader::CreateSubMesh(const std::string& name, const Ogre::MeshPtr& mesh,
                                           const ScenePack::Mesh& message, Ogre::Vector3& boundsMin,
                                           Ogre::Vector3& boundsMax, std::vector<uint8_t>& blendData) {
  const uint32_t format = static_cast<uint32_t>(message.vertexformat());
  const TVertexLayout layout(format);
  const TMeshSpans bytes = MeshBytes(message);
  // Without tangents the indices' range is checked as they are copied, below.
  const bool wantsTangents = WantsTangents(message.materialname());
  if (!CheckMeshData(name, message, bytes, layout, static_cast<size_t>(layout.Size), wantsTangents)) return nullptr;

  const size_t stride = bytes.Vertices.Size / static_cast<size_t>(message.numvertices());
  const uint8_t* records = bytes.Vertices.Data;
  size_t vertexCount = static_cast<size_t>(message.numvertices());

  bool withTangents = false;
  if (wantsTangents) {
    if (TangentCache.empty()) ReadTangentCache();
    auto cached = TangentCache.find(name);
    if (cached != TangentCache.end()) {
      if (TangentDataFits(cached->second, stride)) {
        ScratchTangents = cached->second;
        withTangents = true;
      } else {
        LogMessage(FormatString("Tangent cache entry %s does not fit its mesh; tangents are generated instead.",
                                PrintableText(name).c_str()));
      }
    }
    if (!withTangents && GenerateTangents(message)) {
      LogMessage(FormatString("Generated tangents for %s", PrintableText(name).c_str()));
      withTangents = true;
    }
  }
  if (withTangents) {
    records = ScratchTangents.VertexBytes.data();
    vertexCount = ScratchTangents.VertexBytes.size() / stride;
  }

  // Only a mesh that nothing animates on the processor may go without copies in memory.
  const bool shadow = ShadowBuffers || (!m_BuildingStaticMesh && !SkinnedOnTheCard);
  Ogre::HardwareIndexBufferSharedPtr packIndices;
  if (!withTangents) {
    packIndices = MakePackIndexBuffer(name, message, bytes, shadow);
    if (!packIndices) return nullptr;
  }
  Ogre::SubMesh* sub = NewSubMesh(name, mesh, message, vertexCount);
  Ogre::VertexData* data = sub->vertexData;
  Ogre::VertexDeclaration* declaration = data->vertexDeclaration;

  // Source 0: position, normal, colour, texture coordinates. Blend data gets no element.
  std::vector<TCopy> copies;
  size_t vertexSize = 0;
  declaration->addElement(0, vertexSize, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  AddCopy(copies, static_cast<size_t>(layout.Position), vertexSize, 12);
  vertexSize += 12;
  if (format & kFvfNormal) {
    declaration->addElement(0, vertexSize, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    AddCopy(copies, static_cast<size_t>(layout.Normal), vertexSize, 12);
    vertexSize += 12;
  }
  if (format & kFvfDiffuse) {
    declaration->addElement(0, vertexSize, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
    AddCopy(copies, static_cast<size_t>(layout.Diffuse), vertexSize, 4, true);
    vertexSize += 4;
  }
  for (size_t set = 0; set < layout.TexCoords.size(); ++set) {
    declaration->addElement(0, vertexSize, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES,
                            static_cast<unsigned short>(set));
    AddCopy(copies, static_cast<size_t>(layout.TexCoords[set]), vertexSize, 8);
    vertexSize += 8;
  }
  if (const uint32_t unresolved = format & ~kFvfHandled) {
    LogMessage(FormatString("Mesh %s have unresolved vertex data: 0x%x", PrintableText(name).c_str(), unresolved));
  }

  Ogre::VertexBufferBinding* binding = data->vertexBufferBinding;
  binding->setBinding(binding->getNextIndex(),
                      MakeVertexBuffer(vertexSize, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, shadow,
                                       [&](uint8_t* out) {
                                         CopyVerticesWideningBounds(records, stride, vertexCount, copies, out, vertexSize,
                                                                    static_cast<size_t>(layout.Position), boundsMin,
                                                                    boundsMax);
                                       }));

  if (withTangents) {
    const unsigned short source = static_cast<unsigned short>(declaration->getMaxSource() + 1);
    declaration->addElement(source, 0, Ogre::VET_FLOAT3, Ogre::VES_TANGENT);
    declaration->addElement(source, 12, Ogre::VET_FLOAT3, Ogre::VES_BINORMAL);
    binding->setBinding(binding->getNextIndex(),
                        MakeVertexBuffer(24, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, shadow, [&](uint8_t* out) {
                          for (size_t v = 0; v < vertexCount; ++v) {
                            std::memcpy(out + v * 24, &ScratchTangents.Tangents[3 * v], 12);
                            std::memcpy(out + v * 24 + 12, &ScratchTangents.Binormals[3 * v], 12);
                          }
                        }));
  }

  if (layout.BlendWeights >= 0 && layout.BlendIndices >= 0) {
    blendData.resize(kBlendRecord * vertexCount);
    for (size_t v = 0; v < vertexCount; ++v) {
      const uint8_t* record = records + v * stride;
      std::memcpy(&blendData[v * kBlendRecord], record + layout.BlendWeights, 12);
      std::memcpy(&blendData[v * kBlendRecord + 12], record + layout.BlendIndices, 4);
    }
  }

  if (withTangents) {
    SetIndexData(sub, vertexCount, ScratchTangents.Indices, shadow);
  } else {
    SetIndexBuffer(sub, packIndices);
  }

  if (format & kFvfBones) RegisterMeshBones(message, mesh->getName());
  return sub;
}

Ogre::SubMesh* CSceneLoader::CreateMorphSubMesh(const std::string& name, const Ogre::MeshPtr& mesh,
                                                const ScenePack::Mesh& message, Ogre::Vector3& boundsMin,
                                                Ogre::Vector3& boundsMax) {
  const TVertexLayout layout(static_cast<uint32_t>(message.vertexformat()));
  const size_t sets = layout.TexCoords.size();
  // Each record gives 24 bytes from its position on (position and normal), and the
  // texture coordinates from the first set on.
  size_t minimumStride = static_cast<size_t>(std::max(layout.Position, 0)) + 24;
  if (sets) minimumStride = std::max(minimumStride, static_cast<size_t>(layout.TexCoords[0]) + 8 * sets);
  const TMeshSpans bytes = MeshBytes(message);
  if (!CheckMeshData(name, message, bytes, layout, minimumStride)) return nullptr;

  const size_t vertexCount = static_cast<size_t>(message.numvertices());
  const size_t stride = bytes.Vertices.Size / vertexCount;
  const uint8_t* records = bytes.Vertices.Data;
  Ogre::SubMesh* sub = NewSubMesh(name, mesh, message, vertexCount);
  Ogre::VertexData* data = sub->vertexData;
  Ogre::VertexDeclaration* declaration = data->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  for (size_t set = 0; set < sets; ++set) {
    declaration->addElement(1, 8 * set, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES,
                            static_cast<unsigned short>(set));
  }

  WidenBounds(records, stride, vertexCount, static_cast<size_t>(layout.Position), boundsMin, boundsMax);
  Ogre::VertexBufferBinding* binding = data->vertexBufferBinding;
  const std::vector<TCopy> positions{{static_cast<size_t>(layout.Position), 0, 24, false}};
  binding->setBinding(0, MakeVertexBuffer(24, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true,
                                          [&](uint8_t* out) { CopyVertices(records, stride, vertexCount, positions, out, 24); }));
  if (sets) {
    const std::vector<TCopy> texCoords{{static_cast<size_t>(layout.TexCoords[0]), 0, 8 * sets, false}};
    binding->setBinding(1, MakeVertexBuffer(8 * sets, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true,
                                            [&](uint8_t* out) { CopyVertices(records, stride, vertexCount, texCoords, out, 8 * sets); }));
  }
  SetIndexBuffer(sub, MakePackIndexBuffer(name, message, bytes, true));  // checked above
  return sub;
}

bool CSceneLoader::GenerateTangents(const ScenePack::Mesh& message) {
  const TVertexLayout layout(static_cast<uint32_t>(message.vertexformat()));
  if (layout.Position < 0 || layout.Normal < 0 || layout.TexCoords.empty()) return false;
  if (message.numvertices() <= 0 || message.numindices() <= 0) return false;
  const TMeshSpans bytes = MeshBytes(message);
  const size_t vertexCount = static_cast<size_t>(message.numvertices());
  const size_t stride = bytes.Vertices.Size / vertexCount;
  uint32_t bad = 0;
  if (stride < static_cast<size_t>(layout.Size) ||
      bytes.Indices.Size / IndexWidth(message) < static_cast<size_t>(message.numindices()) ||
      FindIndexPastEnd(message, bytes, vertexCount, bad)) {
    return false;
  }
  std::vector<uint32_t> indices;
  ReadPackIndices(message, bytes, indices);

  const uint8_t* records = bytes.Vertices.Data;
  std::vector<TTangentVertex> vertices(vertexCount);
  for (size_t v = 0; v < vertexCount; ++v) {
    const uint8_t* record = records + v * stride;
    TTangentVertex& vertex = vertices[v];
    vertex.Position = ReadVector3(record + layout.Position);
    vertex.Normal = ReadVector3(record + layout.Normal);
    vertex.Normal.normalise();
    const float squared = vertex.Normal.squaredLength();
    if (!(squared >= 1e-12f) || !std::isfinite(squared)) vertex.Normal = Ogre::Vector3::UNIT_Z;
    float uv[2];
    std::memcpy(uv, record + layout.TexCoords[0], sizeof uv);
    vertex.TexCoord = Ogre::Vector2(uv[0], uv[1]);
  }

  ScratchTangents = TTangentData();
  const TTangentSpace space = GenerateTangentSpace(vertices, indices);
  const size_t count = space.SourceVertex.size();
  if (count > 65535) {
    LogMessage(FormatString("Tangents not generated: %zu vertices after splitting need indices wider than 16 bits.",
                            count));
    return false;
  }
  ScratchTangents.VertexBytes.resize(count * stride);
  ScratchTangents.Tangents.resize(3 * count);
  ScratchTangents.Binormals.resize(3 * count);
  for (size_t v = 0; v < count; ++v) {
    std::memcpy(&ScratchTangents.VertexBytes[v * stride], records + space.SourceVertex[v] * stride, stride);
    Ogre::Vector3 tangent = space.Tangents[v];
    Ogre::Vector3 binormal = space.Binormals[v];
    tangent.normalise();
    binormal.normalise();
    std::memcpy(&ScratchTangents.Tangents[3 * v], tangent.ptr(), 12);
    std::memcpy(&ScratchTangents.Binormals[3 * v], binormal.ptr(), 12);
  }
  ScratchTangents.Indices.resize(space.Indices.size());
  for (size_t i = 0; i < space.Indices.size(); ++i) ScratchTangents.Indices[i] = static_cast<uint16_t>(space.Indices[i]);
  TangentsGenerated = true;
  return true;
}

void CSceneLoader::RegisterMeshBones(const ScenePack::Mesh& message, const std::string& meshName) {
  CSkeletonManager* skeletons = CSkeletonManager::getSingletonPtr();
  if (!skeletons) {
    LogMessage(FormatString("Mesh %s: no skeleton registry; its bones are not registered.", PrintableText(meshName).c_str()));
    return;
  }
  CSkeleton* skeleton = skeletons->FindSkeleton(meshName);
  if (!skeleton) skeleton = skeletons->CreateSkeleton(meshName);
  for (const ScenePack::Bone& bone : message.bone()) {
    // A negative index is as far out of range as one beyond the engine's limit.
    const size_t index = bone.index() < 0 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(bone.index());
    skeleton->SetBone(index, bone.name());
  }
}
