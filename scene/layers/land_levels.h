// A coarser level of detail for the surface of the globe: the land tiles and the polar caps
// (the ocean's sphere keeps its own level, see the core layer). Each is a triangle list
// over a grid of latitude-longitude cells that its texture coordinates follow (two
// triangles a cell, clockwise seen from outside); seen
// from afar its cells are a pixel or less on the screen, and a quarter of the triangles
// draws the same sphere. The coarse level merges each whole block of 2 x 2 cells into one
// cell of twice the size; around a block that borders a cell left fine (a coast, the
// mesh's edge) it keeps the middle points of those edges, so that the two levels and
// neighbouring meshes meet without gaps.
#pragma once

#include <OgreMesh.h>
#include <OgreVector.h>

#include <cstdint>
#include <vector>

// The coarse triangle list of one grid: `uvs` the first texture coordinates by vertex,
// `indices` the fine list. Empty when the list is not such a grid (a triangle that is not
// half a cell, a vertex off the grid of the first triangle's cell), or when no block of
// 2 x 2 cells is whole.
std::vector<uint32_t> CoarseGridIndices(const std::vector<Ogre::Vector2>& uvs, const std::vector<uint32_t>& indices);

// Gives every sub-mesh of the mesh its coarse grid as the mesh's level 1, used beyond
// `distance` (from the camera to the mesh's box). False, and the mesh unchanged, when a
// sub-mesh has no coarse grid or the mesh has levels already.
bool AddCoarseGridLevel(const Ogre::MeshPtr& mesh, float distance);
