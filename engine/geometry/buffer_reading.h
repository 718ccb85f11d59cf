// Reading back what a mesh's hardware buffers hold, for the code that works on a mesh's
// shape after it is loaded (the globe's patches, its horizon test, the land's levels).
#pragma once

#include <OgreHardwareIndexBuffer.h>
#include <OgreVector.h>
#include <OgreVertexIndexData.h>

#include <cstdint>
#include <vector>

// The indices of `triangles`, 16- or 32-bit in the buffer, widened to 32 bits.
std::vector<uint32_t> ReadIndices(const Ogre::IndexData& triangles);

// The positions of `vertices` (three floats each); false, with `positions` left empty, when
// they have no such element or no buffer to read it from.
bool ReadPositions(const Ogre::VertexData& vertices, std::vector<Ogre::Vector3>& positions);

// The first texture coordinates of `vertices` (two floats each); false, with `uvs` left
// empty, when they have no such element or no buffer to read it from.
bool ReadTextureCoordinates(const Ogre::VertexData& vertices, std::vector<Ogre::Vector2>& uvs);
