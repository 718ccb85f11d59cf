#include "content/converters/trees.h"

#include "content/converters/landmarks.h"
#include "content/converters/pmd_reader.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

namespace content {
namespace {

// The trees' feet sink below the land, as the landmarks' do.
constexpr float kSink = 0.6f;
constexpr int kTextureSize = 256;

std::string FileStem(const std::string& path) {
  std::string file = path.substr(path.find_last_of('/') + 1);
  file = file.substr(0, file.find('.'));
  for (char& c : file) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  }
  return file;
}

TPmdMesh ReadMesh(CZipArchive& zip, const std::string& mesh) {
  const std::string member = CachedMember(zip, "art/meshes/" + mesh, ".cached.pmd");
  TPmdMesh out;
  std::string error;
  if (!ReadPmd(ReadMember(zip, member), zip.Path() + ":" + member, out, error)) throw std::runtime_error(error);
  if (out.faces.empty()) throw std::runtime_error(zip.Path() + ":" + member + ": holds no triangle");
  return out;
}

float TopOf(const TPmdMesh& mesh) {
  float top = 0;
  for (const TPmdVertex& v : mesh.vertices) top = std::max(top, v.position[1]);
  return top;
}

}  // namespace

const std::vector<TTreeKind>& TreeKinds() {
  static const std::vector<TTreeKind> table = {
      {"Pine", "gaia/pine1.dae", "gaia/pine.dds", "", "", 4.5f},
      {"Oak", "gaia/tree_oak_large_a.dae", "gaia/trunk_deciduous_b.dds", "gaia/tree_oak_large_top_a.dae",
       "gaia/tree_euro_beech_a.dds", 4.0f},
      {"Tropical", "gaia/tree_tropic.dae", "gaia/trunk_deciduous_b.dds", "gaia/tree_tropic_top.dae",
       "gaia/tree_tropic_a.dds", 4.5f},
      {"Palm", "gaia/palm_areca_1.dae", "gaia/palm_areca.png", "", "", 4.0f},
      {"Acacia", "gaia/trees/trunks/acacia_01.dae", "gaia/acacia.png", "gaia/trees/leaves/acacia_01.dae", "gaia/acacia.png",
       3.5f},
  };
  return table;
}

const std::vector<TForest>& Forests() {
  static const std::vector<TForest> table = {
      // The boreal belt about 60 degrees north.
      {"West_Siberian_taiga", "Pine", 60.5, 75.0, 90, 220},
      {"Central_Siberian_taiga", "Pine", 61.0, 100.0, 90, 220},
      {"Yakutian_taiga", "Pine", 62.0, 125.0, 80, 160},
      {"Scandinavian_taiga", "Pine", 63.5, 17.0, 60, 140},
      {"Finnish_lakeland", "Pine", 62.5, 27.0, 60, 140},
      {"Canadian_boreal_west", "Pine", 57.0, -112.0, 90, 200},
      {"Canadian_boreal_east", "Pine", 52.5, -75.0, 80, 180},
      {"Alaskan_interior", "Pine", 64.5, -148.0, 70, 120},
      // Temperate broadleaf woods.
      {"Black_Forest", "Oak", 48.2, 8.2, 35, 90},
      {"Bialowieza", "Oak", 52.7, 23.8, 35, 90},
      {"Ardennes", "Oak", 50.2, 5.5, 30, 60},
      {"Appalachians", "Oak", 37.5, -80.5, 60, 140},
      {"New_England", "Oak", 44.0, -72.0, 45, 100},
      {"Honshu", "Oak", 36.3, 138.3, 40, 80},
      {"Qinling", "Oak", 33.8, 107.5, 40, 70},
      // Tropical rain forest and palm coasts.
      {"Amazon_central", "Tropical", -3.5, -62.0, 90, 200},
      {"Amazon_west", "Tropical", -6.0, -72.0, 70, 130},
      {"Congo_basin", "Tropical", 0.5, 22.0, 80, 160},
      {"Borneo", "Tropical", 1.0, 114.0, 60, 110},
      {"Florida_Keys", "Palm", 24.9, -80.8, 25, 50},
      {"Kerala_coast", "Palm", 10.0, 76.3, 30, 70},
      {"Tahiti", "Palm", -17.65, -149.45, 12, 30},
      {"Caribbean_Jamaica", "Palm", 18.2, -77.3, 25, 50},
      {"Bahia_coast", "Palm", -13.0, -38.6, 25, 50},
      {"Nile_delta", "Palm", 30.8, 31.0, 25, 50},
      // Savanna.
      {"Serengeti", "Acacia", -2.4, 34.8, 40, 60},
      {"Kruger", "Acacia", -24.0, 31.5, 35, 40},
      {"Sahel", "Acacia", 14.0, 1.0, 60, 50},
  };
  return table;
}

std::string TreeTrunkMaterial(const TTreeKind& kind) {
  return "Tree_" + kind.name + "_" + FileStem(kind.trunkTexture) + (kind.crownMesh.empty() ? "_alpha" : "");
}

std::string TreeCrownMaterial(const TTreeKind& kind) { return "Tree_" + kind.name + "_" + FileStem(kind.crownTexture) + "_alpha"; }

std::vector<TModelNode> MakeTreeNodes(int number, const TModelMesh& trunk, const TModelMesh* crown, const TMatrix& placement) {
  std::vector<TModelNode> nodes(1);
  nodes[0].name = kTreePrefix + std::to_string(number);
  nodes[0].transform = placement;
  nodes[0].meshes.push_back(trunk);
  if (crown != nullptr) {
    TModelNode leaves;
    leaves.name = kTreeLeavesPrefix + std::to_string(number);
    leaves.parent = nodes[0].name;
    leaves.meshes.push_back(*crown);
    nodes.push_back(std::move(leaves));
  }
  return nodes;
}

ScenePack::Scene MakeTreesPack(CZipArchive& zip, std::vector<std::string>& report) {
  TModel model;
  struct TPrepared {
    TModelMesh trunk, crown;
    bool hasCrown = false;
  };
  std::map<std::string, TPrepared> prepared;
  std::map<std::string, bool> textures;
  auto addMaterial = [&](const std::string& name, const std::string& texture, bool alpha) {
    for (const TModelMaterial& m : model.materials) {
      if (m.name == name) return;
    }
    const std::string member = CachedMember(zip, "art/textures/skins/" + texture, ".cached.dds");
    std::string dds, reason;
    if (!ConvertTexture(ReadMember(zip, member), kTextureSize, alpha, dds, reason)) {
      throw std::runtime_error(zip.Path() + ":" + member + ": does not decode as an image: " + reason);
    }
    model.textures.push_back({name + ".dds", dds});
    TModelMaterial m;
    m.name = name;
    m.twoSided = alpha;
    m.maps.push_back({alpha ? pack::kMapDiffuseAlpha : pack::kMapDiffuse, name + ".dds"});
    model.materials.push_back(m);
  };
  for (const TTreeKind& kind : TreeKinds()) {
    const TPmdMesh trunk = ReadMesh(zip, kind.trunkMesh);
    TPrepared p;
    float top = TopOf(trunk);
    TPmdMesh crown;
    if (!kind.crownMesh.empty()) {
      crown = ReadMesh(zip, kind.crownMesh);
      top = std::max(top, TopOf(crown));
      p.hasCrown = true;
    }
    if (!(top > 0)) throw std::runtime_error(zip.Path() + ":" + kind.trunkMesh + ": has no height");
    const float scale = kind.height / top;
    p.trunk = PmdToModelMesh(trunk, TreeTrunkMaterial(kind), scale);
    addMaterial(TreeTrunkMaterial(kind), kind.trunkTexture, kind.crownMesh.empty());
    if (p.hasCrown) {
      p.crown = PmdToModelMesh(crown, TreeCrownMaterial(kind), scale);
      addMaterial(TreeCrownMaterial(kind), kind.crownTexture, true);
    }
    std::ostringstream line;
    line << kind.name << ": " << p.trunk.indices.size() / 3 << (p.hasCrown ? " trunk + " : " triangles");
    if (p.hasCrown) line << p.crown.indices.size() / 3 << " crown triangles";
    line << ", " << kind.height << " units high";
    report.push_back(line.str());
    prepared[kind.name] = std::move(p);
  }
  int number = 0;
  for (const TForest& forest : Forests()) {
    const auto kind = prepared.find(forest.kind);
    if (kind == prepared.end()) throw std::runtime_error("forest " + forest.place + ": no tree kind " + forest.kind);
    for (const TPlacement& p : ScatterAround(forest.latitude, forest.longitude, forest.radiusKm, forest.count,
                                             SeedOf(forest.place))) {
      for (TModelNode& node : MakeTreeNodes(++number, kind->second.trunk, kind->second.hasCrown ? &kind->second.crown : nullptr,
                                            GlobeTransform(p.latitude, p.longitude, pack::kEarthRadius - kSink, p.heading))) {
        model.nodes.push_back(std::move(node));
      }
    }
    std::ostringstream line;
    line << forest.place << ": " << forest.count << " " << forest.kind << " at " << forest.latitude << ", "
         << forest.longitude;
    report.push_back(line.str());
  }
  ScenePack::Scene scene;
  AddModel(scene, model);
  return scene;
}

}  // namespace content
