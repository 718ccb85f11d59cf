// "Trees.SSS": forests by climate zone (boreal conifers about 60 degrees north, temperate
// broadleaf woods, tropical palms and rain forest, savanna acacias) of 0 A.D. trees, each
// tree a node "MTRS_<n>" standing on the globe. A tree split into trunk and crown carries
// its trunk as its own entity (a material without "_alpha") and its crown as a child entity
// "Trees_leaves_<n>" (a material with "_alpha"); a tree of one mesh is the MTRS_ entity
// itself with an "_alpha" material.
#pragma once

#include "content/converters/living_places.h"
#include "content/converters/model.h"
#include "content/converters/zip_archive.h"

#include <string>
#include <vector>

namespace content {

constexpr char kTreesPack[] = "Trees.SSS";
constexpr char kTreePrefix[] = "MTRS_";
constexpr char kTreeLeavesPrefix[] = "Trees_leaves_";

struct TTreeKind {
  std::string name;
  std::string trunkMesh;     // art/meshes/... (.dae: the cached .pmd is read); the whole tree when no crown
  std::string trunkTexture;  // art/textures/skins/...
  std::string crownMesh;     // empty: a tree of one mesh
  std::string crownTexture;
  float height;              // scene units
};

using TForest = TLivingGroup;

const std::vector<TTreeKind>& TreeKinds();
const std::vector<TForest>& Forests();

// The materials of a kind's parts: the trunk's (or the one-mesh tree's, which ends in
// "_alpha") and the crown's (ends in "_alpha").
std::string TreeTrunkMaterial(const TTreeKind& kind);
std::string TreeCrownMaterial(const TTreeKind& kind);

// The nodes of tree number `number` of a kind at `placement`: "MTRS_<number>" with the trunk
// (or whole tree), and "Trees_leaves_<number>" below it with the crown when there is one.
// The meshes are the kind's, in scene units, standing on z = 0.
std::vector<TModelNode> MakeTreeNodes(int number, const TModelMesh& trunk, const TModelMesh* crown,
                                      const TMatrix& placement);

// The whole pack from 0 A.D.'s art archive; a missing or damaged member stops it with one
// line naming the member (std::runtime_error).
ScenePack::Scene MakeTreesPack(CZipArchive& zip, std::vector<std::string>& report);

}  // namespace content
