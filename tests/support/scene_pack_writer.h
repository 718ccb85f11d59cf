// Small scene packs built in code for tests: every required field is filled with a plain
// value, so that a pack made with these helpers parses; tests then change what they check.
#pragma once

#include "engine/scene_pack/scene_pack.pb.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// 16 matrix values in the pack's layout (element of row r, column c at 4c + r).
using TPackMatrix = std::array<float, 16>;
TPackMatrix PackIdentity();
TPackMatrix PackTranslation(float x, float y, float z);

class ScenePackWriter {
 public:
  ScenePack::Scene& Scene() { return m_Scene; }

  ScenePack::TextureImage& AddTextureImage(const std::string& name, const std::string& data);
  // White diffuse, black ambient, specular and emissive, power 0, one-sided.
  ScenePack::Material& AddMaterial(const std::string& name);
  static ScenePack::TextureMap& AddTextureMap(ScenePack::Material& material, const std::string& typeName,
                                              const std::vector<std::string>& textures, int texCoordChannel = 0);
  // An object with one matrix frame at time 0; no parent unless given.
  ScenePack::GeomObject& AddGeomObject(const std::string& name, const TPackMatrix& matrix = PackIdentity(),
                                       const std::string& parent = std::string());
  static ScenePack::MatrixFrame& AddMatrixFrame(ScenePack::ObjectProperties& object, int time,
                                                const TPackMatrix& matrix);
  // A frame at `time` with one mesh of `vertexFormat` made from raw vertex floats and indices
  // (2-byte indices up to 65535 vertices, 4-byte beyond).
  static ScenePack::Mesh& AddMesh(ScenePack::GeomObject& object, int time, const std::string& material,
                                  int vertexFormat, int numVertices, const std::vector<float>& vertexFloats,
                                  const std::vector<uint32_t>& indices);
  ScenePack::Light& AddLight(const std::string& name, ScenePack::Light::Type type);
  ScenePack::Camera& AddCamera(const std::string& name, const TPackMatrix& projection);
  ScenePack::Spline& AddSpline(const std::string& name, const std::vector<std::array<float, 3>>& points);

  // The encoded pack (all required fields must be set).
  std::string Bytes() const;
  // Writes the encoded pack to `path`; false when the file cannot be written.
  bool WriteTo(const std::string& path) const;

 private:
  ScenePack::Scene m_Scene;
};

// An object at (x, 0, 0) with a unit quad of two triangles in `material` (position, normal,
// one texture set).
ScenePack::GeomObject& AddQuadObject(ScenePackWriter& pack, const std::string& object, const std::string& material,
                                     float x, const std::string& parent = std::string());

void SetPackColor(ScenePack::Color* color, float r, float g, float b, float a);
void SetPackMatrix(ScenePack::Matrix* matrix, const TPackMatrix& values);

}  // namespace test_support
