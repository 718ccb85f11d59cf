#include "scene/layers/land_levels.h"

#include "engine/geometry/buffer_reading.h"

#include <OgreDistanceLodStrategy.h>
#include <OgreMath.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// The largest grid the coarse level is made for, in grid points.
constexpr int64_t kMostPoints = int64_t{1} << 26;
// The most times blocks are merged again (blocks of 2^k x 2^k cells).
constexpr int kMostMerges = 6;

int64_t FloorDiv(int64_t value, int64_t by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }

}  // namespace

std::vector<uint32_t> CoarseGridIndices(const std::vector<Ogre::Vector2>& uvs, const std::vector<uint32_t>& indices,
                                        int merges, bool fillGaps) {
  if (indices.empty() || indices.size() % 3 != 0 || merges < 1 || merges > kMostMerges) return {};
  for (uint32_t index : indices) {
    if (index >= uvs.size()) return {};
  }
  // The cell's size in texture units: the spans of the first triangle.
  double du = 0.0, dv = 0.0;
  for (size_t k = 0; k < 3; ++k) {
    for (size_t j = k + 1; j < 3; ++j) {
      du = std::max(du, std::fabs(static_cast<double>(uvs[indices[k]].x) - uvs[indices[j]].x));
      dv = std::max(dv, std::fabs(static_cast<double>(uvs[indices[k]].y) - uvs[indices[j]].y));
    }
  }
  if (du <= 1e-9 || dv <= 1e-9) return {};
  // A whole number of cells across the texture: the span of one taken from that number,
  // which is exact, not from two coordinates of float precision.
  for (double* span : {&du, &dv}) {
    const double cells = std::round(1.0 / *span);
    if (cells >= 1.0 && std::fabs(1.0 / *span - cells) < 0.01 * cells) *span = 1.0 / cells;
  }
  // The grid point of each vertex (row, column of the texture's grid).
  std::vector<int64_t> rows(uvs.size(), 0), columns(uvs.size(), 0);
  std::vector<bool> used(uvs.size(), false);
  int64_t top = INT64_MAX, left = INT64_MAX, bottom = INT64_MIN, right = INT64_MIN;
  for (uint32_t v : indices) {
    if (used[v]) continue;
    used[v] = true;
    const double row = uvs[v].y / dv, column = uvs[v].x / du;
    rows[v] = std::llround(row);
    columns[v] = std::llround(column);
    // A vertex off the grid: not a grid of cells of this size.
    if (std::fabs(row - static_cast<double>(rows[v])) > 0.01 ||
        std::fabs(column - static_cast<double>(columns[v])) > 0.01) {
      return {};
    }
    top = std::min(top, rows[v]);
    bottom = std::max(bottom, rows[v]);
    left = std::min(left, columns[v]);
    right = std::max(right, columns[v]);
  }
  // A dense grid from a row and column that are multiples of the largest block, with a
  // margin of a block around it, so that blocks start where they do in the neighbouring
  // meshes.
  const int64_t size = int64_t{1} << merges;
  const int64_t row0 = size * FloorDiv(top, size) - size, column0 = size * FloorDiv(left, size) - size;
  const int64_t height = bottom - row0 + 2 * size, width = right - column0 + 2 * size;
  if (height * width > kMostPoints) return {};
  const auto point = [&](int64_t row, int64_t column) {
    return static_cast<size_t>((row - row0) * width + (column - column0));
  };
  std::vector<uint32_t> vertexAt(static_cast<size_t>(height * width), kNone);
  for (size_t v = 0; v < uvs.size(); ++v) {
    if (!used[v]) continue;
    uint32_t& first = vertexAt[point(rows[v], columns[v])];
    if (first == kNone) first = static_cast<uint32_t>(v);
  }
  // Filling the gaps, the grid's other points take the vertices the list does not draw
  // that lie there.
  if (fillGaps) {
    for (size_t v = 0; v < uvs.size(); ++v) {
      if (used[v]) continue;
      const double row = uvs[v].y / dv, column = uvs[v].x / du;
      const int64_t r = std::llround(row), c = std::llround(column);
      if (r < row0 || r >= row0 + height || c < column0 || c >= column0 + width ||
          std::fabs(row - static_cast<double>(r)) > 0.01 || std::fabs(column - static_cast<double>(c)) > 0.01) {
        continue;
      }
      uint32_t& first = vertexAt[point(r, c)];
      if (first == kNone) first = static_cast<uint32_t>(v);
    }
  }
  // The cells, by their north-west point: each triangle must be half of one. A cell counts
  // only with both its halves: one drawn as a single triangle (as a sphere's patch draws
  // those at its pole) stays as it is, and so do the blocks it is in.
  std::vector<uint8_t> halves(vertexAt.size(), 0);
  for (size_t t = 0; t < indices.size(); t += 3) {
    int64_t north = INT64_MAX, west = INT64_MAX, south = INT64_MIN, east = INT64_MIN;
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t v = indices[t + k];
      north = std::min(north, rows[v]);
      south = std::max(south, rows[v]);
      west = std::min(west, columns[v]);
      east = std::max(east, columns[v]);
    }
    if (south - north != 1 || east - west != 1) return {};
    uint8_t& half = halves[point(north, west)];
    if (half < 2) ++half;
  }
  std::vector<bool> cells(vertexAt.size(), false);
  for (size_t k = 0; k < halves.size(); ++k) cells[k] = halves[k] >= 2;
  // The cells counted over every rectangle from the grid's first point, for whole blocks.
  std::vector<uint32_t> counted(static_cast<size_t>((height + 1) * (width + 1)), 0);
  const auto count = [&](int64_t row, int64_t column) -> uint32_t& {
    return counted[static_cast<size_t>((row - row0) * (width + 1) + (column - column0))];
  };
  for (int64_t row = row0; row < row0 + height; ++row) {
    for (int64_t column = column0; column < column0 + width; ++column) {
      count(row + 1, column + 1) = count(row, column + 1) + count(row + 1, column) - count(row, column) +
                                   (cells[point(row, column)] ? 1 : 0);
    }
  }
  // The cells drawn as single triangles, counted the same way: filling the gaps, a block
  // with one of them stays as it is.
  std::vector<uint32_t> halfCounted;
  const int64_t lastRow = std::llround(1.0 / dv) - 1;
  if (fillGaps) {
    halfCounted.assign(counted.size(), 0);
    for (int64_t row = row0; row < row0 + height; ++row) {
      for (int64_t column = column0; column < column0 + width; ++column) {
        const size_t at = static_cast<size_t>((row + 1 - row0) * (width + 1) + (column + 1 - column0));
        halfCounted[at] = halfCounted[at - (width + 1)] + halfCounted[at - 1] - halfCounted[at - (width + 1) - 1] +
                          (halves[point(row, column)] == 1 ? 1 : 0);
      }
    }
  }
  const auto whole = [&](int64_t row, int64_t column, int64_t side) {
    if (row < row0 || column < column0 || row + side > row0 + height || column + side > column0 + width) return false;
    const int64_t n = count(row + side, column + side) - count(row, column + side) - count(row + side, column) +
                      count(row, column);
    if (!fillGaps) return n == side * side;
    // Any cell of the list makes the block whole where its corners have vertices, away from
    // the texture's first and last rows and from cells drawn as single triangles.
    const auto half = [&](int64_t r, int64_t c) {
      return halfCounted[static_cast<size_t>((r - row0) * (width + 1) + (c - column0))];
    };
    const int64_t halfCells = half(row + side, column + side) - half(row, column + side) - half(row + side, column) +
                              half(row, column);
    return n > 0 && halfCells == 0 && row > 0 && row + side <= lastRow && vertexAt[point(row, column)] != kNone &&
           vertexAt[point(row, column + side)] != kNone && vertexAt[point(row + side, column)] != kNone &&
           vertexAt[point(row + side, column + side)] != kNone;
  };
  // The block a cell draws in: the largest whole one, from `size` cells square down to
  // two; 0 for a cell left fine, -1 for no cell.
  struct TBlock {
    int64_t row, column, side;
  };
  const auto blockOf = [&](int64_t row, int64_t column) -> TBlock {
    if (row < row0 || column < column0 || row >= row0 + height || column >= column0 + width ||
        (!fillGaps && !cells[point(row, column)])) {
      return {0, 0, -1};
    }
    for (int64_t side = size; side >= 2; side /= 2) {
      const int64_t r = side * FloorDiv(row, side), c = side * FloorDiv(column, side);
      if (whole(r, c, side)) return {r, c, side};
    }
    if (!cells[point(row, column)]) return {0, 0, -1};
    return {row, column, 0};
  };
  // Whether a point on a block's edge is a corner of what lies across: the two cells
  // across from it lie in different blocks, or either is missing (a coast, the mesh's
  // edge: the neighbouring mesh or level may keep every point there).
  const auto cornerAcross = [&](int64_t row1, int64_t column1, int64_t row2, int64_t column2) {
    const TBlock a = blockOf(row1, column1), b = blockOf(row2, column2);
    if (a.side < 0 || b.side < 0 || a.side == 0 || b.side == 0) return true;
    return a.row != b.row || a.column != b.column || a.side != b.side;
  };
  const auto at = [&](int64_t row, int64_t column) { return vertexAt[point(row, column)]; };

  std::vector<uint32_t> coarse;
  coarse.reserve(indices.size() / 2);
  bool merged = false;
  std::vector<bool> blocksDone(vertexAt.size(), false);
  std::vector<uint32_t> ring;
  // A point of a block's edge joins its outline where it has a vertex (filling the gaps, a
  // gap's points may have none; the corners always do).
  const auto keep = [&](uint32_t vertex) {
    if (vertex != kNone) ring.push_back(vertex);
  };
  for (size_t t = 0; t < indices.size(); t += 3) {
    int64_t north = INT64_MAX, west = INT64_MAX;
    for (size_t k = 0; k < 3; ++k) {
      north = std::min(north, rows[indices[t + k]]);
      west = std::min(west, columns[indices[t + k]]);
    }
    const TBlock block = blockOf(north, west);
    if (block.side < 2) {
      coarse.insert(coarse.end(), {indices[t], indices[t + 1], indices[t + 2]});
      continue;
    }
    const int64_t r = block.row, c = block.column, side = block.side;
    if (blocksDone[point(r, c)]) continue;
    blocksDone[point(r, c)] = true;
    merged = true;
    // The block's outline clockwise from its first corner (as the cells' own triangles
    // run), with the points of its edges that are corners of what lies across them.
    ring.clear();
    for (int64_t j = 0; j < side; ++j) {
      if (j == 0 || cornerAcross(r - 1, c + j - 1, r - 1, c + j)) keep(at(r, c + j));
    }
    for (int64_t j = 0; j < side; ++j) {
      if (j == 0 || cornerAcross(r + j - 1, c + side, r + j, c + side)) keep(at(r + j, c + side));
    }
    for (int64_t j = 0; j < side; ++j) {
      if (j == 0 || cornerAcross(r + side, c + side - j - 1, r + side, c + side - j)) keep(at(r + side, c + side - j));
    }
    for (int64_t j = 0; j < side; ++j) {
      if (j == 0 || cornerAcross(r + side - j - 1, c - 1, r + side - j, c - 1)) keep(at(r + side - j, c));
    }
    if (ring.size() == 4) {
      const uint32_t a = ring[0], b = ring[1], d = ring[2], f = ring[3];
      coarse.insert(coarse.end(), {a, d, f, a, b, d});
      continue;
    }
    // The fan's apex: the block's middle, or (filling the gaps, without a vertex there) its
    // first corner, whose triangles along its own two edges have no area.
    uint32_t centre = at(r + side / 2, c + side / 2);
    if (centre == kNone) centre = ring[0];
    for (size_t k = 0; k < ring.size(); ++k) {
      coarse.insert(coarse.end(), {centre, ring[k], ring[(k + 1) % ring.size()]});
    }
  }
  if (!merged) return {};
  return coarse;
}

namespace {

// The vertices a sub-mesh draws from, when it is a triangle list with indices; else null.
const Ogre::VertexData* TriangleListVertices(const Ogre::SubMesh& sub) {
  const Ogre::IndexData* triangles = sub.indexData;
  if (triangles == nullptr || !triangles->indexBuffer || sub.operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST) {
    return nullptr;
  }
  return sub.useSharedVertices ? sub.parent->sharedVertexData : sub.vertexData;
}

}  // namespace

bool AddCoarseGridLevels(const Ogre::MeshPtr& mesh, const std::vector<float>& distances, bool fillGaps) {
  if (!mesh || mesh->getNumLodLevels() != 1 || mesh->getNumSubMeshes() == 0 || distances.empty() ||
      distances.size() > static_cast<size_t>(kMostMerges)) {
    return false;
  }
  for (size_t k = 1; k < distances.size(); ++k) {
    if (!(distances[k] > distances[k - 1])) return false;
  }
  // levels[sub-mesh][level - 1]
  std::vector<std::vector<std::vector<uint32_t>>> levels;
  // Sub-meshes that share their vertices (the ocean's patches) read them once, and each
  // works out its grid on its own vertices alone, in their order in the shared list.
  const Ogre::VertexData* read = nullptr;
  std::vector<Ogre::Vector2> uvs, ownUvs;
  std::vector<uint32_t> ownOf, shared, own;
  for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
    const Ogre::VertexData* vertices = TriangleListVertices(*sub);
    if (vertices == nullptr) return false;
    if (vertices != read) {
      if (!ReadTextureCoordinates(*vertices, uvs)) return false;
      ownOf.assign(uvs.size(), kNone);
      read = vertices;
    }
    const std::vector<uint32_t> indices = ReadIndices(*sub->indexData);
    if (indices.empty()) return false;
    levels.emplace_back();
    if (fillGaps) {
      // The gaps take vertices the sub-mesh does not draw: its grid is worked out on the
      // whole list of vertices.
      for (size_t level = 1; level <= distances.size(); ++level) {
        std::vector<uint32_t> coarse = CoarseGridIndices(uvs, indices, static_cast<int>(level), true);
        if (coarse.empty()) return false;
        levels.back().push_back(std::move(coarse));
      }
      continue;
    }
    shared.clear();
    ownUvs.clear();
    own.clear();
    for (uint32_t index : indices) {
      if (index >= uvs.size()) return false;
      if (ownOf[index] == kNone) {
        ownOf[index] = 0;
        shared.push_back(index);
      }
    }
    std::sort(shared.begin(), shared.end());
    for (size_t k = 0; k < shared.size(); ++k) {
      ownOf[shared[k]] = static_cast<uint32_t>(k);
      ownUvs.push_back(uvs[shared[k]]);
    }
    for (uint32_t index : indices) own.push_back(ownOf[index]);
    for (uint32_t index : shared) ownOf[index] = kNone;
    for (size_t level = 1; level <= distances.size(); ++level) {
      std::vector<uint32_t> coarse = CoarseGridIndices(ownUvs, own, static_cast<int>(level));
      if (coarse.empty()) return false;
      for (uint32_t& index : coarse) index = shared[index];
      levels.back().push_back(std::move(coarse));
    }
  }
  Ogre::LodStrategy* strategy = Ogre::DistanceLodBoxStrategy::getSingletonPtr();
  mesh->setLodStrategy(strategy);
  mesh->_setLodInfo(static_cast<unsigned short>(distances.size() + 1));
  for (size_t level = 1; level <= distances.size(); ++level) {
    Ogre::MeshLodUsage usage;
    usage.userValue = distances[level - 1];
    usage.value = strategy->transformUserValue(distances[level - 1]);
    usage.edgeData = nullptr;
    mesh->_setLodUsage(static_cast<unsigned short>(level), usage);
  }
  for (unsigned short k = 0; k < mesh->getNumSubMeshes(); ++k) {
    for (size_t level = 1; level <= distances.size(); ++level) {
      const std::vector<uint32_t>& list = levels[k][level - 1];
      auto* data = new Ogre::IndexData();
      data->indexStart = 0;
      data->indexCount = list.size();
      data->indexBuffer = MakeIndexBuffer(list, TriangleListVertices(*mesh->getSubMesh(k))->vertexCount,
                                          Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
      mesh->_setSubMeshLodFaceList(k, static_cast<unsigned short>(level), data);
    }
  }
  return true;
}
