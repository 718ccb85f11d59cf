#include "tests/support/scene_pack_writer.h"

#include "services/scene_pack/scene_pack_contract.h"

#include <cstring>
#include <fstream>

namespace test_support {

TPackMatrix PackIdentity() {
  TPackMatrix m{};
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return m;
}

TPackMatrix PackTranslation(float x, float y, float z) {
  TPackMatrix m = PackIdentity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

void SetPackColor(ScenePack::Color* color, float r, float g, float b, float a) {
  color->set_r(r);
  color->set_g(g);
  color->set_b(b);
  color->set_a(a);
}

void SetPackMatrix(ScenePack::Matrix* matrix, const TPackMatrix& values) {
  matrix->clear_values();
  for (float v : values) matrix->add_values(v);
}

namespace {

void SetObject(ScenePack::ObjectProperties* object, const std::string& name, const TPackMatrix& matrix,
               const std::string& parent) {
  object->set_name(name);
  if (!parent.empty()) object->set_parentname(parent);
  ScenePackWriter::AddMatrixFrame(*object, 0, matrix);
}

}  // namespace

ScenePack::TextureImage& ScenePackWriter::AddTextureImage(const std::string& name, const std::string& data) {
  ScenePack::TextureImage* image = m_Scene.add_textureimage();
  image->set_name(name);
  image->set_data(data);
  return *image;
}

ScenePack::Material& ScenePackWriter::AddMaterial(const std::string& name) {
  ScenePack::Material* material = m_Scene.add_material();
  material->set_name(name);
  SetPackColor(material->mutable_diffuse(), 1, 1, 1, 1);
  SetPackColor(material->mutable_ambient(), 0, 0, 0, 1);
  SetPackColor(material->mutable_specular(), 0, 0, 0, 1);
  SetPackColor(material->mutable_emissive(), 0, 0, 0, 1);
  material->set_power(0);
  material->set_twosided(false);
  return *material;
}

ScenePack::TextureMap& ScenePackWriter::AddTextureMap(ScenePack::Material& material, const std::string& typeName,
                                                      const std::vector<std::string>& textures, int texCoordChannel) {
  ScenePack::TextureMap* map = material.add_texturemap();
  map->set_typename_(typeName);
  map->set_texcoordchannel(texCoordChannel);
  for (const auto& t : textures) map->add_texture(t);
  return *map;
}

ScenePack::GeomObject& ScenePackWriter::AddGeomObject(const std::string& name, const TPackMatrix& matrix,
                                                      const std::string& parent) {
  ScenePack::GeomObject* object = m_Scene.add_geomobject();
  SetObject(object->mutable_object(), name, matrix, parent);
  return *object;
}

ScenePack::MatrixFrame& ScenePackWriter::AddMatrixFrame(ScenePack::ObjectProperties& object, int time,
                                                        const TPackMatrix& matrix) {
  ScenePack::MatrixFrame* frame = object.add_matrixframe();
  frame->set_time(time);
  SetPackMatrix(frame->mutable_matrix(), matrix);
  return *frame;
}

ScenePack::Mesh& ScenePackWriter::AddMesh(ScenePack::GeomObject& object, int time, const std::string& material,
                                          int vertexFormat, int numVertices, const std::vector<float>& vertexFloats,
                                          const std::vector<uint32_t>& indices) {
  ScenePack::MeshFrame* frame = object.add_meshframe();
  frame->set_time(time);
  ScenePack::Mesh* mesh = frame->add_mesh();
  if (!material.empty()) mesh->set_materialname(material);
  mesh->set_vertexformat(vertexFormat);
  mesh->set_numvertices(numVertices);
  std::string vertices(vertexFloats.size() * sizeof(float), '\0');
  for (size_t i = 0; i < vertexFloats.size(); ++i) {
    uint32_t bits;
    std::memcpy(&bits, &vertexFloats[i], 4);
    for (int b = 0; b < 4; ++b) vertices[i * 4 + b] = static_cast<char>(bits >> (8 * b));
  }
  mesh->set_vertices(vertices);
  if (!indices.empty()) {
    const size_t width = numVertices <= 65535 ? 2 : 4;
    std::string bytes(indices.size() * width, '\0');
    for (size_t i = 0; i < indices.size(); ++i) {
      for (size_t b = 0; b < width; ++b) bytes[i * width + b] = static_cast<char>(indices[i] >> (8 * b));
    }
    mesh->set_numindices(static_cast<int>(indices.size()));
    mesh->set_indices(bytes);
  }
  return *mesh;
}

ScenePack::Light& ScenePackWriter::AddLight(const std::string& name, ScenePack::Light::Type type) {
  ScenePack::Light* light = m_Scene.add_light();
  SetObject(light->mutable_object(), name, PackIdentity(), std::string());
  light->set_type(type);
  SetPackColor(light->mutable_diffuse(), 1, 1, 1, 1);
  SetPackColor(light->mutable_specular(), 1, 1, 1, 1);
  SetPackColor(light->mutable_ambient(), 0, 0, 0, 1);
  return *light;
}

ScenePack::Camera& ScenePackWriter::AddCamera(const std::string& name, const TPackMatrix& projection) {
  ScenePack::Camera* camera = m_Scene.add_camera();
  SetObject(camera->mutable_object(), name, PackIdentity(), std::string());
  SetPackMatrix(camera->mutable_projectionmatrix(), projection);
  return *camera;
}

ScenePack::Spline& ScenePackWriter::AddSpline(const std::string& name,
                                              const std::vector<std::array<float, 3>>& points) {
  ScenePack::Spline* spline = m_Scene.add_spline();
  SetObject(spline->mutable_object(), name, PackIdentity(), std::string());
  for (const auto& p : points) {
    ScenePack::Vector* v = spline->add_points();
    v->set_x(p[0]);
    v->set_y(p[1]);
    v->set_z(p[2]);
  }
  return *spline;
}

std::string ScenePackWriter::Bytes() const { return m_Scene.SerializeAsString(); }

bool ScenePackWriter::WriteTo(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = Bytes();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

ScenePack::GeomObject& AddQuadObject(ScenePackWriter& pack, const std::string& object, const std::string& material,
                                     float x, const std::string& parent) {
  ScenePack::GeomObject& geom = pack.AddGeomObject(object, PackTranslation(x, 0, 0), parent);
  const std::vector<float> vertices = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0,
                                       1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 1};
  ScenePackWriter::AddMesh(geom, 0, material, pack::kFvfPositionNormalUv, 4, vertices, {0, 1, 2, 0, 2, 3});
  return geom;
}

}  // namespace test_support
