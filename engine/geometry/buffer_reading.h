// Reading back what a mesh's hardware buffers hold, for the code that works on a mesh's
// shape after it is loaded (the globe's patches, its horizon test, the land's levels), and
// writing an index list into a buffer of 16 or 32 bits an index.
#pragma once

#include <OgreHardwareIndexBuffer.h>
#include <OgreVector.h>
#include <OgreVertexIndexData.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The indices of `triangles`, 16- or 32-bit in the buffer, widened to 32 bits; those that
// the buffer holds, where the index data reaches past its end.
std::vector<uint32_t> ReadIndices(const Ogre::IndexData& triangles);

// The positions of `vertices` (three floats each); false, with `positions` left empty, when
// they have no such element or no buffer to read it from.
bool ReadPositions(const Ogre::VertexData& vertices, std::vector<Ogre::Vector3>& positions);

// The first texture coordinates of `vertices` (two floats each); false, with `uvs` left
// empty, when they have no such element or no buffer to read it from.
bool ReadTextureCoordinates(const Ogre::VertexData& vertices, std::vector<Ogre::Vector2>& uvs);

// The largest index a 16-bit list may hold: the render system restarts a primitive at
// 0xFFFF (it draws with the fixed restart index on), so that index names no vertex.
constexpr uint32_t kLargestNarrowIndex = 0xFFFE;

// The index type of lists over `vertexCount` vertices: 16 bits while every vertex's index
// fits them (at most kLargestNarrowIndex), else 32 bits.
Ogre::HardwareIndexBuffer::IndexType IndexTypeFor(size_t vertexCount);

// Writes the `count` indices at `indices` from the start of `buffer`, in its type (what the
// buffer held before is discarded). False, with nothing written, when they are more than it
// holds or one does not fit a 16-bit buffer.
bool WriteIndices(Ogre::HardwareIndexBuffer& buffer, const uint32_t* indices, size_t count);
inline bool WriteIndices(Ogre::HardwareIndexBuffer& buffer, const std::vector<uint32_t>& indices) {
  return WriteIndices(buffer, indices.data(), indices.size());
}

// A new index buffer of `indices`, of the type for `vertexCount` vertices; null when one of
// a 16-bit list is past kLargestNarrowIndex (and so past the vertices).
Ogre::HardwareIndexBufferSharedPtr MakeIndexBuffer(const std::vector<uint32_t>& indices, size_t vertexCount,
                                                   Ogre::HardwareBuffer::Usage usage, bool shadow = false);
