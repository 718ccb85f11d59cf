#include "engine/geometry/buffer_reading.h"

#include <OgreHardwareBufferManager.h>
#include <OgreHardwareVertexBuffer.h>

#include <algorithm>
#include <cstring>

namespace {

// The `Floats` floats of the element (`semantic`, `index`, of `type`) of every vertex of
// `vertices`, each handed to `take` with the vertex's number; false when they have no such
// element or no buffer to read it from.
template <size_t Floats, typename Take>
bool ReadElement(const Ogre::VertexData& vertices, Ogre::VertexElementSemantic semantic, unsigned short index,
                 Ogre::VertexElementType type, Take take) {
  const Ogre::VertexElement* element = vertices.vertexDeclaration->findElementBySemantic(semantic, index);
  if (element == nullptr || element->getType() != type) return false;
  const Ogre::HardwareVertexBufferSharedPtr& buffer = vertices.vertexBufferBinding->getBuffer(element->getSource());
  if (!buffer) return false;
  const size_t stride = buffer->getVertexSize();
  std::vector<uint8_t> bytes(vertices.vertexCount * stride);
  if (!bytes.empty()) buffer->readData(vertices.vertexStart * stride, bytes.size(), bytes.data());
  for (size_t v = 0; v < vertices.vertexCount; ++v) {
    float values[Floats];
    std::memcpy(values, bytes.data() + v * stride + element->getOffset(), sizeof values);
    take(v, values);
  }
  return true;
}

}  // namespace

std::vector<uint32_t> ReadIndices(const Ogre::IndexData& triangles) {
  const Ogre::HardwareIndexBufferSharedPtr& index = triangles.indexBuffer;
  if (!index) return {};
  const size_t start = std::min(triangles.indexStart, index->getNumIndexes());
  std::vector<uint32_t> indices(std::min(triangles.indexCount, index->getNumIndexes() - start));
  if (indices.empty()) return indices;
  if (index->getType() == Ogre::HardwareIndexBuffer::IT_32BIT) {
    index->readData(start * 4, indices.size() * 4, indices.data());
  } else {
    std::vector<uint16_t> narrow(indices.size());
    index->readData(start * 2, narrow.size() * 2, narrow.data());
    std::copy(narrow.begin(), narrow.end(), indices.begin());
  }
  return indices;
}

bool ReadPositions(const Ogre::VertexData& vertices, std::vector<Ogre::Vector3>& positions) {
  positions.clear();
  positions.resize(vertices.vertexCount);
  const bool read = ReadElement<3>(vertices, Ogre::VES_POSITION, 0, Ogre::VET_FLOAT3, [&](size_t v, const float* p) {
    positions[v] = Ogre::Vector3(p[0], p[1], p[2]);
  });
  if (!read) positions.clear();
  return read;
}

bool ReadTextureCoordinates(const Ogre::VertexData& vertices, std::vector<Ogre::Vector2>& uvs) {
  uvs.clear();
  uvs.resize(vertices.vertexCount);
  const bool read = ReadElement<2>(vertices, Ogre::VES_TEXTURE_COORDINATES, 0, Ogre::VET_FLOAT2,
                                   [&](size_t v, const float* uv) { uvs[v] = Ogre::Vector2(uv[0], uv[1]); });
  if (!read) uvs.clear();
  return read;
}

Ogre::HardwareIndexBuffer::IndexType IndexTypeFor(size_t vertexCount) {
  return vertexCount <= static_cast<size_t>(kLargestNarrowIndex) + 1 ? Ogre::HardwareIndexBuffer::IT_16BIT
                                                                      : Ogre::HardwareIndexBuffer::IT_32BIT;
}

bool WriteIndices(Ogre::HardwareIndexBuffer& buffer, const uint32_t* indices, size_t count) {
  if (count > buffer.getNumIndexes()) return false;
  if (count == 0) return true;
  if (buffer.getType() == Ogre::HardwareIndexBuffer::IT_32BIT) {
    buffer.writeData(0, count * sizeof(uint32_t), indices, true);
    return true;
  }
  if (std::any_of(indices, indices + count, [](uint32_t index) { return index > kLargestNarrowIndex; })) return false;
  auto* narrow = static_cast<uint16_t*>(buffer.lock(0, count * sizeof(uint16_t), Ogre::HardwareBuffer::HBL_DISCARD));
  std::transform(indices, indices + count, narrow, [](uint32_t index) { return static_cast<uint16_t>(index); });
  buffer.unlock();
  return true;
}

Ogre::HardwareIndexBufferSharedPtr MakeIndexBuffer(const std::vector<uint32_t>& indices, size_t vertexCount,
                                                   Ogre::HardwareBuffer::Usage usage, bool shadow) {
  Ogre::HardwareIndexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      IndexTypeFor(vertexCount), indices.size(), usage, shadow);
  if (!WriteIndices(*buffer, indices)) return Ogre::HardwareIndexBufferSharedPtr();
  return buffer;
}
