#include "engine/geometry/buffer_reading.h"

#include <OgreHardwareVertexBuffer.h>

#include <algorithm>
#include <cstring>

std::vector<uint32_t> ReadIndices(const Ogre::IndexData& triangles) {
  const Ogre::HardwareIndexBufferSharedPtr& index = triangles.indexBuffer;
  if (!index) return {};
  std::vector<uint32_t> indices(triangles.indexCount);
  if (indices.empty()) return indices;
  if (index->getType() == Ogre::HardwareIndexBuffer::IT_32BIT) {
    index->readData(triangles.indexStart * 4, indices.size() * 4, indices.data());
  } else {
    std::vector<uint16_t> narrow(indices.size());
    index->readData(triangles.indexStart * 2, narrow.size() * 2, narrow.data());
    std::copy(narrow.begin(), narrow.end(), indices.begin());
  }
  return indices;
}

bool ReadPositions(const Ogre::VertexData& vertices, std::vector<Ogre::Vector3>& positions) {
  positions.clear();
  const Ogre::VertexElement* element = vertices.vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  if (element == nullptr || element->getType() != Ogre::VET_FLOAT3) return false;
  const Ogre::HardwareVertexBufferSharedPtr& buffer = vertices.vertexBufferBinding->getBuffer(element->getSource());
  if (!buffer) return false;
  const size_t stride = buffer->getVertexSize();
  std::vector<uint8_t> bytes(vertices.vertexCount * stride);
  if (!bytes.empty()) buffer->readData(vertices.vertexStart * stride, bytes.size(), bytes.data());
  positions.resize(vertices.vertexCount);
  for (size_t v = 0; v < positions.size(); ++v) {
    float p[3];
    std::memcpy(p, bytes.data() + v * stride + element->getOffset(), sizeof p);
    positions[v] = Ogre::Vector3(p[0], p[1], p[2]);
  }
  return true;
}

bool ReadTextureCoordinates(const Ogre::VertexData& vertices, std::vector<Ogre::Vector2>& uvs) {
  uvs.clear();
  const Ogre::VertexElement* element =
      vertices.vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 0);
  if (element == nullptr || element->getType() != Ogre::VET_FLOAT2) return false;
  const Ogre::HardwareVertexBufferSharedPtr& buffer = vertices.vertexBufferBinding->getBuffer(element->getSource());
  if (!buffer) return false;
  const size_t stride = buffer->getVertexSize();
  std::vector<uint8_t> bytes(vertices.vertexCount * stride);
  if (!bytes.empty()) buffer->readData(vertices.vertexStart * stride, bytes.size(), bytes.data());
  uvs.resize(vertices.vertexCount);
  for (size_t v = 0; v < uvs.size(); ++v) {
    float uv[2];
    std::memcpy(uv, bytes.data() + v * stride + element->getOffset(), sizeof uv);
    uvs[v] = Ogre::Vector2(uv[0], uv[1]);
  }
  return true;
}
