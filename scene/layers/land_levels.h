// Coarser levels of detail for the surface of the globe: the land tiles, the polar caps and
// the patches of the ocean's sphere (see the core layer). Each is a triangle list
// over a grid of latitude-longitude cells that its texture coordinates follow (two
// triangles a cell, clockwise seen from outside); seen from afar its cells are a pixel or
// a few on the screen, and the rasteriser shades every small block of pixels once for
// each triangle that touches it. The first coarse level merges each whole block of 2 x 2
// cells into one cell of twice the size, the next each whole block of 4 x 4 (and, where
// such a block is not whole, its whole blocks of 2 x 2), and so on. Around a block, the
// points of its edges where what lies across is cut finer (a smaller block, a cell left
// fine, a coast, the mesh's edge) stay in its outline, so that the levels and
// neighbouring meshes meet without gaps.
#pragma once

#include <OgreMesh.h>
#include <OgreVector.h>

#include <cstdint>
#include <vector>

// The coarse triangle list of one grid with blocks of up to 2^`merges` x 2^`merges` cells
// merged (1 to 6): `uvs` the first texture coordinates by vertex, `indices` the fine list.
// Empty when the list is not such a grid (a triangle that is not half a cell, a vertex off
// the grid of the first triangle's cell), or when no block of 2 x 2 cells is whole.
// With `fillGaps`, for a surface whose gaps nothing shows (the land's tiles, whose gaps lie
// under the opaque open sea): a block with any cell of the list is whole where `uvs` has
// vertices at its four corners (they need not be drawn by the list), so that the coasts
// merge from afar too, gaps and all; a block of gaps alone stays out, and so does one at
// the texture's first or last row or with a cell drawn as a single triangle. Its outline
// takes the points of its edges that have vertices.
std::vector<uint32_t> CoarseGridIndices(const std::vector<Ogre::Vector2>& uvs, const std::vector<uint32_t>& indices,
                                        int merges = 1, bool fillGaps = false);

// Gives every sub-mesh of the mesh its coarse grids as the mesh's levels 1, 2, ...: level
// k merges blocks of up to 2^k x 2^k cells and is used beyond `distances[k - 1]` (from the
// camera to the mesh's box; rising). False, and the mesh unchanged, when a sub-mesh has no
// coarse grid, the distances do not rise, or the mesh has levels already.
// `fillGaps` as for CoarseGridIndices, on all the vertices each sub-mesh's list reads from.
bool AddCoarseGridLevels(const Ogre::MeshPtr& mesh, const std::vector<float>& distances, bool fillGaps = false);
