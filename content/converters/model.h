// A model as the converters hold it between a source file (AC3D through Assimp, a PMD
// mesh, a generated shape) and the scene pack that carries it: nodes with their transforms,
// each with triangle meshes of one material, and the materials with the images of their
// maps. AddModel writes it into a scene pack.
#pragma once

#include "content/converters/image.h"
#include "engine/scene_pack/scene_pack.pb.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct TModelVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{0.0f, 1.0f, 0.0f};
  std::array<float, 2> uv{};
};

// Triangles (three indices each) of one material.
struct TModelMesh {
  std::string material;
  std::vector<TModelVertex> vertices;
  std::vector<uint32_t> indices;
  // When set, every vertex hangs on this one bone with weight 1 (a rigid part that a
  // node of the bone's name animates, e.g. a turning wheel).
  std::string rigidBone;
  // When not empty, a skinned mesh: its bones by index (each animated by the node of that
  // name) and per vertex up to four bone indices (255: none) and their weights.
  std::vector<std::string> bones;
  std::vector<std::array<uint8_t, 4>> blendBones;
  std::vector<std::array<float, 4>> blendWeights;
};

// Row-major 4x4, translation in the last column; identity by default.
using TMatrix = std::array<float, 16>;
constexpr TMatrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct TModelKey {
  int32_t time = 0;  // milliseconds
  TMatrix transform = kIdentity;
};

struct TModelNode {
  std::string name;
  std::string parent;  // empty: the pack's root
  TMatrix transform = kIdentity;  // relative to the parent
  std::vector<TModelMesh> meshes;
  std::vector<TModelKey> keys;  // a looping node animation when not empty
};

// A map of a material: its type name in the pack ("Diffuse", "DiffuseAlpha", "Lightmap",
// "Bump"...) and the name of its texture image inside the pack.
struct TModelMap {
  std::string type;
  std::string texture;  // empty: a unit that the renderer fills (a light map chosen at run time)
  uint32_t addressModes = 0;  // pack::AddressModes(u, v); 0 wraps
};

struct TModelMaterial {
  std::string name;
  std::array<float, 4> diffuse{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, 3> emissive{0.0f, 0.0f, 0.0f};
  bool twoSided = false;
  std::vector<TModelMap> maps;
};

// A texture image to embed: its name in the pack and the DDS bytes.
struct TModelTexture {
  std::string name;
  std::string dds;
};

struct TModel {
  std::vector<TModelNode> nodes;
  std::vector<TModelMaterial> materials;
  std::vector<TModelTexture> textures;
};

// Appends the model's materials, textures (each name once per pack) and nodes to `scene`.
void AddModel(ScenePack::Scene& scene, const TModel& model);

}  // namespace content
