#include "content/converters/scene_packs.h"

#include "content/converters/sky_parts.h"
#include "services/math/pi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace content {
namespace {

using math::kPi;
// Sprites drawn whole: no wrap at their edges.
constexpr int kClamped = pack::AddressModes(pack::kAddressClamp, pack::kAddressClamp);

void SetColour(ScenePack::Color* c, float r, float g, float b, float a) {
  c->set_r(r);
  c->set_g(g);
  c->set_b(b);
  c->set_a(a);
}

// A material of the pack: white diffuse, one texture map per (type, texture) pair.
void AddMaterial(ScenePack::Scene& scene, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& maps, bool twoSided = false,
                 int addressModes = 0) {
  ScenePack::Material* m = scene.add_material();
  m->set_name(name);
  SetColour(m->mutable_diffuse(), 1, 1, 1, 1);
  SetColour(m->mutable_ambient(), 1, 1, 1, 1);
  SetColour(m->mutable_specular(), 0, 0, 0, 1);
  SetColour(m->mutable_emissive(), 0, 0, 0, 1);
  m->set_power(0);
  m->set_twosided(twoSided);
  for (const auto& [type, texture] : maps) {
    ScenePack::TextureMap* map = m->add_texturemap();
    map->set_typename_(type);
    map->set_texcoordchannel(0);
    if (addressModes) map->set_addressmodes(addressModes);
    map->add_texture(texture);
  }
}

// A translation to (x, y, z) with a rotation about +Y by `yRotation` radians.
std::array<float, 16> Transform(float x, float y, float z, float yRotation = 0.0f) {
  const float c = std::cos(yRotation), s = std::sin(yRotation);
  // Element of row r, column c at 4c + r.
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, x, y, z, 1};
}

ScenePack::GeomObject* AddObject(ScenePack::Scene& scene, const std::string& name,
                                 const std::array<float, 16>& matrix, const std::string& parent = std::string()) {
  ScenePack::GeomObject* object = scene.add_geomobject();
  ScenePack::ObjectProperties* props = object->mutable_object();
  props->set_name(name);
  if (!parent.empty()) props->set_parentname(parent);
  ScenePack::MatrixFrame* frame = props->add_matrixframe();
  frame->set_time(0);
  for (float v : matrix) frame->mutable_matrix()->add_values(v);
  return object;
}

ScenePack::MeshFrame* FirstFrame(ScenePack::GeomObject* object) {
  if (object->meshframe_size() == 0) object->add_meshframe()->set_time(0);
  return object->mutable_meshframe(0);
}

void PutFloats(std::string& out, std::initializer_list<float> values) {
  for (float v : values) out.append(reinterpret_cast<const char*>(&v), 4);
}

void SetIndices(ScenePack::Mesh& mesh, const std::vector<uint32_t>& indices, int vertexCount) {
  std::string bytes;
  const bool wide = vertexCount > 65535;
  for (uint32_t i : indices) {
    if (wide) {
      bytes.append(reinterpret_cast<const char*>(&i), 4);
    } else {
      const uint16_t s = static_cast<uint16_t>(i);
      bytes.append(reinterpret_cast<const char*>(&s), 2);
    }
  }
  mesh.set_numindices(static_cast<int>(indices.size()));
  mesh.set_indices(bytes);
}

// A flat quad: corners a + u * s + v * t for s, t in {-1, 1} (or 0..1 along v when
// `fromOrigin`), normal n, texture (0..1, 0..1).
ScenePack::Mesh MakeQuad(const std::array<float, 3>& u, const std::array<float, 3>& v, const std::array<float, 3>& n,
                         bool fromOrigin, const std::string& material) {
  ScenePack::Mesh mesh;
  mesh.set_materialname(material);
  mesh.set_vertexformat(pack::kFvfPositionNormalUv);
  std::string vertices;
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& corner : corners) {
    const float s = corner[0], t = fromOrigin ? (corner[1] + 1) * 0.5f : corner[1];
    PutFloats(vertices, {u[0] * s + v[0] * t, u[1] * s + v[1] * t, u[2] * s + v[2] * t, n[0], n[1], n[2],
                         (corner[0] + 1) * 0.5f, (1 - corner[1]) * 0.5f});
  }
  mesh.set_numvertices(4);
  mesh.set_vertices(vertices);
  SetIndices(mesh, {0, 1, 2, 0, 2, 3}, 4);
  return mesh;
}

// A flat ring in the XY plane between two radii; texture u runs from the inner to the outer edge.
ScenePack::Mesh MakeRingMesh(float inner, float outer, int slices, const std::string& material) {
  ScenePack::Mesh mesh;
  mesh.set_materialname(material);
  mesh.set_vertexformat(pack::kFvfPositionNormalUv);
  std::string vertices;
  std::vector<uint32_t> indices;
  for (int i = 0; i <= slices; ++i) {
    const double a = 2 * kPi * i / slices;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    PutFloats(vertices, {inner * c, inner * s, 0, 0, 0, 1, 0, 0.5f});
    PutFloats(vertices, {outer * c, outer * s, 0, 0, 0, 1, 1, 0.5f});
    if (i < slices) {
      const uint32_t b = static_cast<uint32_t>(2 * i);
      indices.insert(indices.end(), {b, b + 1, b + 3, b, b + 3, b + 2});
    }
  }
  mesh.set_numvertices(2 * (slices + 1));
  mesh.set_vertices(vertices);
  SetIndices(mesh, indices, mesh.numvertices());
  return mesh;
}

void AddSphereObject(ScenePack::Scene& scene, const std::string& name, float radius, int slices, bool inward,
                     const std::string& material) {
  ScenePack::GeomObject* object = AddObject(scene, name, Transform(0, 0, 0));
  *FirstFrame(object)->add_mesh() = MakeSphereMesh(radius, slices, slices / 2, inward, material);
}

}  // namespace

ScenePack::Mesh MakeSphereBand(float radius, int slices, int stacks, int first, int last, bool inward,
                               const std::string& material, const std::function<float(int)>& u,
                               const std::function<bool(int, int)>& quadShown) {
  ScenePack::Mesh mesh;
  mesh.set_materialname(material);
  mesh.set_vertexformat(pack::kFvfPositionNormalUv);
  const int columns = last - first + 1;
  std::string vertices;
  vertices.reserve(static_cast<std::size_t>(columns) * (stacks + 1) * 32);
  for (int j = 0; j <= stacks; ++j) {
    const double lat = kPi / 2 - kPi * j / stacks;
    for (int i = first; i <= last; ++i) {
      // The last column lies where the first does: the same longitude, the same bits.
      const double lon = -kPi + 2 * kPi * (i % slices) / slices;
      const float nx = static_cast<float>(std::cos(lat) * std::sin(lon));
      const float ny = static_cast<float>(-std::cos(lat) * std::cos(lon));
      const float nz = static_cast<float>(std::sin(lat));
      const float sign = inward ? -1.0f : 1.0f;
      PutFloats(vertices, {radius * nx, radius * ny, radius * nz, sign * nx, sign * ny, sign * nz, u(i),
                           static_cast<float>(j) / stacks});
    }
  }
  std::vector<uint32_t> indices;
  indices.reserve(static_cast<std::size_t>(columns - 1) * stacks * 6);
  const uint32_t row = static_cast<uint32_t>(columns);
  for (int j = 0; j < stacks; ++j) {
    for (int i = 0; i + 1 < columns; ++i) {
      if (quadShown && !quadShown(i, j)) continue;
      const uint32_t a = j * row + i, b = a + 1, c = a + row, d = c + 1;
      // Packs cull anticlockwise faces: the side to be seen runs clockwise. Seen from
      // outside, a (north-west), d (south-east), c (south-west) run clockwise.
      if (inward) {
        indices.insert(indices.end(), {a, c, d, a, d, b});
      } else {
        indices.insert(indices.end(), {a, d, c, a, b, d});
      }
    }
  }
  mesh.set_numvertices(columns * (stacks + 1));
  mesh.set_vertices(vertices);
  SetIndices(mesh, indices, mesh.numvertices());
  return mesh;
}

ScenePack::Mesh MakeSphereMesh(float radius, int slices, int stacks, bool inward, const std::string& material) {
  return MakeSphereBand(radius, slices, stacks, 0, slices, inward, material,
                        [slices](int i) { return static_cast<float>(i) / slices; });
}

namespace {

// Whether the water mask shows land anywhere in the box of latitudes [south, north] and
// longitudes [west, east] (degrees; clamped to the map).
bool LandInBox(const TImage& water, double south, double north, double west, double east) {
  const auto column = [&](double lon) { return static_cast<int>(std::floor((lon + 180.0) / 360.0 * water.Width)); };
  const auto row = [&](double lat) { return static_cast<int>(std::floor((90.0 - lat) / 180.0 * water.Height)); };
  const int y0 = std::max(0, row(north)), y1 = std::min(water.Height - 1, row(south));
  const int x0 = column(west), x1 = column(east);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const int wrapped = ((x % water.Width) + water.Width) % water.Width;
      if (water.At(wrapped, y)[0] < 128) return true;
    }
  }
  return false;
}

// Whether the land lays the cell of `cell` degrees whose north-west corner lies at
// (north, west): when land lies within one cell around it, so that the coast is covered
// on both sides.
bool LandCellLaid(const TImage& water, double north, double west, double cell) {
  return LandInBox(water, north - 2 * cell, north + cell, west - cell, west + 2 * cell);
}

// Whether the land's cells of `cell` degrees (as the tiles lay them: from the south pole and
// the date line) cover the box of latitudes [south, north] and longitudes [west, east] wholly.
bool LandCoversBox(const TImage& water, double south, double north, double west, double east, double cell) {
  const int row0 = static_cast<int>(std::floor((south + 90.0) / cell + 1e-9));
  const int row1 = static_cast<int>(std::ceil((north + 90.0) / cell - 1e-9));
  const int column0 = static_cast<int>(std::floor((west + 180.0) / cell + 1e-9));
  const int column1 = static_cast<int>(std::ceil((east + 180.0) / cell - 1e-9));
  for (int row = row0; row < row1; ++row) {
    for (int column = column0; column < column1; ++column) {
      if (!LandCellLaid(water, -90.0 + (row + 1) * cell, -180.0 + column * cell, cell)) return false;
    }
  }
  return true;
}

// The land cells of one tile of the globe (cells of `cell` degrees, laid as LandCellLaid
// says) as one mesh at `radius`; empty (no vertices) when the tile holds no land.
ScenePack::Mesh MakeLandPatch(const TImage& water, double south, double west, double size, double cell, float radius,
                              const std::string& material) {
  const int n = static_cast<int>(std::lround(size / cell));
  std::vector<int> vertexOf(static_cast<std::size_t>(n + 1) * (n + 1), -1);
  std::string vertices;
  std::vector<uint32_t> indices;
  int count = 0;
  // Rows from north to south, columns from west to east, as the texture runs.
  auto vertex = [&](int row, int col) {
    int& index = vertexOf[static_cast<std::size_t>(row) * (n + 1) + col];
    if (index >= 0) return static_cast<uint32_t>(index);
    const double lat = (south + size - row * cell) * kPi / 180.0, lon = (west + col * cell) * kPi / 180.0;
    const float nx = static_cast<float>(std::cos(lat) * std::sin(lon));
    const float ny = static_cast<float>(-std::cos(lat) * std::cos(lon));
    const float nz = static_cast<float>(std::sin(lat));
    PutFloats(vertices, {radius * nx, radius * ny, radius * nz, nx, ny, nz,
                         static_cast<float>((lon * 180.0 / kPi + 180.0) / 360.0),
                         static_cast<float>((90.0 - lat * 180.0 / kPi) / 180.0)});
    index = count++;
    return static_cast<uint32_t>(index);
  };
  std::vector<bool> laid(static_cast<std::size_t>(n) * n, false);
  for (int row = 0; row < n; ++row) {
    const double north = south + size - row * cell;
    for (int col = 0; col < n; ++col) {
      const double cellWest = west + col * cell;
      if (!LandCellLaid(water, north, cellWest, cell)) continue;
      laid[static_cast<std::size_t>(row) * n + col] = true;
      const uint32_t a = vertex(row, col), b = vertex(row, col + 1), c = vertex(row + 1, col), d = vertex(row + 1, col + 1);
      // Clockwise seen from outside (packs cull anticlockwise faces).
      indices.insert(indices.end(), {a, d, c, a, b, d});
    }
  }
  // The points the renderer's coarse levels need to draw the coast's blocks whole, gaps
  // and all (under the open sea, where the ocean hides them): the corners of every block of
  // pack::kLandBlockCells cells square, and of its quarters, that holds a laid cell, and
  // every point of such a block's edge along the tile's edge, where the neighbouring tile
  // may be drawn finer. No triangle of the fine level uses them.
  const int block = pack::kLandBlockCells;
  if (n % block == 0) {
    for (int row0 = 0; row0 < n; row0 += block) {
      for (int col0 = 0; col0 < n; col0 += block) {
        bool any = false;
        for (int row = row0; row < row0 + block && !any; ++row) {
          for (int col = col0; col < col0 + block && !any; ++col) any = laid[static_cast<std::size_t>(row) * n + col];
        }
        if (!any) continue;
        for (int i = 0; i <= block; i += block / 2) {
          for (int j = 0; j <= block; j += block / 2) vertex(row0 + i, col0 + j);
        }
        for (int k = 0; k <= block; ++k) {
          if (row0 == 0) vertex(0, col0 + k);
          if (row0 + block == n) vertex(n, col0 + k);
          if (col0 == 0) vertex(row0 + k, 0);
          if (col0 + block == n) vertex(row0 + k, n);
        }
      }
    }
  }
  ScenePack::Mesh mesh;
  mesh.set_materialname(material);
  mesh.set_vertexformat(pack::kFvfPositionNormalUv);
  mesh.set_numvertices(count);
  mesh.set_vertices(vertices);
  SetIndices(mesh, indices, count);
  return mesh;
}

}  // namespace

ScenePack::Scene MakeEarthPack(const TImage& water, int oceanSlices, const TImage& oceanDry) {
  ScenePack::Scene scene;
  AddMaterial(scene, "Earth_surface", {{pack::kMapDiffuse, "Earth_day.dds"}, {pack::kMapBump, "Earth_normal.dds"}});
  AddMaterial(scene, "Earth_polar", {{pack::kMapDiffuse, "Earth_day.dds"}, {pack::kMapAlpha, pack::kWaterMaskTexture}});
  AddMaterial(scene, "Earth_rivers", {{pack::kMapDiffuse, "Earth_day.dds"}, {pack::kMapAlpha, pack::kWaterMaskTexture}});
  AddMaterial(scene, "Ocean_water", {{pack::kMapDiffuse, "Earth_day.dds"}, {pack::kMapAlpha, pack::kWaterMaskTexture}});
  // Tiles of kTileDegrees between the polar circles, one entity each; the polar caps
  // together are "Continent_Arctica", one sub-mesh per tile.
  ScenePack::GeomObject* arctica = nullptr;
  for (int south = -90; south < 90; south += kTileDegrees) {
    const bool polar = south < -90 + kPolarDegrees || south >= 90 - kPolarDegrees;
    for (int west = -180; west < 180; west += kTileDegrees) {
      ScenePack::Mesh patch = MakeLandPatch(water, south, west, kTileDegrees, kCellDegrees, pack::kEarthRadius,
                                            polar ? "Earth_polar" : "Earth_surface");
      if (patch.numvertices() == 0) continue;
      if (polar) {
        if (arctica == nullptr) arctica = AddObject(scene, pack::kPolarContinent, Transform(0, 0, 0));
        *FirstFrame(arctica)->add_mesh() = std::move(patch);
        continue;
      }
      char name[40];
      std::snprintf(name, sizeof name, pack::kContinentTileFormat, south < 0 ? 'S' : 'N', std::abs(south),
                    west < 0 ? 'W' : 'E', std::abs(west));
      *FirstFrame(AddObject(scene, name, Transform(0, 0, 0)))->add_mesh() = std::move(patch);
    }
  }
  // The rivers and lakes: a coarse shell over the land, hidden by the renderer for now.
  ScenePack::GeomObject* rivers = AddObject(scene, pack::kRivers, Transform(0, 0, 0));
  for (int south = -90; south < 90; south += 90) {
    for (int west = -180; west < 180; west += 90) {
      ScenePack::Mesh patch = MakeLandPatch(water, south, west, 90, 2.0, pack::kEarthRadius * 1.00005f, "Earth_rivers");
      if (patch.numvertices() > 0) *FirstFrame(rivers)->add_mesh() = std::move(patch);
    }
  }
  // The ocean, without the quads that would draw nothing over the land.
  const int oceanStacks = oceanSlices / 2;
  const auto oceanQuadShown = [&](int column, int row) {
    if (oceanDry.Empty()) return true;
    const double u0 = static_cast<double>(column) / oceanSlices, u1 = static_cast<double>(column + 1) / oceanSlices;
    const double v0 = static_cast<double>(row) / oceanStacks, v1 = static_cast<double>(row + 1) / oceanStacks;
    // The pixels the filter of the map's own level reads inside the quad, one more each side.
    const int x0 = static_cast<int>(std::floor(u0 * oceanDry.Width)) - 1;
    const int x1 = static_cast<int>(std::floor(u1 * oceanDry.Width)) + 1;
    const int y0 = static_cast<int>(std::floor(v0 * oceanDry.Height)) - 1;
    const int y1 = static_cast<int>(std::floor(v1 * oceanDry.Height)) + 1;
    for (int y = y0; y <= y1; ++y) {
      const int wrappedY = ((y % oceanDry.Height) + oceanDry.Height) % oceanDry.Height;
      for (int x = x0; x <= x1; ++x) {
        const int wrappedX = ((x % oceanDry.Width) + oceanDry.Width) % oceanDry.Width;
        if (oceanDry.At(wrappedX, wrappedY)[0] < 255) return true;
      }
    }
    return !LandCoversBox(water, 90.0 - 180.0 * v1, 90.0 - 180.0 * v0, 360.0 * u0 - 180.0, 360.0 * u1 - 180.0,
                          kCellDegrees);
  };
  ScenePack::GeomObject* ocean = AddObject(scene, pack::kOcean, Transform(0, 0, 0));
  *FirstFrame(ocean)->add_mesh() =
      MakeSphereBand(pack::kEarthRadius * 1.0002f, oceanSlices, oceanStacks, 0, oceanSlices, false, "Ocean_water",
                     [oceanSlices](int i) { return static_cast<float>(i) / oceanSlices; }, oceanQuadShown);
  return scene;
}

ScenePack::Scene MakeCloudsPack(int slices) {
  ScenePack::Scene scene;
  AddMaterial(scene, "Clouds_layer", {{pack::kMapDiffuseAlpha, "Clouds_01.dds"}});
  AddSphereObject(scene, pack::kCloudsTemplate, 1.0f, slices, false, "Clouds_layer");
  return scene;
}

ScenePack::Scene MakeAtmospherePack(int slices) {
  ScenePack::Scene scene;
  AddMaterial(scene, "Atmosphere_shell", {}, true);
  AddSphereObject(scene, pack::kAtmosphereShell, pack::kEarthRadius * 1.025f, slices, false, "Atmosphere_shell");
  return scene;
}

ScenePack::Scene MakeSunPack() {
  ScenePack::Scene scene;
  constexpr float kSunGlow = 800.0f;  // half-size of the billboard; the disc is a quarter of it
  constexpr float kRayRadius = 200.0f;
  constexpr float kRayLength = 600.0f, kRayWidth = 60.0f;
  constexpr int kRays = 12;
  AddMaterial(scene, "Sun_billboard", {{pack::kMapDiffuseAlpha, "Sun.dds"}}, true, kClamped);
  AddMaterial(scene, "Sun_rays", {{pack::kMapDiffuseAlpha, "Sunrays.dds"}}, true, kClamped);
  ScenePack::GeomObject* sun = AddObject(scene, pack::kSunBillboard, Transform(0, 0, 0));
  *FirstFrame(sun)->add_mesh() = MakeQuad({kSunGlow, 0, 0}, {0, 0, kSunGlow}, {0, 1, 0}, false, "Sun_billboard");
  for (int k = 1; k <= kRays; ++k) {
    const float a = static_cast<float>(2 * kPi * (k - 1) / kRays);
    char name[32];
    std::snprintf(name, sizeof name, pack::kSunRayFormat, k);
    // The ray's local +Z points away from the sun's centre; its length runs along +Z.
    ScenePack::GeomObject* ray =
        AddObject(scene, name, Transform(kRayRadius * std::sin(a), 0, kRayRadius * std::cos(a), a), pack::kSunBillboard);
    *FirstFrame(ray)->add_mesh() =
        MakeQuad({kRayWidth, 0, 0}, {0, 0, kRayLength}, {0, 1, 0}, true, "Sun_rays");
  }
  return scene;
}

ScenePack::Scene MakeSpacePack(bool low) {
  ScenePack::Scene scene;
  constexpr float kSkyRadius = 500.0f;  // the sky scales its node to the sky sphere
  if (low) {
    AddMaterial(scene, "Space_low_sky", {{pack::kMapDiffuse, "Milkyway_low.dds"}});
    AddSphereObject(scene, pack::kLowSpaceSphere, kSkyRadius, 32, true, "Space_low_sky");
    return scene;
  }
  static_assert(std::size(pack::kSpaceSpheres) == kSkyParts, "one sphere part per part of the sky map");
  static_assert(kSpaceSlices % kSkyParts == 0, "the parts meet on whole columns");
  // The sky's program shows the map east to the left: it samples the map at 1 - u. Column
  // i of the sphere shows the map at 1 - i / slices, so part p, the map from p / 3 to
  // (p + 1) / 3, takes the columns from slices - (p + 1) / 3 x slices to slices - p / 3 x slices.
  for (int part = 0; part < kSkyParts; ++part) {
    const char* name = pack::kSpaceSpheres[part];
    const std::string material = std::string(name) + "_sky";
    AddMaterial(scene, material, {{pack::kMapDiffuse, SkyPartTextureName(part)}}, false, kClamped);
    const int first = kSpaceSlices - (part + 1) * kSpaceSlices / kSkyParts;
    const int last = kSpaceSlices - part * kSpaceSlices / kSkyParts;
    const auto u = [part](int i) {
      const double mapU = 1.0 - static_cast<double>(i) / kSpaceSlices;
      return static_cast<float>(1.0 - SkyPartTextureU(part, mapU));
    };
    ScenePack::GeomObject* object = AddObject(scene, name, Transform(0, 0, 0));
    *FirstFrame(object)->add_mesh() =
        MakeSphereBand(kSkyRadius, kSpaceSlices, kSpaceSlices / 2, first, last, true, material, u);
  }
  return scene;
}

ScenePack::Scene MakePlanetsPack() {
  ScenePack::Scene scene;
  struct TBody {
    const char* Name;
    float Radius;  // scaled by the body's size (tuning value x 100000)
  };
  // The Moon's radius gives its true apparent size on the sky sphere at its mean distance.
  const TBody bodies[] = {{"Moon", 13.6f}, {"Mercury", 2.0f}, {"Venus", 3.0f},   {"Mars", 2.5f},  {"Jupiter", 6.0f},
                          {"Saturn", 5.0f}, {"Uranus", 4.0f}, {"Neptune", 4.0f}, {"Pluto", 1.5f}};
  for (const TBody& body : bodies) {
    const std::string name = body.Name;
    AddMaterial(scene, name + "_surface", {{pack::kMapDiffuse, name + ".dds"}});
    ScenePack::GeomObject* object = AddObject(scene, pack::kPlanetPrefix + name, Transform(0, 0, 0));
    *FirstFrame(object)->add_mesh() = MakeSphereMesh(body.Radius, 48, 24, false, name + "_surface");
    if (name == "Saturn" || name == "Uranus") {
      AddMaterial(scene, name + "_rings", {{pack::kMapDiffuseAlpha, name + "_rings.dds"}}, true, kClamped);
      const float inner = name == "Saturn" ? 1.24f : 1.6f, outer = name == "Saturn" ? 2.27f : 2.0f;
      *FirstFrame(object)->add_mesh() = MakeRingMesh(body.Radius * inner, body.Radius * outer, 96, name + "_rings");
    }
  }
  return scene;
}

}  // namespace content
