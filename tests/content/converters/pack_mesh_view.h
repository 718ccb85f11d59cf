// Reading back the vertices and indices of a pack mesh made by the converters: the packed
// layout of position, normal and texture coordinates (32 bytes) and 16-bit indices.
#pragma once

#include "content/converters/scene_packs.h"

#include <cstdint>
#include <cstring>

namespace test_support {

struct TPackVertex {
  float P[3], N[3], UV[2];
};

inline TPackVertex VertexAt(const ScenePack::Mesh& mesh, uint32_t i) {
  TPackVertex v;
  std::memcpy(&v, mesh.vertices().data() + i * 32, 32);
  return v;
}

inline uint32_t IndexAt(const ScenePack::Mesh& mesh, int i) {
  uint16_t v;
  std::memcpy(&v, mesh.indices().data() + i * 2, 2);
  return v;
}

}  // namespace test_support
