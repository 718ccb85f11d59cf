// The packs of the globe's living things: skinned animals from a PMD mesh and its PSA cycle,
// the trees' names that sort their parts, the corals made here, and where all of them stand.
#include "content/converters/animals.h"
#include "content/converters/corals.h"
#include "content/converters/landmarks.h"
#include "content/converters/trees.h"
#include "services/math/pi.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

using namespace content;

namespace {

// Two bones: bone 0 at the origin, bone 1 one unit up; a thin box whose lower four
// corners hang on bone 0 and upper four on bone 1 (half on each for one corner).
TPmdMesh TwoBoneBox() {
  TPmdMesh mesh;
  for (int k = 0; k < 8; ++k) {
    TPmdVertex v;
    v.position = {(k & 1) ? 0.5f : -0.5f, (k & 4) ? 2.0f : 0.0f, (k & 2) ? 0.5f : -0.5f};
    v.normal = {0, 1, 0};
    v.uvs = {{0.25f * k, 0.5f}};
    v.bones = {static_cast<uint8_t>((k & 4) ? 1 : 0), 255, 255, 255};
    v.weights = {1, 0, 0, 0};
    mesh.vertices.push_back(v);
  }
  mesh.vertices[7].bones = {0, 1, 255, 255};
  mesh.vertices[7].weights = {0.5f, 0.5f, 0, 0};
  mesh.faces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  mesh.bones = {{{0, 0, 0}, {0, 0, 0, 1}}, {{0, 1, 0}, {0, 0, 0, 1}}};
  return mesh;
}

// Bone 1 slides along the mesh's +X: by 1 in the first frame, 2 in the second, 3 in the third.
TPsaAnimation SlideCycle(uint32_t frames) {
  TPsaAnimation animation;
  animation.name = "slide";
  animation.frameTime = 100.0f;
  animation.boneCount = 2;
  for (uint32_t f = 0; f < frames; ++f) {
    animation.states.push_back({{0, 0, 0}, {0, 0, 0, 1}});
    animation.states.push_back({{1.0f + f, 1, 0}, {0, 0, 0, 1}});
  }
  return animation;
}

float ReadFloat(const std::string& bytes, std::size_t at) {
  float v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

const ScenePack::GeomObject* FindObject(const ScenePack::Scene& scene, const std::string& name) {
  for (const ScenePack::GeomObject& o : scene.geomobject()) {
    if (o.object().name() == name) return &o;
  }
  return nullptr;
}

// The translation of a pack matrix frame (column-major: row r, column c at 4c + r).
std::array<float, 3> FrameTranslation(const ScenePack::MatrixFrame& frame) {
  return {frame.matrix().values(12), frame.matrix().values(13), frame.matrix().values(14)};
}

}  // namespace

TEST(AnimalsPackTest, SkinnedCopyCarriesBonesWeightsAndKeys) {
  // Through the file formats, as the pipeline reads them.
  TPmdMesh mesh;
  TPsaAnimation cycle;
  std::string error;
  ASSERT_TRUE(ReadPmd(WritePmd(TwoBoneBox()), "box.pmd", mesh, error)) << error;
  ASSERT_TRUE(ReadPsa(WritePsa(SlideCycle(3)), "slide.psa", cycle, error)) << error;

  const TSkinnedTemplate skinned = MakeSkinnedTemplate(mesh, cycle, "Animal_box", 4.0f, 12);
  TModel model;
  AddSkinnedCopy(model, skinned, "HA_Box_001", GlobeTransform(-2.3, 34.8, pack::kEarthRadius));
  ScenePack::Scene scene;
  AddModel(scene, model);

  const ScenePack::GeomObject* object = FindObject(scene, "HA_Box_001");
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->meshframe_size(), 1);
  ASSERT_EQ(object->meshframe(0).mesh_size(), 1);
  const ScenePack::Mesh& m = object->meshframe(0).mesh(0);
  EXPECT_EQ(m.materialname(), "Animal_box");
  EXPECT_EQ(static_cast<uint32_t>(m.vertexformat()), pack::kFvfBones | pack::kFvfNormal | pack::kFvfTex1);
  ASSERT_EQ(m.bone_size(), 3);
  EXPECT_EQ(m.bone(0).name(), "HA_Box_001_b0");
  EXPECT_EQ(m.bone(1).name(), "HA_Box_001_b1");
  EXPECT_EQ(m.bone(2).name(), "HA_Box_001_skel");
  ASSERT_EQ(m.numvertices(), 8);
  ASSERT_EQ(m.vertices().size(), 8u * 48u);
  // Vertex 4 hangs on bone 1 alone; vertex 7 half on each.
  EXPECT_FLOAT_EQ(ReadFloat(m.vertices(), 4 * 48 + 12), 1.0f);
  EXPECT_EQ(static_cast<uint8_t>(m.vertices()[4 * 48 + 24]), 1);
  EXPECT_EQ(static_cast<uint8_t>(m.vertices()[4 * 48 + 25]), 255);
  EXPECT_FLOAT_EQ(ReadFloat(m.vertices(), 7 * 48 + 12), 0.5f);
  EXPECT_FLOAT_EQ(ReadFloat(m.vertices(), 7 * 48 + 16), 0.5f);
  EXPECT_EQ(static_cast<uint8_t>(m.vertices()[7 * 48 + 25]), 1);

  // The vertices take the first frame's pose: the upper corners slid by 1 (mesh +X, the
  // pack's +X too), scaled so that the box is 4 units high (it was 2).
  const float scale = 2.0f;
  EXPECT_NEAR(ReadFloat(m.vertices(), 4 * 48 + 0), (-0.5f + 1.0f) * scale, 1e-5f);
  EXPECT_NEAR(ReadFloat(m.vertices(), 4 * 48 + 8), 2.0f * scale, 1e-5f);  // mesh +Y is the pack's +Z
  EXPECT_NEAR(ReadFloat(m.vertices(), 0 * 48 + 0), -0.5f * scale, 1e-5f);
  EXPECT_NEAR(ReadFloat(m.vertices(), 7 * 48 + 0), (0.5f + 0.5f) * scale, 1e-5f);  // half the slide

  // The skeleton's node hangs on the object, the bones on it; the bones' keys run the cycle
  // (three frames of 100 ms) and close it on the first frame.
  const ScenePack::GeomObject* top = FindObject(scene, "HA_Box_001_skel");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->object().parentname(), "HA_Box_001");
  EXPECT_EQ(top->object().matrixframe_size(), 2);
  EXPECT_GT(top->object().animtimeend(), 0);
  const ScenePack::GeomObject* bone = FindObject(scene, "HA_Box_001_b1");
  ASSERT_NE(bone, nullptr);
  EXPECT_EQ(bone->object().parentname(), "HA_Box_001_skel");
  ASSERT_EQ(bone->object().matrixframe_size(), 4);
  const float slides[] = {1, 2, 3, 1};
  const int32_t times[] = {0, 100, 200, 300};
  for (int k = 0; k < 4; ++k) {
    const ScenePack::MatrixFrame& frame = bone->object().matrixframe(k);
    EXPECT_EQ(frame.time(), times[k]) << "key " << k;
    const auto t = FrameTranslation(frame);
    EXPECT_NEAR(t[0], slides[k] * scale, 1e-5f) << "key " << k;
    EXPECT_NEAR(t[2], 1.0f * scale, 1e-5f) << "key " << k;
  }
  EXPECT_EQ(bone->object().animtimeend(), 300);
}

TEST(AnimalsPackTest, LongCyclesAreThinnedAndMismatchesRefused) {
  const TPmdMesh mesh = TwoBoneBox();
  const TSkinnedTemplate thinned = MakeSkinnedTemplate(mesh, SlideCycle(40), "m", 1.0f, 8);
  ASSERT_EQ(thinned.keys.size(), 2u);
  EXPECT_EQ(thinned.keys[1].size(), 9u);  // eight keys and the closing one
  EXPECT_EQ(thinned.keys[1].back().time, 4000);

  TPsaAnimation wrongBones = SlideCycle(2);
  wrongBones.boneCount = 1;
  EXPECT_THROW(MakeSkinnedTemplate(mesh, wrongBones, "m", 1.0f), std::invalid_argument);
  TPmdMesh boneless = mesh;
  boneless.bones.clear();
  EXPECT_THROW(MakeSkinnedTemplate(boneless, SlideCycle(2), "m", 1.0f), std::invalid_argument);
  TPmdMesh crowded = mesh;
  crowded.bones.resize(kMaxSkinnedBones);
  TPsaAnimation crowdedCycle;
  crowdedCycle.boneCount = static_cast<uint32_t>(kMaxSkinnedBones);
  crowdedCycle.states.resize(kMaxSkinnedBones);
  EXPECT_THROW(MakeSkinnedTemplate(crowded, crowdedCycle, "m", 1.0f), std::invalid_argument);
  TPmdMesh flat = mesh;
  for (TPmdVertex& v : flat.vertices) v.position[1] = 0;
  EXPECT_THROW(MakeSkinnedTemplate(flat, SlideCycle(2), "m", 1.0f), std::invalid_argument);
}

// The renderer sorts a tree's parts by name: a node "MTRS_" carries the trunk, or a whole
// tree when its material holds "_alpha"; its children "Trees_leaves..." carry the crown
// (an "_alpha" material).
TEST(TreesPackTest, PartsAreNamedAsTheRendererSortsThem) {
  const auto mesh = [](const char* material) {
    TModelMesh made;
    made.material = material;
    return made;
  };
  const TModelMesh trunk = mesh("trunk"), crown = mesh("crown");
  const struct {
    const char* kind;
    bool split;
  } cases[] = {{"Pine", false}, {"Oak", true}, {"Tropical", true}, {"Palm", false}, {"Acacia", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const TTreeKind* kind = nullptr;
    for (const TTreeKind& k : TreeKinds()) {
      if (k.name == c.kind) kind = &k;
    }
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(!kind->crownMesh.empty(), c.split);
    const bool trunkAlpha = TreeTrunkMaterial(*kind).find("_alpha") != std::string::npos;
    EXPECT_EQ(trunkAlpha, !c.split);
    if (c.split) {
      EXPECT_NE(TreeCrownMaterial(*kind).find("_alpha"), std::string::npos);
    }
    const std::vector<TModelNode> nodes = MakeTreeNodes(17, trunk, c.split ? &crown : nullptr, kIdentity);
    ASSERT_EQ(nodes.size(), c.split ? 2u : 1u);
    EXPECT_EQ(nodes[0].name, "MTRS_17");
    EXPECT_TRUE(nodes[0].parent.empty());
    if (c.split) {
      EXPECT_EQ(nodes[1].name.rfind("Trees_leaves", 0), 0u);
      EXPECT_EQ(nodes[1].parent, "MTRS_17");
      EXPECT_EQ(nodes[1].meshes.at(0).material, "crown");
    }
  }
}

TEST(CoralsTest, EveryFormIsClosedFacesOutwardsAndStaysBounded) {
  for (TCoralForm form : {TCoralForm::Branching, TCoralForm::Table, TCoralForm::Brain, TCoralForm::Fan}) {
    for (uint32_t seed : {1u, 77u, 123456u}) {
      SCOPED_TRACE(std::string(CoralFormName(form)) + " seed " + std::to_string(seed));
      const float height = 2.5f;
      const TModelMesh mesh = MakeCoralMesh(form, height, seed, "Coral");
      ASSERT_EQ(mesh.indices.size() % 3, 0u);
      const std::size_t triangles = mesh.indices.size() / 3;
      EXPECT_GE(triangles, 12u);
      EXPECT_LE(triangles, 2000u);
      // Vertices at the same place are one point of the surface (caps and sides meet there).
      std::map<std::array<float, 3>, int> points;
      std::vector<int> id;
      for (const TModelVertex& v : mesh.vertices) {
        id.push_back(points.emplace(v.position, static_cast<int>(points.size())).first->second);
        // A leaning trunk's foot dips its rim a little below the ground.
        EXPECT_GE(v.position[2], -0.02f * height);
        EXPECT_LE(v.position[2], height * 1.05f);
        EXPECT_LE(std::hypot(v.position[0], v.position[1]), height * 1.5f);
      }
      // Closed: every edge is crossed once each way. Outward: the packs wind clockwise seen
      // from outside, so the reversed triangles enclose a positive volume, and each face's
      // outward normal agrees with its vertices' normals.
      std::map<std::pair<int, int>, int> edges;
      double volume = 0;
      int disagreeing = 0;
      for (std::size_t t = 0; t < triangles; ++t) {
        const uint32_t a = mesh.indices[3 * t], b = mesh.indices[3 * t + 2], c = mesh.indices[3 * t + 1];
        for (auto [from, to] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) ++edges[{id[from], id[to]}];
        const auto& p = mesh.vertices[a].position;
        const auto& q = mesh.vertices[b].position;
        const auto& r = mesh.vertices[c].position;
        const std::array<double, 3> u{q[0] - p[0], q[1] - p[1], q[2] - p[2]}, w{r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        const std::array<double, 3> n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        volume += (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) + p[2] * (q[0] * r[1] - q[1] * r[0])) / 6;
        for (uint32_t v : {a, b, c}) {
          const auto& vn = mesh.vertices[v].normal;
          if (n[0] * vn[0] + n[1] * vn[1] + n[2] * vn[2] <= 0) ++disagreeing;
        }
      }
      for (const auto& [edge, count] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        ASSERT_TRUE(back != edges.end() && back->second == count)
            << "edge " << edge.first << "-" << edge.second << " is open";
      }
      EXPECT_GT(volume, 0.0);
      EXPECT_EQ(disagreeing, 0);
    }
  }
}

// Each group stands within its radius of its place, upright on the globe there.
TEST(LivingPlacesTest, GroupsStandOnTheGlobeAtTheirPlaces) {
  const struct {
    const char* place;
    double latitude, longitude, radiusKm;
  } cases[] = {{"Serengeti", -2.33, 34.83, 14},
               {"Svalbard", 78.2, 16.0, 14},
               {"Date line", -18.7, 179.95, 18},
               {"Great Barrier Reef", -16.6, 146.2, 25}};
  using math::kPi;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    const std::vector<TPlacement> points = ScatterAround(c.latitude, c.longitude, c.radiusKm, 40, SeedOf(c.place));
    ASSERT_EQ(points.size(), 40u);
    for (const TPlacement& p : points) {
      const double a = std::sin((p.latitude - c.latitude) * kPi / 360), b = std::sin((p.longitude - c.longitude) * kPi / 360);
      const double km = 2 * 6371.0 * std::asin(std::sqrt(a * a + std::cos(p.latitude * kPi / 180) * std::cos(c.latitude * kPi / 180) * b * b));
      EXPECT_LE(km, c.radiusKm * 1.01);
      const TMatrix m = GlobeTransform(p.latitude, p.longitude, pack::kEarthRadius, p.heading);
      const auto up = GlobePoint(p.latitude, p.longitude, 1.0);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m[4 * i + 3], up[i] * pack::kEarthRadius, 0.05);  // the node's place
        EXPECT_NEAR(m[4 * i + 2], up[i], 1e-5);                       // its +Z is the local up
      }
    }
  }
}

// The tables put each kind where it lives.
TEST(LivingPlacesTest, HabitatsMatchTheirKinds) {
  const std::map<std::string, std::tuple<double, double, double, double>> animalRanges = {
      {"Elephant", {-35, 15, -20, 52}}, {"Giraffe", {-35, 15, -20, 52}}, {"Zebra", {-35, 15, -20, 52}},
      {"Polar_bear", {55, 90, -180, 180}}, {"Camel", {15, 50, -20, 120}}};
  for (const TAnimalHerd& herd : AnimalHerds()) {
    const auto range = animalRanges.find(herd.species);
    if (range == animalRanges.end()) continue;
    const auto [south, north, west, east] = range->second;
    EXPECT_TRUE(herd.latitude >= south && herd.latitude <= north && herd.longitude >= west && herd.longitude <= east)
        << herd.species << " at " << herd.place;
  }
  for (const TForest& forest : Forests()) {
    if (forest.kind == "Pine") {
      EXPECT_TRUE(forest.latitude > 50 && forest.latitude < 70) << forest.place;
    }
    if (forest.kind == "Palm" || forest.kind == "Tropical") {
      EXPECT_LT(std::fabs(forest.latitude), 32) << forest.place;
    }
  }
  for (const TReef& reef : Reefs()) EXPECT_LT(std::fabs(reef.latitude), 30) << reef.place;
}
