#include "engine/geometry/buffer_reading.h"

#include <algorithm>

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
