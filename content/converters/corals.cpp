#include "content/converters/corals.h"

#include "content/converters/dds_writer.h"
#include "content/converters/landmarks.h"
#include "services/math/pi.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <stdexcept>

namespace content {
namespace {

constexpr float kPi = math::kPiF;
using TVec = std::array<float, 3>;

TVec Add(const TVec& a, const TVec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
TVec Sub(const TVec& a, const TVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
TVec Mul(const TVec& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
TVec Cross(const TVec& a, const TVec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Dot(const TVec& a, const TVec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
TVec Unit(const TVec& v) {
  const float l = std::sqrt(Dot(v, v));
  return l > 0 ? Mul(v, 1 / l) : TVec{0, 0, 1};
}

// Collects a closed surface's triangles anticlockwise seen from outside, then turns them
// into the packs' clockwise order with per-vertex normals.
class CSurface {
 public:
  explicit CSurface(TModelMesh& mesh) : m_Mesh(mesh), m_First(static_cast<uint32_t>(mesh.vertices.size())) {}

  uint32_t Vertex(const TVec& p, const TVec& normal, float u, float v) {
    TModelVertex vertex;
    vertex.position = p;
    vertex.normal = Unit(normal);
    vertex.uv = {u, v};
    m_Mesh.vertices.push_back(vertex);
    return static_cast<uint32_t>(m_Mesh.vertices.size() - 1);
  }
  void Triangle(uint32_t a, uint32_t b, uint32_t c) { m_Mesh.indices.insert(m_Mesh.indices.end(), {a, c, b}); }
  void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Triangle(a, b, c);
    Triangle(a, c, d);
  }

 private:
  TModelMesh& m_Mesh;
  uint32_t m_First;
};

// Two unit vectors across `axis`.
void Across(const TVec& axis, TVec& x, TVec& y) {
  const TVec helper = std::fabs(axis[2]) < 0.9f ? TVec{0, 0, 1} : TVec{1, 0, 0};
  x = Unit(Cross(helper, axis));
  y = Cross(axis, x);
}

// A capped tapering tube from `a` (radius ra) to `b` (radius rb): a closed surface.
void AddTube(TModelMesh& mesh, const TVec& a, const TVec& b, float ra, float rb, int segments) {
  CSurface s(mesh);
  const TVec axis = Unit(Sub(b, a));
  TVec x, y;
  Across(axis, x, y);
  const float length = std::sqrt(Dot(Sub(b, a), Sub(b, a)));
  const float slope = (ra - rb) / std::max(length, 1e-4f);
  std::vector<uint32_t> bottom, top, bottomCap, topCap;
  for (int k = 0; k < segments; ++k) {
    const float angle = 2 * kPi * k / segments;
    const TVec radial = Add(Mul(x, std::cos(angle)), Mul(y, std::sin(angle)));
    const TVec side = Unit(Add(radial, Mul(axis, slope)));
    const float u = static_cast<float>(k) / segments;
    bottom.push_back(s.Vertex(Add(a, Mul(radial, ra)), side, u, 0));
    top.push_back(s.Vertex(Add(b, Mul(radial, rb)), side, u, length));
    bottomCap.push_back(s.Vertex(Add(a, Mul(radial, ra)), Mul(axis, -1), 0.5f + 0.5f * std::cos(angle), 0.5f + 0.5f * std::sin(angle)));
    topCap.push_back(s.Vertex(Add(b, Mul(radial, rb)), axis, 0.5f + 0.5f * std::cos(angle), 0.5f + 0.5f * std::sin(angle)));
  }
  const uint32_t bottomCentre = s.Vertex(a, Mul(axis, -1), 0.5f, 0.5f), topCentre = s.Vertex(b, axis, 0.5f, 0.5f);
  for (int k = 0; k < segments; ++k) {
    const int n = (k + 1) % segments;
    // Anticlockwise seen from outside: x, y, axis are right-handed.
    s.Quad(bottom[k], bottom[n], top[n], top[k]);
    s.Triangle(topCentre, topCap[k], topCap[n]);
    s.Triangle(bottomCentre, bottomCap[n], bottomCap[k]);
  }
}

// A closed ellipsoid about `centre` with `radii`, its radius scaled by `bump` over the
// sphere's directions (grooves of a brain coral); normals from the surface's slopes.
template <typename TBump>
void AddEllipsoid(TModelMesh& mesh, const TVec& centre, const TVec& radii, int rings, int segments, TBump bump) {
  CSurface s(mesh);
  auto point = [&](float theta, float phi) {
    const TVec d{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    const float r = bump(d);
    return Add(centre, TVec{d[0] * radii[0] * r, d[1] * radii[1] * r, d[2] * radii[2] * r});
  };
  std::vector<uint32_t> grid;
  const float e = 1e-3f;
  for (int i = 1; i < rings; ++i) {
    const float theta = kPi * i / rings;
    for (int k = 0; k < segments; ++k) {
      const float phi = 2 * kPi * k / segments;
      const TVec p = point(theta, phi);
      // The outward normal: d/dphi x d/dtheta.
      const TVec dTheta = Sub(point(theta + e, phi), point(theta - e, phi));
      const TVec dPhi = Sub(point(theta, phi + e), point(theta, phi - e));
      grid.push_back(s.Vertex(p, Cross(dTheta, dPhi), static_cast<float>(k) / segments * 2, static_cast<float>(i) / rings * 2));
    }
  }
  const uint32_t top = s.Vertex(point(0, 0), {0, 0, 1}, 0, 0);
  const uint32_t bottom = s.Vertex(point(kPi, 0), {0, 0, -1}, 0, 2);
  auto at = [&](int ring, int k) { return grid[static_cast<std::size_t>((ring - 1) * segments + (k % segments))]; };
  for (int k = 0; k < segments; ++k) {
    s.Triangle(top, at(1, k), at(1, k + 1));
    s.Triangle(bottom, at(rings - 1, k + 1), at(rings - 1, k));
    for (int i = 1; i + 1 < rings; ++i) s.Quad(at(i, k), at(i + 1, k), at(i + 1, k + 1), at(i, k + 1));
  }
}

void AddBranches(TModelMesh& mesh, std::mt19937& random, const TVec& from, const TVec& direction, float length,
                 float radius, int depth) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const TVec to = Add(from, Mul(direction, length));
  AddTube(mesh, from, to, radius, radius * 0.7f, 6);
  if (depth == 0) return;
  const int children = 2 + static_cast<int>(unit(random) * 2);
  for (int c = 0; c < children; ++c) {
    const float angle = 2 * kPi * (c + unit(random) * 0.5f) / children;
    TVec x, y;
    Across(direction, x, y);
    const TVec spread = Add(Mul(x, std::cos(angle)), Mul(y, std::sin(angle)));
    const TVec next = Unit(Add(direction, Mul(spread, 0.55f + 0.3f * unit(random))));
    AddBranches(mesh, random, Sub(to, Mul(direction, radius * 0.5f)), next, length * (0.6f + 0.2f * unit(random)),
                radius * 0.65f, depth - 1);
  }
}

struct TCoralLook {
  TCoralForm form;
  const char* texture;  // art/textures/terrain/types/...
};

const TCoralLook kLooks[] = {
    {TCoralForm::Branching, "tropic_ocean_coral.png"},
    {TCoralForm::Table, "medit_sea_coral_plants.dds"},
    {TCoralForm::Brain, "aegean_anatolia/ocean_coral_01.png"},
    {TCoralForm::Fan, "ocean_medit_coral.dds"},
};

// The corals' feet sink this far into the sea bed (the globe's radius); the ocean's surface
// lies some units higher, over their tops.
constexpr float kSeaBedSink = 0.2f;
// The colour of clear shallow tropical water and how much of it lies over the corals'
// own colours.
constexpr float kWaterTint[3] = {0.12f, 0.52f, 0.58f};
constexpr float kWaterTintShare = 0.35f;

}  // namespace

const char* CoralFormName(TCoralForm form) {
  switch (form) {
    case TCoralForm::Branching: return "Branching";
    case TCoralForm::Table: return "Table";
    case TCoralForm::Brain: return "Brain";
    case TCoralForm::Fan: return "Fan";
  }
  return "Coral";
}

TModelMesh MakeCoralMesh(TCoralForm form, float height, uint32_t seed, const std::string& material) {
  TModelMesh mesh;
  mesh.material = material;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  switch (form) {
    case TCoralForm::Branching:
      // A trunk that forks twice; the branches' sum of lengths keeps within the height.
      AddBranches(mesh, random, {0, 0, 0}, Unit({0.1f * (unit(random) - 0.5f), 0.1f * (unit(random) - 0.5f), 1}),
                  height * 0.42f, height * 0.09f, 2);
      break;
    case TCoralForm::Table:
      AddTube(mesh, {0, 0, 0}, {0, 0, height * 0.8f}, height * 0.12f, height * 0.08f, 8);
      AddTube(mesh, {0, 0, height * 0.8f}, {0, 0, height}, height * 0.9f, height * 1.0f, 16);
      break;
    case TCoralForm::Brain: {
      const float phase = unit(random) * 6.0f;
      AddEllipsoid(mesh, {0, 0, height * 0.5f}, {height * 0.8f, height * 0.8f, height * 0.47f}, 12, 20, [phase](const TVec& d) {
        return 1.0f + 0.06f * std::sin(9.0f * d[0] + phase) * std::sin(9.0f * d[1] - phase);
      });
      break;
    }
    case TCoralForm::Fan:
      AddTube(mesh, {0, 0, 0}, {0, 0, height * 0.2f}, height * 0.07f, height * 0.05f, 6);
      AddEllipsoid(mesh, {0, 0, height * 0.58f}, {height * 0.55f, height * 0.05f, height * 0.42f}, 8, 16,
                   [](const TVec&) { return 1.0f; });
      break;
  }
  return mesh;
}

const std::vector<TReef>& Reefs() {
  static const std::vector<TReef> table = {
      // The Great Barrier Reef from Cape York to the Capricorn group.
      {"Great_Barrier_Reef_north", -11.8, 144.0, 25, 16},
      {"Great_Barrier_Reef_Lizard_Island", -14.7, 145.6, 20, 14},
      {"Great_Barrier_Reef_Cairns", -16.6, 146.2, 25, 18},
      {"Great_Barrier_Reef_Whitsundays", -19.8, 149.5, 25, 16},
      {"Great_Barrier_Reef_Capricorn", -23.4, 151.9, 20, 14},
      // The Red Sea.
      {"Red_Sea_Ras_Mohammed", 27.72, 34.26, 15, 12},
      {"Red_Sea_Hurghada", 27.2, 33.95, 15, 10},
      {"Red_Sea_Farasan", 16.7, 41.9, 25, 12},
      // The Caribbean.
      {"Belize_Barrier_Reef", 17.3, -87.8, 25, 16},
      {"Bahamas_Andros", 24.6, -77.6, 25, 12},
      {"Cayman_Islands", 19.3, -81.2, 12, 8},
      {"Florida_Reef", 24.7, -81.0, 15, 8},
  };
  return table;
}

TImage MakeReefMask(int width, int height) {
  TImage mask = MakeImage(std::max(width, 1), std::max(height, 1));
  for (std::size_t k = 3; k < mask.Pixels.size(); k += 4) mask.Pixels[k] = 255;
  constexpr double kDegrees = math::kPi / 180.0, kKmPerDegree = 111.195;
  for (const TReef& reef : Reefs()) {
    const double reach = reef.radiusKm * kReefFalloff / kKmPerDegree;  // degrees of latitude
    const double cosLatitude = std::max(0.05, std::cos(reef.latitude * kDegrees));
    const int top = static_cast<int>(std::floor((90.0 - reef.latitude - reach) / 180.0 * mask.Height));
    const int bottom = static_cast<int>(std::ceil((90.0 - reef.latitude + reach) / 180.0 * mask.Height));
    const double west = reef.longitude - reach / cosLatitude, east = reef.longitude + reach / cosLatitude;
    const int left = static_cast<int>(std::floor((west + 180.0) / 360.0 * mask.Width));
    const int right = static_cast<int>(std::ceil((east + 180.0) / 360.0 * mask.Width));
    for (int y = std::max(top, 0); y <= std::min(bottom, mask.Height - 1); ++y) {
      const double latitude = 90.0 - (y + 0.5) * 180.0 / mask.Height;
      for (int column = left; column <= right; ++column) {
        const int x = ((column % mask.Width) + mask.Width) % mask.Width;  // across the date line
        const double longitude = -180.0 + (column + 0.5) * 360.0 / mask.Width;
        const double dy = latitude - reef.latitude, dx = (longitude - reef.longitude) * cosLatitude;
        const double km = std::sqrt(dx * dx + dy * dy) * kKmPerDegree;
        const double t = std::clamp((km - reef.radiusKm) / (reef.radiusKm * (kReefFalloff - 1.0)), 0.0, 1.0);
        const double value = 1.0 - t * t * (3.0 - 2.0 * t);
        uint8_t* p = mask.At(x, y);
        const uint8_t level = static_cast<uint8_t>(std::lround(255.0 * value));
        if (level > p[0]) p[0] = p[1] = p[2] = level;
      }
    }
  }
  return mask;
}

ScenePack::Scene MakeCoralsPack(CZipArchive& zip, std::vector<std::string>& report) {
  TModel model;
  for (const TCoralLook& look : kLooks) {
    const std::string base = std::string("art/textures/terrain/types/") + look.texture;
    const std::string member = zip.Has(base + ".cached.dds") ? base + ".cached.dds" : base;
    std::string bytes, reason;
    if (!zip.Read(member, bytes)) throw std::runtime_error(zip.Error());
    TImage pixels;
    if (!DecodeTexture(bytes, pixels, reason)) {
      throw std::runtime_error(zip.Path() + ":" + member + ": does not decode as an image: " + reason);
    }
    pixels = ResizeImage(pixels, 256, 256);
    for (std::size_t k = 0; k < pixels.Pixels.size(); k += 4) {
      for (int c = 0; c < 3; ++c) {
        const float seen = pixels.Pixels[k + c] * (1 - kWaterTintShare) + 255.0f * kWaterTint[c] * kWaterTintShare;
        pixels.Pixels[k + c] = static_cast<uint8_t>(std::clamp(seen + 0.5f, 0.0f, 255.0f));
      }
    }
    const std::string dds = EncodeDds(pixels, TBlockFormat::BC1);
    const std::string name = std::string("Coral_") + CoralFormName(look.form);
    model.textures.push_back({name + ".dds", dds});
    TModelMaterial material;
    material.name = name;
    material.maps.push_back({pack::kMapDiffuse, name + ".dds"});
    model.materials.push_back(material);
  }
  int number = 0;
  for (const TReef& reef : Reefs()) {
    std::mt19937 random(SeedOf(reef.place));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int forms[4] = {0, 0, 0, 0};
    for (const TPlacement& p : ScatterAround(reef.latitude, reef.longitude, reef.radiusKm, reef.count, SeedOf(reef.place))) {
      const int f = static_cast<int>(unit(random) * 4) % 4;
      ++forms[f];
      const TCoralForm form = kLooks[f].form;
      const float height = 1.6f + 1.2f * unit(random);
      TModelNode node;
      node.name = std::string(kCoralPrefix) + CoralFormName(form) + "_" + std::to_string(++number);
      node.transform = GlobeTransform(p.latitude, p.longitude, pack::kEarthRadius - kSeaBedSink, p.heading);
      node.meshes.push_back(MakeCoralMesh(form, height, SeedOf(node.name), std::string("Coral_") + CoralFormName(form)));
      model.nodes.push_back(std::move(node));
    }
    std::ostringstream line;
    line << reef.place << ": " << reef.count << " corals (" << forms[0] << " branching, " << forms[1] << " table, "
         << forms[2] << " brain, " << forms[3] << " fan) at " << reef.latitude << ", " << reef.longitude;
    report.push_back(line.str());
  }
  ScenePack::Scene scene;
  AddModel(scene, model);
  return scene;
}

}  // namespace content
