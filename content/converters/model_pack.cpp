// Writes a TModel into a scene pack: materials and embedded texture images once per name,
// one geometry object per node with its rest matrix (and key frames), and one mesh per
// material group in the plain 32-byte vertex records (position, normal, texture), or, for a
// rigid part, the skinned records (position, three weights, four bone indices, normal,
// texture) that hang every vertex on its one bone.
#include "content/converters/model.h"

#include "services/scene_pack/scene_pack_contract.h"

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

namespace content {
namespace {

void SetColour(ScenePack::Color* c, float r, float g, float b, float a) {
  c->set_r(r);
  c->set_g(g);
  c->set_b(b);
  c->set_a(a);
}

void PutFloat(std::string& out, float v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// A pack matrix holds the element of row r, column c at 4c + r; TMatrix holds it at 4r + c.
void PutMatrix(ScenePack::MatrixFrame* frame, int32_t time, const TMatrix& m) {
  frame->set_time(time);
  ScenePack::Matrix* matrix = frame->mutable_matrix();
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) matrix->add_values(m[4 * r + c]);
  }
}

bool Finite(const float* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

ScenePack::Mesh MakeMesh(const std::string& node, const TModelMesh& source) {
  const std::size_t count = source.vertices.size();
  if (count == 0 || source.indices.empty()) {
    throw std::invalid_argument("node " + node + ": a mesh of material " + source.material + " holds no triangle");
  }
  if (source.indices.size() % 3 != 0) {
    throw std::invalid_argument("node " + node + ": mesh of material " + source.material +
                                " has an index count that is not a multiple of 3");
  }
  for (uint32_t i : source.indices) {
    if (i >= count) {
      throw std::invalid_argument("node " + node + ": mesh of material " + source.material + " has index " +
                                  std::to_string(i) + " past its " + std::to_string(count) + " vertices");
    }
  }
  const bool skinned = !source.bones.empty();
  if (skinned && (source.blendBones.size() != count || source.blendWeights.size() != count)) {
    throw std::invalid_argument("node " + node + ": skinned mesh of material " + source.material +
                                " has blends for " + std::to_string(source.blendBones.size()) + " of its " +
                                std::to_string(count) + " vertices");
  }
  if (skinned && source.bones.size() > 255) {
    throw std::invalid_argument("node " + node + ": skinned mesh of material " + source.material + " has " +
                                std::to_string(source.bones.size()) + " bones (at most 255)");
  }
  const bool rigid = !source.rigidBone.empty() || skinned;
  ScenePack::Mesh mesh;
  mesh.set_materialname(source.material);
  mesh.set_vertexformat(static_cast<int32_t>((rigid ? pack::kFvfBones : pack::kFvfXyz) | pack::kFvfNormal | pack::kFvfTex1));
  std::string vertices;
  vertices.reserve(count * (rigid ? 48 : 32));
  for (const TModelVertex& v : source.vertices) {
    if (!Finite(v.position.data(), 3) || !Finite(v.normal.data(), 3) || !Finite(v.uv.data(), 2)) {
      throw std::invalid_argument("node " + node + ": mesh of material " + source.material +
                                  " has a vertex that is no number");
    }
    for (float f : v.position) PutFloat(vertices, f);
    if (skinned) {
      const std::size_t k = static_cast<std::size_t>(&v - source.vertices.data());
      std::array<uint8_t, 4> bones = source.blendBones[k];
      std::array<float, 4> weights = source.blendWeights[k];
      float sum = 0.0f;
      for (int i = 0; i < 4; ++i) {
        if (bones[i] != 255 && bones[i] >= source.bones.size()) {
          throw std::invalid_argument("node " + node + ": skinned mesh of material " + source.material +
                                      " has a vertex on bone " + std::to_string(bones[i]) + " of " +
                                      std::to_string(source.bones.size()));
        }
        if (bones[i] == 255 || !std::isfinite(weights[i]) || weights[i] < 0.0f) weights[i] = 0.0f;
        sum += weights[i];
      }
      // The reader completes the three stored weights to 1 with the fourth.
      for (int i = 0; i < 3; ++i) PutFloat(vertices, sum > 0.0f ? weights[i] / sum : (i == 0 ? 1.0f : 0.0f));
      if (sum <= 0.0f) bones = {0, 255, 255, 255};
      vertices.append(reinterpret_cast<const char*>(bones.data()), 4);
    } else if (rigid) {
      // Weights 1, 0, 0 (the fourth completes them to 1 and belongs to no bone); bone 0,
      // then "no bone" (255) three times.
      PutFloat(vertices, 1.0f);
      PutFloat(vertices, 0.0f);
      PutFloat(vertices, 0.0f);
      const uint8_t bones[4] = {0, 255, 255, 255};
      vertices.append(reinterpret_cast<const char*>(bones), 4);
    }
    for (float f : v.normal) PutFloat(vertices, f);
    for (float f : v.uv) PutFloat(vertices, f);
  }
  mesh.set_numvertices(static_cast<int32_t>(count));
  mesh.set_vertices(std::move(vertices));
  // Two-byte indices up to 65535 vertices, four-byte above, as the reader expects.
  std::string indices;
  const bool wide = count > 65535;
  indices.reserve(source.indices.size() * (wide ? 4 : 2));
  for (uint32_t i : source.indices) {
    if (wide) {
      indices.append(reinterpret_cast<const char*>(&i), 4);
    } else {
      const uint16_t s = static_cast<uint16_t>(i);
      indices.append(reinterpret_cast<const char*>(&s), 2);
    }
  }
  mesh.set_numindices(static_cast<int32_t>(source.indices.size()));
  mesh.set_indices(std::move(indices));
  if (skinned) {
    for (std::size_t k = 0; k < source.bones.size(); ++k) {
      ScenePack::Bone* bone = mesh.add_bone();
      bone->set_name(source.bones[k]);
      bone->set_index(static_cast<int32_t>(k));
    }
  } else if (rigid) {
    ScenePack::Bone* bone = mesh.add_bone();
    bone->set_name(source.rigidBone);
    bone->set_index(0);
  }
  return mesh;
}

}  // namespace

void AddModel(ScenePack::Scene& scene, const TModel& model) {
  std::set<std::string> materials, textures, nodes;
  for (const ScenePack::Material& m : scene.material()) materials.insert(m.name());
  for (const ScenePack::TextureImage& t : scene.textureimage()) textures.insert(t.name());
  for (const ScenePack::GeomObject& o : scene.geomobject()) nodes.insert(o.object().name());

  for (const TModelTexture& texture : model.textures) {
    if (texture.name.empty()) throw std::invalid_argument("a texture image without a name");
    if (!textures.insert(texture.name).second) continue;
    ScenePack::TextureImage* image = scene.add_textureimage();
    image->set_name(texture.name);
    image->set_data(texture.dds);
  }

  for (const TModelMaterial& source : model.materials) {
    if (source.name.empty()) throw std::invalid_argument("a material without a name");
    if (!materials.insert(source.name).second) continue;
    ScenePack::Material* m = scene.add_material();
    m->set_name(source.name);
    const auto& d = source.diffuse;
    SetColour(m->mutable_diffuse(), d[0], d[1], d[2], d[3]);
    SetColour(m->mutable_ambient(), d[0], d[1], d[2], 1.0f);
    SetColour(m->mutable_specular(), 0, 0, 0, 1);
    SetColour(m->mutable_emissive(), source.emissive[0], source.emissive[1], source.emissive[2], 1);
    m->set_power(0);
    m->set_twosided(source.twoSided);
    for (const TModelMap& source_map : source.maps) {
      ScenePack::TextureMap* map = m->add_texturemap();
      map->set_typename_(source_map.type);
      map->set_texcoordchannel(0);
      if (source_map.addressModes) map->set_addressmodes(static_cast<int32_t>(source_map.addressModes));
      // A map without a texture is a unit for the renderer to fill (a light map chosen at
      // run time).
      if (!source_map.texture.empty()) map->add_texture(source_map.texture);
    }
  }

  for (const TModelNode& node : model.nodes) {
    if (node.name.empty()) throw std::invalid_argument("a node without a name");
    if (!nodes.insert(node.name).second) throw std::invalid_argument("node " + node.name + " is there twice");
    for (const TModelKey& key : node.keys) {
      if (!Finite(key.transform.data(), 16)) throw std::invalid_argument("node " + node.name + ": a key is no number");
    }
    if (!Finite(node.transform.data(), 16)) throw std::invalid_argument("node " + node.name + ": transform is no number");
    ScenePack::GeomObject* object = scene.add_geomobject();
    ScenePack::ObjectProperties* props = object->mutable_object();
    props->set_name(node.name);
    if (!node.parent.empty()) props->set_parentname(node.parent);
    if (node.keys.empty()) {
      PutMatrix(props->add_matrixframe(), 0, node.transform);
    } else {
      for (const TModelKey& key : node.keys) PutMatrix(props->add_matrixframe(), key.time, key.transform);
      props->set_animtimestart(node.keys.front().time);
      props->set_animtimeend(node.keys.back().time);
    }
    if (node.meshes.empty()) continue;
    ScenePack::MeshFrame* frame = object->add_meshframe();
    frame->set_time(0);
    for (const TModelMesh& mesh : node.meshes) *frame->add_mesh() = MakeMesh(node.name, mesh);
  }
}

}  // namespace content
