#include "scene/layers/land_levels.h"

#include "engine/geometry/buffer_reading.h"

#include <OgreDistanceLodStrategy.h>
#include <OgreHardwareBufferManager.h>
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

int64_t FloorHalf(int64_t value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

std::vector<uint32_t> CoarseGridIndices(const std::vector<Ogre::Vector2>& uvs, const std::vector<uint32_t>& indices) {
  if (indices.empty() || indices.size() % 3 != 0) return {};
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
  // A dense grid from an even row and column, with a margin of a block around it, so that
  // blocks start at even points as they do in the neighbouring meshes.
  const int64_t row0 = 2 * FloorHalf(top) - 2, column0 = 2 * FloorHalf(left) - 2;
  const int64_t height = bottom - row0 + 4, width = right - column0 + 4;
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
  // The cells, by their north-west point: each triangle must be half of one.
  std::vector<bool> cells(vertexAt.size(), false);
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
    cells[point(north, west)] = true;
  }
  const auto inside = [&](int64_t row, int64_t column) {
    return row >= row0 && column >= column0 && row + 1 < row0 + height && column + 1 < column0 + width;
  };
  const auto whole = [&](int64_t row, int64_t column) {
    return inside(row, column) && cells[point(row, column)] && cells[point(row, column + 1)] &&
           cells[point(row + 1, column)] && cells[point(row + 1, column + 1)];
  };
  const auto at = [&](int64_t row, int64_t column) { return vertexAt[point(row, column)]; };

  std::vector<uint32_t> coarse;
  coarse.reserve(indices.size() / 2);
  bool merged = false;
  std::vector<bool> blocksDone(vertexAt.size(), false);
  std::vector<uint32_t> ring;
  for (size_t t = 0; t < indices.size(); t += 3) {
    int64_t north = INT64_MAX, west = INT64_MAX;
    for (size_t k = 0; k < 3; ++k) {
      north = std::min(north, rows[indices[t + k]]);
      west = std::min(west, columns[indices[t + k]]);
    }
    const int64_t r = 2 * FloorHalf(north), c = 2 * FloorHalf(west);
    if (!whole(r, c)) {
      coarse.insert(coarse.end(), {indices[t], indices[t + 1], indices[t + 2]});
      continue;
    }
    if (blocksDone[point(r, c)]) continue;
    blocksDone[point(r, c)] = true;
    merged = true;
    // The block's outline clockwise from its first corner (as the cells' own triangles
    // run), with the middle point of each edge whose neighbour is not merged.
    const bool n = !whole(r - 2, c), e = !whole(r, c + 2), s = !whole(r + 2, c), w = !whole(r, c - 2);
    if (!n && !e && !s && !w) {
      const uint32_t a = at(r, c), b = at(r, c + 2), d = at(r + 2, c + 2), f = at(r + 2, c);
      coarse.insert(coarse.end(), {a, d, f, a, b, d});
      continue;
    }
    ring.assign({at(r, c)});
    if (n) ring.push_back(at(r, c + 1));
    ring.push_back(at(r, c + 2));
    if (e) ring.push_back(at(r + 1, c + 2));
    ring.push_back(at(r + 2, c + 2));
    if (s) ring.push_back(at(r + 2, c + 1));
    ring.push_back(at(r + 2, c));
    if (w) ring.push_back(at(r + 1, c));
    const uint32_t centre = at(r + 1, c + 1);
    for (size_t k = 0; k < ring.size(); ++k) {
      coarse.insert(coarse.end(), {centre, ring[k], ring[(k + 1) % ring.size()]});
    }
  }
  if (!merged) return {};
  return coarse;
}

namespace {

// The first texture coordinates of a sub-mesh's vertices and its triangle list; false when
// it has none.
bool ReadSubMesh(const Ogre::SubMesh& sub, std::vector<Ogre::Vector2>& uvs, std::vector<uint32_t>& indices) {
  const Ogre::VertexData* vertices = sub.useSharedVertices ? sub.parent->sharedVertexData : sub.vertexData;
  const Ogre::IndexData* triangles = sub.indexData;
  if (vertices == nullptr || triangles == nullptr || !triangles->indexBuffer ||
      sub.operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST) {
    return false;
  }
  if (!ReadTextureCoordinates(*vertices, uvs)) return false;
  indices = ReadIndices(*triangles);
  return !indices.empty();
}

}  // namespace

bool AddCoarseGridLevel(const Ogre::MeshPtr& mesh, float distance) {
  if (!mesh || mesh->getNumLodLevels() != 1 || mesh->getNumSubMeshes() == 0) return false;
  std::vector<std::vector<uint32_t>> levels;
  for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
    std::vector<Ogre::Vector2> uvs;
    std::vector<uint32_t> indices;
    if (!ReadSubMesh(*sub, uvs, indices)) return false;
    levels.push_back(CoarseGridIndices(uvs, indices));
    if (levels.back().empty()) return false;
  }
  Ogre::LodStrategy* strategy = Ogre::DistanceLodBoxStrategy::getSingletonPtr();
  mesh->setLodStrategy(strategy);
  mesh->_setLodInfo(2);
  Ogre::MeshLodUsage usage;
  usage.userValue = distance;
  usage.value = strategy->transformUserValue(distance);
  usage.edgeData = nullptr;
  mesh->_setLodUsage(1, usage);
  for (unsigned short k = 0; k < mesh->getNumSubMeshes(); ++k) {
    const std::vector<uint32_t>& list = levels[k];
    const bool wide = *std::max_element(list.begin(), list.end()) > 0xFFFF;
    auto* data = new Ogre::IndexData();
    data->indexStart = 0;
    data->indexCount = list.size();
    data->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        wide ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT, list.size(),
        Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    if (wide) {
      data->indexBuffer->writeData(0, list.size() * 4, list.data(), true);
    } else {
      const std::vector<uint16_t> narrow(list.begin(), list.end());
      data->indexBuffer->writeData(0, narrow.size() * 2, narrow.data(), true);
    }
    mesh->_setSubMeshLodFaceList(k, 1, data);
  }
  return true;
}
