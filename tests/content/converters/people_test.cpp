// The people of the human layer: where their groups stand, and a body with its head prop
// joined into one skinned mesh of one material over a texture atlas.
#include "content/converters/animals.h"
#include "content/converters/landmarks.h"
#include "content/converters/people.h"
#include "services/math/pi.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace content;

namespace {

using math::kPi;

double DistanceKm(double lat1, double lon1, double lat2, double lon2) {
  const double a = std::sin((lat2 - lat1) * kPi / 360), b = std::sin((lon2 - lon1) * kPi / 360);
  return 2 * 6371.0 * std::asin(std::sqrt(a * a + std::cos(lat1 * kPi / 180) * std::cos(lat2 * kPi / 180) * b * b));
}

// A body of two bones (bone 1 one unit above bone 0, the neck) with the prop point "head"
// on bone 1, half a unit above it and turned a quarter about the mesh's +Y (and "helmet"
// above that, as some of the art spells it); its UVs span
// the whole texture.
TPmdMesh Body() {
  TPmdMesh mesh;
  for (int k = 0; k < 4; ++k) {
    TPmdVertex v;
    v.position = {(k & 1) ? 0.5f : -0.5f, (k & 2) ? 1.0f : 0.0f, 0};
    v.normal = {0, 0, 1};
    v.uvs = {{(k & 1) ? 1.0f : 0.0f, (k & 2) ? 0.0f : 1.0f}};
    v.bones = {static_cast<uint8_t>((k & 2) ? 1 : 0), 255, 255, 255};
    v.weights = {1, 0, 0, 0};
    mesh.vertices.push_back(v);
  }
  mesh.faces = {{0, 1, 2}, {1, 3, 2}};
  mesh.bones = {{{0, 0, 0}, {0, 0, 0, 1}}, {{0, 1, 0}, {0, 0, 0, 1}}};
  const float s = std::sqrt(0.5f);
  mesh.propPoints.push_back({"prop-head", {0, 0.5f, 0}, {0, s, 0, s}, 1});
  mesh.propPoints.push_back({"prop_helmet", {0, 0.9f, 0}, {0, 0, 0, 1}, 1});
  return mesh;
}

// A rigid head: one triangle whose first corner lies on the mesh's +X axis.
TPmdMesh Head() {
  TPmdMesh mesh;
  const std::array<std::array<float, 3>, 3> corners = {{{0.2f, 0, 0}, {0, 0.4f, 0}, {-0.2f, 0, 0}}};
  const std::array<std::array<float, 2>, 3> uvs = {{{0, 0}, {0.5f, 1}, {1.5f, 0}}};  // the last one beyond the texture
  for (int k = 0; k < 3; ++k) {
    TPmdVertex v;
    v.position = corners[k];
    v.normal = {0, 0, 1};
    v.uvs = {uvs[k]};
    mesh.vertices.push_back(v);
  }
  mesh.faces = {{0, 1, 2}};
  return mesh;
}

TPsaAnimation StillCycle() {
  TPsaAnimation animation;
  animation.frameTime = 100;
  animation.boneCount = 2;
  for (int f = 0; f < 2; ++f) {
    animation.states.push_back({{0, 0, 0}, {0, 0, 0, 1}});
    animation.states.push_back({{0, 1, 0}, {0, 0, 0, 1}});
  }
  return animation;
}

TImage Filled(int side, uint8_t r, uint8_t g, uint8_t b) {
  TImage image = MakeImage(side, side);
  for (std::size_t k = 0; k < image.Pixels.size(); k += 4) {
    image.Pixels[k] = r, image.Pixels[k + 1] = g, image.Pixels[k + 2] = b, image.Pixels[k + 3] = 255;
  }
  return image;
}

}  // namespace

// Every group stands beside a wonder of its place, with 5 to 15 people a place, each of
// them on the globe at the group's latitude and longitude, upright.
TEST(PeopleTest, GroupsStandUprightBesideTheirWonders) {
  const struct {
    const char* place;
    const char* landmark;
  } cases[] = {{"Giza", "Pyramid_of_Khufu"},           {"Athens", "Parthenon"},
               {"Rome", "Temple_of_Jupiter_Capitoline"}, {"Xian", "Mingtang_of_Changan"},
               {"Sanchi", "Great_Stupa_Sanchi"},        {"Babylon", "Hanging_Gardens_Babylon"}};
  std::map<std::string, int> perPlace;
  for (const TPeopleGroup& group : PeopleGroups()) perPlace[group.place] += group.count;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    EXPECT_GE(perPlace[c.place], 5);
    EXPECT_LE(perPlace[c.place], 15);
    const TLandmark* wonder = nullptr;
    for (const TLandmark& l : Landmarks()) {
      if (l.name == c.landmark) wonder = &l;
    }
    ASSERT_NE(wonder, nullptr);
    for (const TPeopleGroup& group : PeopleGroups()) {
      if (group.place != c.place) continue;
      SCOPED_TRACE(group.kind);
      // Near enough to be seen with the wonder, not inside its enlarged footprint.
      const double km = DistanceKm(group.latitude, group.longitude, wonder->latitude, wonder->longitude);
      EXPECT_GT(km, 8.0);
      EXPECT_LT(km, 40.0);
      EXPECT_TRUE(std::any_of(PersonKinds().begin(), PersonKinds().end(),
                              [&](const TPersonKind& k) { return k.name == group.kind; }));
      for (const TPlacement& p : ScatterAround(group.latitude, group.longitude, group.radiusKm, group.count,
                                               SeedOf(group.place + group.kind))) {
        EXPECT_LE(DistanceKm(p.latitude, p.longitude, group.latitude, group.longitude), group.radiusKm * 1.01);
        const TMatrix m = GlobeTransform(p.latitude, p.longitude, pack::kEarthRadius, p.heading);
        const auto up = GlobePoint(p.latitude, p.longitude, 1.0);
        for (int i = 0; i < 3; ++i) {
          EXPECT_NEAR(m[4 * i + 3], up[i] * pack::kEarthRadius, 0.05);
          EXPECT_NEAR(m[4 * i + 2], up[i], 1e-5);
        }
      }
    }
  }
  std::map<std::string, int> groupsOfKind;
  for (const TPeopleGroup& group : PeopleGroups()) ++groupsOfKind[group.kind];
  for (const TPersonKind& kind : PersonKinds()) {
    EXPECT_GT(groupsOfKind[kind.name], 0) << kind.name << " stands nowhere";
    EXPECT_GE(kind.parts.size(), 2u) << kind.name;
    EXPECT_TRUE(kind.parts.front().point.empty()) << kind.name;
  }
}

// The head joins the body at its prop point as one mesh: its vertices placed by the point
// in the frame of its bone and hanging on that bone alone, its UVs in the atlas's right
// half (clamped to it), the body's in the left; the copy is one object of one mesh and
// one material over an atlas whose halves are the two textures.
TEST(PeopleTest, BodyAndHeadJoinIntoOneMeshOverAnAtlas) {
  const TPmdMesh joined = JoinPersonParts({Body(), Head()}, {"head"});
  ASSERT_EQ(joined.vertices.size(), 7u);
  ASSERT_EQ(joined.faces.size(), 3u);
  EXPECT_EQ(joined.faces[2], (std::array<uint16_t, 3>{4, 5, 6}));
  // Bone 1 at (0, 1, 0), the point half a unit above it turned a quarter about +Y: the
  // head's +X becomes the mesh's -Z.
  const std::array<std::array<float, 3>, 3> placed = {{{0, 1.5f, -0.2f}, {0, 1.9f, 0}, {0, 1.5f, 0.2f}}};
  for (int k = 0; k < 3; ++k) {
    const TPmdVertex& v = joined.vertices[4 + k];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(v.position[c], placed[k][c], 1e-5) << k;
    EXPECT_EQ(v.bones[0], 1);
    EXPECT_EQ(v.weights[0], 1.0f);
    EXPECT_GE(v.uvs[0][0], 0.5f);
    EXPECT_LE(v.uvs[0][0], 1.0f);
  }
  EXPECT_FLOAT_EQ(joined.vertices[5].uvs[0][0], 0.75f);
  EXPECT_FLOAT_EQ(joined.vertices[6].uvs[0][0], 1.0f);
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(joined.vertices[k].uvs[0][0], (k & 1) ? 0.5f : 0.0f);
    EXPECT_FLOAT_EQ(joined.vertices[k].uvs[0][1], (k & 2) ? 0.0f : 1.0f);
  }

  TModel model;
  AddSkinnedCopy(model, MakeSkinnedTemplate(joined, StillCycle(), "Person_Test", 2.0f), "HPPL_Test_001", kIdentity);
  std::size_t meshes = 0;
  for (const TModelNode& node : model.nodes) {
    meshes += node.meshes.size();
    for (const TModelMesh& mesh : node.meshes) {
      EXPECT_EQ(mesh.material, "Person_Test");
      EXPECT_EQ(mesh.vertices.size(), 7u);
    }
  }
  EXPECT_EQ(meshes, 1u);

  const TImage atlas = MakeAtlas({Filled(8, 200, 0, 0), Filled(4, 0, 0, 200)}, 16);
  ASSERT_EQ(atlas.Width, 32);
  ASSERT_EQ(atlas.Height, 16);
  EXPECT_NEAR(atlas.At(3, 8)[0], 200, 2);
  EXPECT_NEAR(atlas.At(3, 8)[2], 0, 2);
  EXPECT_NEAR(atlas.At(28, 8)[0], 0, 2);
  EXPECT_NEAR(atlas.At(28, 8)[2], 200, 2);
}

// Three parts take a power-of-two atlas of four columns; a prop point the body lacks, or a
// prop count that does not match the points, is refused with a reason.
TEST(PeopleTest, AtlasColumnsAndBadJoinsAreRefused) {
  EXPECT_EQ(AtlasColumns(1), 1);
  EXPECT_EQ(AtlasColumns(2), 2);
  EXPECT_EQ(AtlasColumns(3), 4);
  const TPmdMesh joined = JoinPersonParts({Body(), Head(), Head()}, {"head", "helmet"});
  EXPECT_FLOAT_EQ(joined.vertices[8].uvs[0][0], 0.625f);  // the hat's middle corner in the third column
  EXPECT_THROW(JoinPersonParts({Body(), Head()}, {"shield"}), std::invalid_argument);
  EXPECT_THROW(JoinPersonParts({Body(), Head()}, {}), std::invalid_argument);
}
