#include "content/converters/ac3d_model.h"

#include "content/converters/dds_writer.h"

#include <Magick++.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace content {
namespace {

// Plain colours: cells of a palette image of this many cells a side.
constexpr int kPaletteSide = 16;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Dropped(const std::string& name, const TAc3dOptions& options) {
  const std::string lower = Lower(name);
  for (const std::string& part : options.dropObjects) {
    if (!part.empty() && lower.find(Lower(part)) != std::string::npos) return true;
  }
  return false;
}

int PowerOfTwoBelow(int value, int limit) {
  int p = 1;
  while (p * 2 <= value && p * 2 <= limit) p *= 2;
  return p;
}

// A texture of the model as a DDS: sides cut to powers of two within the limit; BC3 when
// any pixel is see-through, else BC1.
std::string TextureDds(const TImage& source, int limit) {
  const int w = PowerOfTwoBelow(std::max(source.Width, 1), limit), h = PowerOfTwoBelow(std::max(source.Height, 1), limit);
  const TImage image = (w == source.Width && h == source.Height) ? source : ResizeImage(source, w, h);
  bool alpha = false;
  for (std::size_t i = 3; i < image.Pixels.size(); i += 4) {
    if (image.Pixels[i] < 250) {
      alpha = true;
      break;
    }
  }
  return EncodeDds(image, alpha ? TBlockFormat::BC3 : TBlockFormat::BC1);
}

TImage SolidImage(float r, float g, float b) {
  TImage image = MakeImage(4, 4);
  const auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = image.At(x, y);
      p[0] = byte(r);
      p[1] = byte(g);
      p[2] = byte(b);
      p[3] = 255;
    }
  }
  return image;
}

std::string Stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// Keeps names to letters, digits, '_', '-' and '.'.
std::string CleanName(std::string text) {
  for (char& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') c = '_';
  }
  return text;
}

struct TWalk {
  const aiScene* Scene;
  const TAc3dOptions* Options;
  std::vector<aiMatrix4x4> Placed;  // per mesh of the scene: where it is drawn (several: instanced)
  std::vector<std::vector<aiMatrix4x4>> Instances;
};

void Walk(TWalk& walk, const aiNode* node, const aiMatrix4x4& parent) {
  if (node != walk.Scene->mRootNode && Dropped(node->mName.C_Str(), *walk.Options)) return;
  const aiMatrix4x4 world = parent * node->mTransformation;
  for (unsigned i = 0; i < node->mNumMeshes; ++i) walk.Instances[node->mMeshes[i]].push_back(world);
  for (unsigned i = 0; i < node->mNumChildren; ++i) Walk(walk, node->mChildren[i], world);
}

}  // namespace

bool ReadImageFile(const std::string& path, TImage& image, std::string& reason) {
  static std::once_flag started;
  std::call_once(started, [] { Magick::InitializeMagick(nullptr); });
  try {
    Magick::Image read;
    read.quiet(true);
    read.read(path);
    const int width = static_cast<int>(read.columns()), height = static_cast<int>(read.rows());
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
      reason = "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
      return false;
    }
    image = MakeImage(width, height);
    read.write(0, 0, static_cast<size_t>(width), static_cast<size_t>(height), "RGBA", Magick::CharPixel,
               image.Pixels.data());
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
    return false;
  }
}

TModel ReadAc3dModel(const std::string& acPath, const std::string& prefix) {
  return ReadAc3dModel(acPath, prefix, TAc3dOptions());
}

TModel ReadAc3dModel(const std::string& acPath, const std::string& prefix, const TAc3dOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(acPath, ec)) throw std::runtime_error(acPath + ": missing");
  Assimp::Importer importer;
  // The smoothing the model asks for: faces meeting at more than this stay sharp.
  importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 50.0f);
  importer.SetPropertyBool(AI_CONFIG_IMPORT_AC_EVAL_SUBDIVISION, false);
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene* scene = importer.ReadFile(
      acPath, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals |
                  aiProcess_SortByPType | aiProcess_FindDegenerates | aiProcess_FindInvalidData |
                  aiProcess_ValidateDataStructure);
  if (scene == nullptr || scene->mRootNode == nullptr) {
    throw std::runtime_error(acPath + ": does not read as an AC3D model: " + importer.GetErrorString());
  }

  TWalk walk{scene, &options, {}, std::vector<std::vector<aiMatrix4x4>>(scene->mNumMeshes)};
  Walk(walk, scene->mRootNode, aiMatrix4x4());

  TModel model;
  TModelNode node;
  node.name = prefix;
  const std::filesystem::path folder = std::filesystem::path(acPath).parent_path();
  std::map<std::string, std::size_t> meshOf;  // our material name -> mesh of the node
  std::map<unsigned, std::string> materialOf;  // Assimp material -> our material
  std::vector<std::array<float, 3>> palette;
  std::map<unsigned, int> cellOf;  // Assimp material -> its palette cell
  const auto materialFor = [&](unsigned index) -> std::string {
    auto known = materialOf.find(index);
    if (known != materialOf.end()) return known->second;
    const aiMaterial* source = index < scene->mNumMaterials ? scene->mMaterials[index] : nullptr;
    aiString texturePath;
    aiColor4D colour(0.8f, 0.8f, 0.8f, 1.0f);
    if (source) aiGetMaterialColor(source, AI_MATKEY_COLOR_DIFFUSE, &colour);
    std::string name, textureName;
    TImage image;
    if (source && source->GetTexture(aiTextureType_DIFFUSE, 0, &texturePath) == AI_SUCCESS && texturePath.length > 0) {
      const std::string file = texturePath.C_Str();
      name = CleanName(prefix + "_" + Stem(file));
      if (std::none_of(model.materials.begin(), model.materials.end(), [&](const TModelMaterial& m) { return m.name == name; })) {
        std::string full = (folder / file).string();
        for (const std::string& other : options.textureFolders) {
          if (std::filesystem::is_regular_file(full, ec)) break;
          full = (std::filesystem::path(other) / std::filesystem::path(file).filename()).string();
        }
        std::string reason;
        if (!ReadImageFile(full, image, reason)) {
          std::cerr << acPath << ": texture " << file << " does not decode (" << reason << "); plain grey instead\n";
          image = SolidImage(0.8f, 0.8f, 0.8f);
        }
      }
    } else {
      // Plain colours share one palette image: a cell each.
      name = CleanName(prefix + "_colours");
      cellOf[index] = static_cast<int>(palette.size());
      palette.push_back({colour.r, colour.g, colour.b});
      materialOf[index] = name;
      return name;
    }
    textureName = name + ".dds";
    const bool exists = std::any_of(model.materials.begin(), model.materials.end(),
                                    [&](const TModelMaterial& m) { return m.name == name; });
    if (!exists) {
      TModelMaterial material;
      material.name = name;
      material.maps.push_back({"Diffuse", textureName});
      model.materials.push_back(material);
      model.textures.push_back({textureName, TextureDds(image, options.maxTextureSize)});
      if (options.sourceImages) (*options.sourceImages)[textureName] = image;
    }
    materialOf[index] = name;
    return name;
  };

  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    if (walk.Instances[m].empty() || !(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
    const std::string material = materialFor(mesh->mMaterialIndex);
    auto slot = meshOf.find(material);
    if (slot == meshOf.end()) {
      slot = meshOf.emplace(material, node.meshes.size()).first;
      node.meshes.emplace_back();
      node.meshes.back().material = material;
    }
    for (const aiMatrix4x4& world : walk.Instances[m]) {
      TModelMesh& out = node.meshes[slot->second];
      const uint32_t base = static_cast<uint32_t>(out.vertices.size());
      aiMatrix3x3 rotation(world);
      rotation.Inverse().Transpose();
      for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        const aiVector3D p = world * mesh->mVertices[v];
        aiVector3D n = mesh->mNormals ? rotation * mesh->mNormals[v] : aiVector3D(0, 1, 0);
        n.NormalizeSafe();
        TModelVertex vertex;
        vertex.position = {p.x, p.y, p.z};
        vertex.normal = {n.x, n.y, n.z};
        const auto cell = cellOf.find(mesh->mMaterialIndex);
        if (cell != cellOf.end()) {
          vertex.uv = {(cell->second % kPaletteSide + 0.5f) / kPaletteSide, (cell->second / kPaletteSide + 0.5f) / kPaletteSide};
        } else if (mesh->mTextureCoords[0]) {
          vertex.uv = {mesh->mTextureCoords[0][v].x, 1.0f - mesh->mTextureCoords[0][v].y};
        }
        out.vertices.push_back(vertex);
      }
      // The files wind their faces anticlockwise; the packs draw clockwise ones.
      for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3) continue;
        out.indices.insert(out.indices.end(), {base + face.mIndices[0], base + face.mIndices[2], base + face.mIndices[1]});
      }
    }
  }
  if (!palette.empty()) {
    if (palette.size() > static_cast<std::size_t>(kPaletteSide * kPaletteSide)) {
      throw std::runtime_error(acPath + ": more than " + std::to_string(kPaletteSide * kPaletteSide) + " plain colours");
    }
    constexpr int kCell = 8;
    TImage image = MakeImage(kPaletteSide * kCell, kPaletteSide * kCell);
    for (std::size_t k = 0; k < palette.size(); ++k) {
      const TImage solid = SolidImage(palette[k][0], palette[k][1], palette[k][2]);
      for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x) {
          std::copy_n(solid.At(0, 0), 4, image.At(static_cast<int>(k % kPaletteSide) * kCell + x, static_cast<int>(k / kPaletteSide) * kCell + y));
        }
      }
    }
    const std::string name = CleanName(prefix + "_colours");
    TModelMaterial material;
    material.name = name;
    material.maps.push_back({"Diffuse", name + ".dds"});
    model.materials.push_back(material);
    model.textures.push_back({name + ".dds", EncodeDds(image, TBlockFormat::BC1)});
  }
  node.meshes.erase(std::remove_if(node.meshes.begin(), node.meshes.end(),
                                   [](const TModelMesh& mesh) { return mesh.indices.empty(); }),
                    node.meshes.end());
  if (node.meshes.empty()) throw std::runtime_error(acPath + ": holds no surface");
  model.nodes.push_back(std::move(node));
  return model;
}

void TransformMeshes(TModel& model, const TMatrix& t) {
  const auto apply = [&](const std::array<float, 3>& v, bool point) {
    std::array<float, 3> out{};
    for (int r = 0; r < 3; ++r) out[r] = t[4 * r] * v[0] + t[4 * r + 1] * v[1] + t[4 * r + 2] * v[2] + (point ? t[4 * r + 3] : 0.0f);
    return out;
  };
  const double det = t[0] * (t[5] * t[10] - t[6] * t[9]) - t[1] * (t[4] * t[10] - t[6] * t[8]) +
                     t[2] * (t[4] * t[9] - t[5] * t[8]);
  for (TModelNode& node : model.nodes) {
    for (TModelMesh& mesh : node.meshes) {
      for (TModelVertex& v : mesh.vertices) {
        v.position = apply(v.position, true);
        std::array<float, 3> n = apply(v.normal, false);
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0) {
          for (float& c : n) c /= length;
        }
        v.normal = n;
      }
      // A mirroring transform turns the faces' winding round: turn it back.
      if (det < 0) {
        for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
      }
    }
  }
}

TBounds MeshBounds(const TModel& model) {
  TBounds b;
  bool first = true;
  for (const TModelNode& node : model.nodes) {
    for (const TModelMesh& mesh : node.meshes) {
      for (const TModelVertex& v : mesh.vertices) {
        for (int k = 0; k < 3; ++k) {
          if (first || v.position[k] < b.min[k]) b.min[k] = v.position[k];
          if (first || v.position[k] > b.max[k]) b.max[k] = v.position[k];
        }
        first = false;
      }
    }
  }
  return b;
}

}  // namespace content
