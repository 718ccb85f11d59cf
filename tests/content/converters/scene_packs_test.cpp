#include "content/converters/scene_packs.h"
#include "content/converters/earth_maps.h"
#include "tests/content/converters/pack_mesh_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

using namespace content;

namespace {

using TVertex = test_support::TPackVertex;
using test_support::IndexAt;
using test_support::VertexAt;

// Scene packs cull anticlockwise faces: the face to be seen must wind clockwise for a
// viewer on its normal's side, i.e. (b - a) x (c - a) points against the normal.
double Facing(const ScenePack::Mesh& mesh, int triangle) {
  const TVertex a = VertexAt(mesh, IndexAt(mesh, 3 * triangle)), b = VertexAt(mesh, IndexAt(mesh, 3 * triangle + 1)),
                c = VertexAt(mesh, IndexAt(mesh, 3 * triangle + 2));
  const double u[3] = {b.P[0] - a.P[0], b.P[1] - a.P[1], b.P[2] - a.P[2]};
  const double w[3] = {c.P[0] - a.P[0], c.P[1] - a.P[1], c.P[2] - a.P[2]};
  const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  return n[0] * a.N[0] + n[1] * a.N[1] + n[2] * a.N[2];
}

}  // namespace

TEST(ScenePacks, SphereFollowsTheGlobeFrameAndFacesTheViewer) {
  for (bool inward : {false, true}) {
    const ScenePack::Mesh mesh = MakeSphereMesh(2.0f, 8, 4, inward, "m");
    ASSERT_EQ(mesh.numvertices(), 9 * 5);
    ASSERT_EQ(mesh.vertices().size(), 45u * 32);
    ASSERT_EQ(mesh.numindices(), 8 * 4 * 6);
    EXPECT_EQ(mesh.vertexformat(), 0x112);
    // Row 2 (the equator), column 4: latitude 0, longitude 0 lies on -Y at u = 0.5.
    const TVertex equator = VertexAt(mesh, 2 * 9 + 4);
    EXPECT_NEAR(equator.P[1], -2.0f, 1e-5);
    EXPECT_NEAR(equator.UV[0], 0.5f, 1e-6);
    EXPECT_NEAR(equator.UV[1], 0.5f, 1e-6);
    // Column 6: longitude +90 degrees on +X. Row 0: the north pole on +Z at v = 0.
    EXPECT_NEAR(VertexAt(mesh, 2 * 9 + 6).P[0], 2.0f, 1e-5);
    EXPECT_NEAR(VertexAt(mesh, 0).P[2], 2.0f, 1e-5);
    EXPECT_NEAR(VertexAt(mesh, 2 * 9 + 4).N[1], inward ? 1.0f : -1.0f, 1e-5);
    int facing = 0, degenerate = 0;
    for (int t = 0; t < mesh.numindices() / 3; ++t) {
      const double f = Facing(mesh, t);
      if (std::fabs(f) < 1e-9) {
        ++degenerate;  // the triangles that meet at a pole
      } else if (f < 0) {
        ++facing;
      }
    }
    EXPECT_EQ(facing + degenerate, mesh.numindices() / 3) << (inward ? "inward" : "outward");
    EXPECT_GT(facing, 0);
  }
}

TEST(ScenePacks, PacksHoldTheEntitiesTheSceneLooksFor) {
  struct TCase {
    const char* Pack;
    ScenePack::Scene Scene;
    std::set<std::string> Objects;
  };
  std::set<std::string> sunObjects = {"bb2_Sun01"};
  for (int k = 1; k <= 12; ++k) sunObjects.insert(k < 10 ? "Sunray01_0" + std::to_string(k) : "Sunray01_" + std::to_string(k));
  const TCase cases[] = {
      {"clouds.SSS", MakeCloudsPack(16), {"Clouds_layers"}},
      {"atmosphere.SSS", MakeAtmospherePack(16), {"bb2_Atmosphere01"}},
      {"sun.SSS", MakeSunPack(), sunObjects},
      {"space.SSS", MakeSpacePack(false), {"Space01", "Space02", "Space03"}},
      {"space_low.SSS", MakeSpacePack(true), {"Space_low01"}},
      {"planets.SSS", MakePlanetsPack(),
       {"PLANET_Moon", "PLANET_Mercury", "PLANET_Venus", "PLANET_Mars", "PLANET_Jupiter", "PLANET_Saturn",
        "PLANET_Uranus", "PLANET_Neptune", "PLANET_Pluto"}},
  };
  for (const TCase& c : cases) {
    std::string bytes;
    ASSERT_TRUE(c.Scene.SerializeToString(&bytes)) << c.Pack;
    ScenePack::Scene read;
    ASSERT_TRUE(read.ParseFromString(bytes)) << c.Pack;  // every required field is set
    std::set<std::string> objects, materials;
    for (const auto& m : read.material()) materials.insert(m.name());
    for (const auto& o : read.geomobject()) {
      objects.insert(o.object().name());
      ASSERT_EQ(o.object().matrixframe(0).matrix().values_size(), 16) << o.object().name();
      for (const auto& mesh : o.meshframe(0).mesh()) {
        EXPECT_TRUE(materials.count(mesh.materialname())) << mesh.materialname();
        EXPECT_EQ(mesh.vertices().size(), static_cast<std::size_t>(mesh.numvertices()) * 32);
        EXPECT_EQ(mesh.indices().size(), static_cast<std::size_t>(mesh.numindices()) * 2);
      }
    }
    EXPECT_EQ(objects, c.Objects) << c.Pack;
  }
}

TEST(ScenePacks, SunRaysStandAroundTheBillboardPointingOutwards) {
  const ScenePack::Scene sun = MakeSunPack();
  for (const auto& object : sun.geomobject()) {
    if (object.object().name() == "bb2_Sun01") continue;
    EXPECT_EQ(object.object().parentname(), "bb2_Sun01");
    const auto& m = object.object().matrixframe(0).matrix().values();
    const float x = m[12], y = m[13], z = m[14];
    EXPECT_NEAR(y, 0.0f, 1e-4);
    EXPECT_NEAR(std::hypot(x, z), 200.0f, 1e-3);
    // The local Z axis (column 2) points from the centre through the ray's foot.
    EXPECT_NEAR(m[8] * x + m[10] * z, 200.0f, 1e-3);
  }
}

// A water mask (0.5 degree per pixel) with two islands: one in the tropics, one near the
// south pole.
TImage TwoIslands() {
  TImage water = MakeImage(720, 360);
  for (int y = 0; y < 360; ++y) {
    for (int x = 0; x < 720; ++x) {
      const double lat = 90.0 - (y + 0.5) * 0.5, lon = (x + 0.5) * 0.5 - 180.0;
      const bool land = (lat > 10 && lat < 20 && lon > 31 && lon < 40) || (lat > -80 && lat < -70 && lon > 0 && lon < 10);
      uint8_t* p = water.At(x, y);
      p[0] = p[1] = p[2] = land ? 0 : 255;
      p[3] = 255;
    }
  }
  return water;
}

// The ocean's flat faces, sagging below its sphere between the vertices, never sink to the
// land's sphere: the land below the water would show through.
TEST(ScenePacks, OceanFacesStayAboveTheLandBetweenTheirVertices) {
  const ScenePack::Scene earth = MakeEarthPack(TwoIslands(), kOceanSlices);
  const ScenePack::Mesh* ocean = nullptr;
  for (const auto& o : earth.geomobject()) {
    if (o.object().name() == "Ocean") ocean = &o.meshframe(0).mesh(0);
  }
  ASSERT_NE(ocean, nullptr);
  ASSERT_GT(ocean->numvertices(), 0);
  // Wide indices above 65535 vertices.
  const std::size_t indexSize = ocean->numvertices() > 65535 ? 4 : 2;
  ASSERT_EQ(ocean->indices().size(), static_cast<std::size_t>(ocean->numindices()) * indexSize);
  const auto index = [&](int i) {
    uint32_t v = 0;
    std::memcpy(&v, ocean->indices().data() + static_cast<std::size_t>(i) * indexSize, indexSize);
    return v;
  };
  double lowest = 1e30;
  for (int t = 0; t < ocean->numindices() / 3; ++t) {
    const TVertex a = VertexAt(*ocean, index(3 * t)), b = VertexAt(*ocean, index(3 * t + 1)),
                  c = VertexAt(*ocean, index(3 * t + 2));
    const double u[3] = {b.P[0] - a.P[0], b.P[1] - a.P[1], b.P[2] - a.P[2]};
    const double w[3] = {c.P[0] - a.P[0], c.P[1] - a.P[1], c.P[2] - a.P[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length < 1e-3) continue;  // the poles' empty triangles
    // The face's plane passes no nearer to the centre than the face itself.
    lowest = std::min(lowest, std::fabs(n[0] * a.P[0] + n[1] * a.P[1] + n[2] * a.P[2]) / length);
  }
  EXPECT_GT(lowest, pack::kEarthRadius + 0.5) << "the ocean's lowest face";
  EXPECT_LT(lowest, pack::kEarthRadius * 1.0002) << "the ocean's lowest face";
}

TEST(ScenePacks, EarthPackKeepsTheLandOfTheWaterMaskInTilesAndThePolarIceApart) {
  const ScenePack::Scene earth = MakeEarthPack(TwoIslands(), 16);
  std::map<std::string, const ScenePack::GeomObject*> objects;
  for (const auto& o : earth.geomobject()) objects[o.object().name()] = &o;
  std::set<std::string> names;
  for (const auto& [name, object] : objects) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"Continent_N00_E030", "Continent_Arctica", "Earth_rivers", "Ocean"}));

  const struct {
    const char* Name;
    const char* Material;
    double South, North, West, East;  // the island with a margin of two cells
  } patches[] = {{"Continent_N00_E030", "Earth_surface", 9, 21, 30, 41}, {"Continent_Arctica", "Earth_polar", -81, -69, -1, 11}};
  for (const auto& patch : patches) {
    ASSERT_TRUE(objects.count(patch.Name)) << patch.Name;
    for (const auto& mesh : objects[patch.Name]->meshframe(0).mesh()) {
      EXPECT_EQ(mesh.materialname(), patch.Material);
      ASSERT_LE(mesh.numvertices(), 65535);
      ASSERT_EQ(mesh.indices().size(), static_cast<std::size_t>(mesh.numindices()) * 2);
      // The cells' vertices lie in the box; the points the renderer's blocks need beside
      // them (no triangle uses those) lie within the blocks of 2 degrees round it, and every
      // such block that holds a cell has its corners.
      std::set<int> drawn;
      for (int k = 0; k < mesh.numindices(); ++k) drawn.insert(IndexAt(mesh, k));
      const double block = pack::kLandBlockCells * kCellDegrees;
      std::set<std::pair<long, long>> points, blocks;
      for (int i = 0; i < mesh.numvertices(); ++i) {
        const TVertex v = VertexAt(mesh, i);
        EXPECT_NEAR(std::sqrt(v.P[0] * v.P[0] + v.P[1] * v.P[1] + v.P[2] * v.P[2]), pack::kEarthRadius, 0.05f);
        const double lat = 90.0 - v.UV[1] * 180.0, lon = v.UV[0] * 360.0 - 180.0;
        points.insert({std::lround(lat / kCellDegrees), std::lround(lon / kCellDegrees)});
        const double margin = drawn.count(i) ? 1e-3 : block;
        EXPECT_GE(lat, patch.South - margin) << patch.Name;
        EXPECT_LE(lat, patch.North + margin) << patch.Name;
        EXPECT_GE(lon, patch.West - margin) << patch.Name;
        EXPECT_LE(lon, patch.East + margin) << patch.Name;
      }
      for (int t = 0; t < mesh.numindices(); t += 6) {
        double north = -90.0, west = 180.0;
        for (int k = t; k < t + 6; ++k) {
          const TVertex v = VertexAt(mesh, IndexAt(mesh, k));
          north = std::max(north, 90.0 - v.UV[1] * 180.0);
          west = std::min(west, v.UV[0] * 360.0 - 180.0);
        }
        blocks.insert({std::lround(std::ceil((north - 1e-3) / block)), std::lround(std::floor((west + 1e-3) / block))});
      }
      const long cells = pack::kLandBlockCells;
      for (const auto& [top, left] : blocks) {
        for (const auto& [dr, dc] : {std::pair<long, long>{0, 0}, {0, 1}, {-1, 0}, {-1, 1}}) {
          EXPECT_TRUE(points.count({(top + dr) * cells, (left + dc) * cells})) << patch.Name << " block " << top << " "
                                                                              << left;
        }
      }
      // Clockwise seen from outside, as the packs cull.
      for (int t = 0; t < mesh.numindices() / 3; ++t) ASSERT_LT(Facing(mesh, t), 0) << patch.Name;
    }
  }
  // The island's whole area is covered: 10 x 9 degrees of cells and more.
  int cells = 0;
  for (const auto& mesh : objects["Continent_N00_E030"]->meshframe(0).mesh()) cells += mesh.numindices() / 6;
  EXPECT_GE(cells, 20 * 18);
  EXPECT_EQ(objects["Ocean"]->meshframe(0).mesh(0).materialname(), "Ocean_water");
}

// The ocean leaves out exactly its quads that lie wholly where it draws nothing and that the
// land's cells cover: with the dry map of a large continent, the quads inside it go, those
// across its coast and over the sea stay, and so do the dry map's quads where no land is laid.
TEST(ScenePacks, OceanLeavesOutOnlyTheQuadsThatTheLandCoversAndThatDrawNothing) {
  // A map of 0.5 degree pixels: a continent from latitude -20 to 20 and longitude 20 to 60.
  TImage water = MakeImage(720, 360);
  for (int y = 0; y < 360; ++y) {
    for (int x = 0; x < 720; ++x) {
      const double lat = 90.0 - (y + 0.5) * 0.5, lon = (x + 0.5) * 0.5 - 180.0;
      uint8_t* p = water.At(x, y);
      p[0] = p[1] = p[2] = (lat > -20 && lat < 20 && lon > 20 && lon < 60) ? 0 : 255;
      p[3] = 255;
    }
  }
  // A dry map that also claims the open sea round longitude -100 dry: the land is not laid
  // there, so its quads stay.
  TImage dry = OceanDryMap(water, TImage(), 2);
  for (int y = 100; y < 260; ++y) {
    for (int x = 100; x < 180; ++x) dry.At(x, y)[0] = 255;
  }
  constexpr int kSlices = 64;  // quads of 5.625 degrees
  const auto oceanOf = [](const ScenePack::Scene& earth) {
    for (const auto& o : earth.geomobject()) {
      if (o.object().name() == "Ocean") return o.meshframe(0).mesh(0);
    }
    return ScenePack::Mesh();
  };
  const ScenePack::Mesh whole = oceanOf(MakeEarthPack(water, kSlices));
  const ScenePack::Mesh ocean = oceanOf(MakeEarthPack(water, kSlices, dry));
  ASSERT_EQ(whole.numindices(), kSlices * kSlices / 2 * 6);
  EXPECT_EQ(ocean.numvertices(), whole.numvertices());
  // The quads left, by the texture coordinates of their first corner.
  std::set<std::pair<int, int>> quads;
  for (int t = 0; t < ocean.numindices() / 3; t += 2) {
    float u = 1.0f, v = 1.0f;
    for (int k = 0; k < 6; ++k) {
      const TVertex p = VertexAt(ocean, IndexAt(ocean, 3 * t + k));
      u = std::min(u, p.UV[0]);
      v = std::min(v, p.UV[1]);
    }
    quads.insert({static_cast<int>(std::lround(u * kSlices)), static_cast<int>(std::lround(v * kSlices / 2))});
  }
  EXPECT_EQ(quads.size() * 6, static_cast<std::size_t>(ocean.numindices()));
  // The quads wholly inside the continent with a pixel to spare beyond the dry map's margin
  // of two pixels (1 degree) and the filter's pixel go: columns 36 to 41 (22.5 to 56.25
  // degrees east), rows 13 to 18 (16.875 north to 16.875 south); all others stay.
  int gone = 0;
  for (int column = 0; column < kSlices; ++column) {
    for (int row = 0; row < kSlices / 2; ++row) {
      const double west = column * 5.625 - 180.0, east = west + 5.625;
      const double north = 90.0 - row * 5.625, south = north - 5.625;
      const bool inland = west >= 21.5 && east <= 58.5 && south >= -18.5 && north <= 18.5;
      EXPECT_EQ(quads.count({column, row}) == 0, inland) << "quad " << column << ", " << row;
      gone += inland;
    }
  }
  EXPECT_EQ(gone, 6 * 6);
}
