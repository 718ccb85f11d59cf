#include "content/converters/vehicle_packs.h"

#include "content/converters/ac3d_model.h"
#include "content/converters/dds_writer.h"
#include "content/converters/model.h"
#include "services/math/pi.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace content {
namespace {

using math::kPi;

// AC3D files of FlightGear: x towards the tail, y up. The airplanes fly with the nose on +Z
// and up on +Y; the ships sail with the bow on +Y and up on +Z. Both are rotations.
constexpr TMatrix kAcToPlane{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
constexpr TMatrix kAcToShip{0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// The palette of plain colours takes no light map.
bool EndsWithColours(const std::string& name) {
  return name.size() >= 8 && name.compare(name.size() - 8, 8, "_colours") == 0;
}

TMatrix ScaleAndMove(float s, float dx, float dy, float dz) {
  return {s, 0, 0, dx, 0, s, 0, dy, 0, 0, s, dz, 0, 0, 0, 1};
}

TMatrix Translation(const std::array<float, 3>& p) { return ScaleAndMove(1, p[0], p[1], p[2]); }

// A square of half-size `h` in the local XZ plane facing -Y, as the light billboards turn
// their -Y towards the camera.
TModelMesh Billboard(const std::string& material, float h) {
  TModelMesh mesh;
  mesh.material = material;
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : corners) {
    TModelVertex v;
    v.position = {c[0] * h, 0, c[1] * h};
    v.normal = {0, -1, 0};
    v.uv = {(c[0] + 1) * 0.5f, (1 - c[1]) * 0.5f};
    mesh.vertices.push_back(v);
  }
  // Clockwise seen from -Y.
  mesh.indices = {0, 1, 2, 0, 2, 3};
  return mesh;
}

// A round light sprite of the colour (r, g, b) with a core whitened by `whiteness` (0 keeps
// the colour: a red beacon reads red, not white with a red rim).
TImage Glow(int size, uint8_t r, uint8_t g, uint8_t b, double whiteness) {
  TImage image = MakeImage(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double core = std::exp(-d * d * 18.0), halo = std::max(0.0, 1.0 - d) * 0.5;
      const double a = std::min(1.0, core + halo * halo);
      const double white = core * whiteness;
      uint8_t* p = image.At(x, y);
      p[0] = static_cast<uint8_t>(std::lround(255 * std::min(1.0, r / 255.0 + white)));
      p[1] = static_cast<uint8_t>(std::lround(255 * std::min(1.0, g / 255.0 + white)));
      p[2] = static_cast<uint8_t>(std::lround(255 * std::min(1.0, b / 255.0 + white)));
      p[3] = static_cast<uint8_t>(std::lround(255 * a));
    }
  }
  return image;
}

void AddMaterialTexture(TModel& model, const std::string& material, const std::string& type, const TImage& image,
                        TBlockFormat format, uint32_t addressModes = 0) {
  const std::string texture = material + ".dds";
  TModelMaterial m;
  m.name = material;
  m.twoSided = true;
  m.maps.push_back({type, texture, addressModes});
  model.materials.push_back(m);
  model.textures.push_back({texture, EncodeDds(image, format)});
}

// The vertex of the meshes farthest along `direction` among those passing `filter`.
template <class Filter>
std::array<float, 3> Extreme(const TModelNode& node, const std::array<float, 3>& direction, Filter filter) {
  std::array<float, 3> best{};
  double score = -1e30;
  for (const TModelMesh& mesh : node.meshes) {
    for (const TModelVertex& v : mesh.vertices) {
      if (!filter(v.position)) continue;
      const double s = v.position[0] * direction[0] + v.position[1] * direction[1] + v.position[2] * direction[2];
      if (s > score) {
        score = s;
        best = v.position;
      }
    }
  }
  return best;
}

std::array<double, 3> UnitOf(double lat, double lon) {
  const double a = lat * kPi / 180, o = lon * kPi / 180;
  return {std::cos(a) * std::sin(o), -std::cos(a) * std::cos(o), std::sin(a)};
}

bool WaterNear(const TImage& water, double lat, double lon) {
  const int x0 = static_cast<int>(std::floor((lon + 180.0) / 360.0 * water.Width));
  const int y0 = static_cast<int>(std::floor((90.0 - lat) / 180.0 * water.Height));
  // The mask comes from the day colour, which takes shallow and muddy coastal water for
  // land, and straits narrower than a pixel show as land: open water within a degree
  // will do. A route across a continent still fails.
  const int r = std::max(1, static_cast<int>(water.Width * 1.0 / 360.0));
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      const int y = std::clamp(y0 + dy, 0, water.Height - 1);
      const int x = ((x0 + dx) % water.Width + water.Width) % water.Width;
      if (water.At(x, y)[0] >= 128) return true;
    }
  }
  return false;
}

}  // namespace

std::string PlaneNodeName(const std::string& group, int n) {
  char name[64];
  std::snprintf(name, sizeof name, "Plane_%s_%02d", group.c_str(), n);
  return name;
}

std::vector<std::string> PlaneLightNames(const std::string& group, int n) {
  char base[64];
  std::snprintf(base, sizeof base, "bb2_%s%02d_", group.c_str(), n);
  const std::string b = base;
  // Every name holds "Light": all of them take the airplanes' self-lit light material and
  // fade in over the night side; "Red" and "White" flash besides.
  return {b + "PortLight", b + "StarboardLight", b + "WhiteStrobeLightPort", b + "WhiteStrobeLightStarboard",
          b + "WhiteStrobeLightTail", b + "RedBeaconLightTop", b + "RedBeaconLightBelly"};
}

TModel MakePlanesModel(const std::vector<TPlaneSource>& sources, std::map<std::string, TImage>* sourceImages) {
  TModel model;
  AddMaterialTexture(model, "Plane_light_red", pack::kMapDiffuseAlpha, Glow(64, 255, 40, 30, 0.3), TBlockFormat::BC3,
                     pack::AddressModes(pack::kAddressClamp, pack::kAddressClamp));
  AddMaterialTexture(model, "Plane_light_green", pack::kMapDiffuseAlpha, Glow(64, 40, 255, 80, 0.3), TBlockFormat::BC3,
                     pack::AddressModes(pack::kAddressClamp, pack::kAddressClamp));
  AddMaterialTexture(model, "Plane_light_white", pack::kMapDiffuseAlpha, Glow(64, 230, 235, 255, 0.8), TBlockFormat::BC3,
                     pack::AddressModes(pack::kAddressClamp, pack::kAddressClamp));
  std::map<std::string, int> counts;
  for (const TPlaneSource& source : sources) {
    const int n = ++counts[source.group];
    const std::string nodeName = PlaneNodeName(source.group, n);
    TAc3dOptions options;
    options.sourceImages = sourceImages;
    // The models of the traffic take their livery from beside them: the default one.
    const std::filesystem::path textures = std::filesystem::path(source.acPath).parent_path().parent_path() / "Textures";
    options.textureFolders = {(textures / "default").string(), (textures / "Default").string()};
    TModel plane = ReadAc3dModel(source.acPath, nodeName, options);
    TransformMeshes(plane, kAcToPlane);
    const TBounds b = MeshBounds(plane);
    const float length = b.max[2] - b.min[2];
    if (!(length > 0)) throw std::runtime_error(source.acPath + ": the model has no length");
    const float s = source.length / length;
    TransformMeshes(plane, ScaleAndMove(s, -s * (b.min[0] + b.max[0]) / 2, -s * (b.min[1] + b.max[1]) / 2,
                                        -s * (b.min[2] + b.max[2]) / 2));
    for (TModelMaterial& material : plane.materials) {
      if (!EndsWithColours(material.name)) material.maps.push_back({"Light", ""});
    }
    TModelNode& body = plane.nodes.front();
    const TBounds scaled = MeshBounds(plane);
    const float L = scaled.max[2] - scaled.min[2];
    const auto any = [](const std::array<float, 3>&) { return true; };
    // Port (left, +X with up +Y and the nose on +Z) and starboard wingtips, the tail cone,
    // the fuselage's top and belly near the middle.
    const std::array<float, 3> port = Extreme(body, {1, 0, 0}, any);
    const std::array<float, 3> starboard = Extreme(body, {-1, 0, 0}, any);
    const std::array<float, 3> tail = Extreme(body, {0, 0, -1}, any);
    const auto middle = [L](const std::array<float, 3>& p) { return std::fabs(p[0]) < 0.06f * L && std::fabs(p[2]) < 0.1f * L; };
    const std::array<float, 3> top = Extreme(body, {0, 1, 0}, middle);
    const std::array<float, 3> belly = Extreme(body, {0, -1, 0}, middle);
    const std::vector<std::string> names = PlaneLightNames(source.group, n);
    const float h = 0.05f * L;
    // The sprites stand a little clear of the skin, which would hide half of each; the
    // wingtip strobes sit just aft of the navigation lights, as on the airplanes themselves.
    const auto moved = [L](const std::array<float, 3>& p, float dx, float dy, float dz) {
      return std::array<float, 3>{p[0] + dx * L, p[1] + dy * L, p[2] + dz * L};
    };
    const std::array<float, 3> places[] = {moved(port, 0.02f, 0, 0),         moved(starboard, -0.02f, 0, 0),
                                           moved(port, 0.02f, 0, -0.04f),     moved(starboard, -0.02f, 0, -0.04f),
                                           moved(tail, 0, 0, -0.02f),         moved(top, 0, 0.01f, 0),
                                           moved(belly, 0, -0.01f, 0)};
    const char* materials[] = {"Plane_light_red", "Plane_light_green", "Plane_light_white", "Plane_light_white",
                               "Plane_light_white", "Plane_light_red", "Plane_light_red"};
    for (std::size_t k = 0; k < names.size(); ++k) {
      TModelNode light;
      light.name = names[k];
      light.parent = nodeName;
      light.transform = Translation(places[k]);
      light.meshes.push_back(Billboard(materials[k], k < 2 ? h : 0.8f * h));
      plane.nodes.push_back(std::move(light));
    }
    // The contrails' emitters: empty nodes "Dummy_..." behind the engines under the wings,
    // looking forward (the contrails trail behind along -Z).
    for (const float side : {1.0f, -1.0f}) {
      TModelNode emitter;
      emitter.name = "Dummy_" + nodeName.substr(6) + (side > 0 ? "_Port" : "_Starboard");
      emitter.parent = nodeName;
      emitter.transform = Translation({0.35f * port[0] * side, 0.5f * belly[1], -0.05f * L});
      plane.nodes.push_back(std::move(emitter));
    }
    model.nodes.insert(model.nodes.end(), plane.nodes.begin(), plane.nodes.end());
    model.materials.insert(model.materials.end(), plane.materials.begin(), plane.materials.end());
    model.textures.insert(model.textures.end(), plane.textures.begin(), plane.textures.end());
  }
  return model;
}

TImage MakeWakeImage() {
  TImage wake = MakeImage(64, 256);
  for (int y = 0; y < wake.Height; ++y) {
    for (int x = 0; x < wake.Width; ++x) {
      const double u = (x + 0.5) / wake.Width * 2 - 1, v = (y + 0.5) / wake.Height;
      // Streaks along the wake that wander a little, not bands across it: the texture
      // scrolls along v and bands would pulse.
      const double ripple = 0.8 + 0.2 * std::sin(u * 23 + std::sin(v * 2 * kPi * 2) * 1.5);
      const double side = std::exp(-u * u * 3) * (0.5 + 0.5 * std::pow(std::fabs(u), 0.5) * ripple);
      uint8_t* p = wake.At(x, y);
      p[0] = p[1] = p[2] = 245;
      p[3] = static_cast<uint8_t>(std::lround(255 * std::clamp(side, 0.0, 1.0)));
    }
  }
  return wake;
}

ScenePack::Scene MakeShipsPack(const std::vector<TShipSource>& sources, const std::vector<TShipRoute>& routes,
                               const TImage& water, float radius, double stepDegrees,
                               std::map<std::string, TImage>* sourceImages) {
  TModel model;
  AddMaterialTexture(model, "Ship_Waves", pack::kMapDiffuseAlpha, MakeWakeImage(), TBlockFormat::BC3,
                     pack::AddressModes(pack::kAddressClamp, pack::kAddressWrap));
  for (const TShipSource& source : sources) {
    TAc3dOptions options;
    options.dropObjects = source.dropObjects;
    options.sourceImages = sourceImages;
    TModel ship = ReadAc3dModel(source.acPath, source.node, options);
    TransformMeshes(ship, kAcToShip);
    // A model built lengthways along the other horizontal axis is turned a quarter round.
    const TBounds first = MeshBounds(ship);
    if (first.max[0] - first.min[0] > first.max[1] - first.min[1]) {
      TransformMeshes(ship, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }
    const TBounds b = MeshBounds(ship);
    const float length = b.max[1] - b.min[1];
    if (!(length > 0)) throw std::runtime_error(source.acPath + ": the model has no length");
    const float s = source.length / length;
    // Centred along and across; the waterline (z = 0 of the file) stays.
    TransformMeshes(ship, ScaleAndMove(s, -s * (b.min[0] + b.max[0]) / 2, -s * (b.min[1] + b.max[1]) / 2, 0));
    for (TModelMaterial& material : ship.materials) {
      if (!EndsWithColours(material.name)) material.maps.push_back({"Light", ""});
    }
    const TBounds scaled = MeshBounds(ship);
    const float beam = scaled.max[0] - scaled.min[0], L = scaled.max[1] - scaled.min[1];
    // The wake: from the bow's sides back to three lengths astern, widening, just above
    // the water; v runs along it, u across.
    TModelNode wake;
    std::string number = source.node.substr(source.node.find_first_of("0123456789"));
    wake.name = "ShipWaves" + number;
    wake.parent = source.node;
    TModelMesh mesh;
    mesh.material = "Ship_Waves";
    const int rows = 8;
    for (int i = 0; i <= rows; ++i) {
      const float t = static_cast<float>(i) / rows;
      const float y = scaled.max[1] * 0.8f - t * (L * 0.8f + 3.0f * L);
      const float half = beam * (0.6f + 2.5f * t);
      for (int side = -1; side <= 1; side += 2) {
        TModelVertex v;
        v.position = {side * half, y, 0.01f * L};
        v.normal = {0, 0, 1};
        v.uv = {side < 0 ? 0.0f : 1.0f, t * 3.0f};
        mesh.vertices.push_back(v);
      }
      if (i < rows) {
        const uint32_t a = 2 * i;
        // Clockwise seen from above (+Z).
        mesh.indices.insert(mesh.indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
      }
    }
    wake.meshes.push_back(mesh);
    ship.nodes.push_back(wake);
    model.nodes.insert(model.nodes.end(), ship.nodes.begin(), ship.nodes.end());
    model.materials.insert(model.materials.end(), ship.materials.begin(), ship.materials.end());
    model.textures.insert(model.textures.end(), ship.textures.begin(), ship.textures.end());
  }
  ScenePack::Scene scene;
  AddModel(scene, model);
  for (const TShipRoute& route : routes) {
    if (route.points.size() < 3) throw std::runtime_error(route.name + ": a loop needs three points");
    ScenePack::Spline* spline = scene.add_spline();
    spline->mutable_object()->set_name(route.name);
    ScenePack::MatrixFrame* frame = spline->mutable_object()->add_matrixframe();
    frame->set_time(0);
    for (float v : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f}) {
      frame->mutable_matrix()->add_values(v);
    }
    for (std::size_t k = 0; k < route.points.size(); ++k) {
      const auto [lat0, lon0] = route.points[k];
      const auto [lat1, lon1] = route.points[(k + 1) % route.points.size()];
      const std::array<double, 3> a = UnitOf(lat0, lon0), b = UnitOf(lat1, lon1);
      const double angle = std::acos(std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0));
      const int steps = std::max(1, static_cast<int>(std::ceil(angle * 180 / kPi / stepDegrees)));
      for (int i = 0; i < steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        // Along the great circle (spherical interpolation).
        const double sa = std::sin(angle);
        const double wa = sa > 1e-9 ? std::sin((1 - t) * angle) / sa : 1 - t, wb = sa > 1e-9 ? std::sin(t * angle) / sa : t;
        std::array<double, 3> p{wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2]};
        const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (double& c : p) c /= n;
        const double lat = std::asin(p[2]) * 180 / kPi, lon = std::atan2(p[0], -p[1]) * 180 / kPi;
        if (!WaterNear(water, lat, lon)) {
          char where[96];
          std::snprintf(where, sizeof where, "%.2f, %.2f (between points %zu and %zu)", lat, lon, k + 1,
                        (k + 1) % route.points.size() + 1);
          throw std::runtime_error(route.name + ": passes over land at " + where);
        }
        ScenePack::Vector* point = spline->add_points();
        point->set_x(static_cast<float>(p[0] * radius));
        point->set_y(static_cast<float>(p[1] * radius));
        point->set_z(static_cast<float>(p[2] * radius));
      }
    }
  }
  return scene;
}

std::vector<TShipRoute> DefaultShipRoutes() {
  return {
      // Rotterdam, the English Channel and New York; back on a more northerly track.
      {"Ship_Route_01",
       {{52.0, 3.6}, {51.3, 2.0}, {50.2, -1.0}, {49.6, -5.0}, {48.5, -10.0}, {45.5, -25.0}, {42.0, -48.0},
        {40.3, -70.0}, {40.3, -73.2}, {41.0, -68.0}, {44.0, -48.0}, {48.0, -25.0}, {49.8, -8.0}, {50.4, -2.0},
        {51.1, 1.7}, {51.8, 3.0}}},
      // The Red Sea, the Indian Ocean, round Sumatra through the Sunda Strait to Singapore,
      // and up the South China Sea to Shanghai.
      {"Ship_Route_02",
       {{27.0, 34.5}, {20.0, 38.8}, {15.0, 41.8}, {12.6, 43.35}, {12.2, 45.5}, {12.5, 53.0}, {8.0, 66.0},
        {5.6, 80.5}, {3.0, 92.0}, {-2.0, 97.5}, {-6.8, 104.0}, {-6.0, 105.8}, {-5.0, 107.5}, {-2.5, 109.0},
        {1.6, 104.8}, {6.0, 107.5}, {12.0, 110.5}, {20.0, 115.5}, {25.0, 122.5}, {30.5, 123.0}, {24.0, 121.8},
        {16.0, 114.0}, {7.0, 108.5}, {2.0, 105.5}, {-2.2, 109.3}, {-5.3, 107.0}, {-6.2, 105.6}, {-7.2, 104.0},
        {-2.5, 96.5}, {2.5, 91.0}, {5.0, 86.0}, {8.0, 70.0}, {12.8, 56.0}, {12.0, 45.0}, {12.5, 43.45},
        {14.5, 42.0}, {22.0, 37.7}}},
      // The Pacific side of Panama up the coast to Los Angeles.
      {"Ship_Route_03",
       {{7.8, -79.4}, {6.5, -82.0}, {12.0, -91.0}, {15.5, -98.0}, {20.0, -106.5}, {24.0, -112.5}, {30.0, -117.0},
        {33.4, -118.6}, {31.0, -121.0}, {22.0, -113.0}, {16.0, -104.0}, {10.0, -90.0}, {6.0, -80.5}}},
      // Round the Cape of Good Hope: Cape Town to Durban and back well offshore.
      {"Ship_Route_04",
       {{-33.8, 18.2}, {-35.0, 19.0}, {-35.2, 22.0}, {-34.5, 26.5}, {-33.0, 29.5}, {-30.0, 31.5}, {-31.0, 33.0},
        {-35.0, 29.0}, {-37.0, 24.0}, {-36.5, 18.0}}},
      // Through the Strait of Gibraltar and across the Mediterranean to Port Said.
      {"Ship_Route_05",
       {{36.2, -9.0}, {35.95, -5.8}, {36.0, -4.5}, {36.8, 0.0}, {37.6, 6.0}, {37.4, 11.3}, {35.5, 16.0},
        {33.5, 25.0}, {31.6, 32.3}, {33.0, 28.5}, {34.5, 20.0}, {36.9, 12.0}, {37.8, 8.0}, {36.3, -1.0},
        {35.9, -5.2}, {36.0, -7.0}}},
      // A Caribbean cruise from Miami.
      {"Ship_Route_06",
       {{25.6, -79.9}, {25.9, -78.5}, {24.5, -76.5}, {21.6, -73.0}, {19.5, -69.0}, {18.7, -66.1}, {17.0, -63.5},
        {14.0, -61.5}, {12.6, -66.0}, {12.7, -70.3}, {15.0, -75.0}, {17.5, -78.5}, {19.1, -81.6}, {21.5, -85.7},
        {23.8, -84.0}, {24.3, -81.5}}},
  };
}

TImage MakeWindowLightMap(const TImage& diffuse) {
  const int w = diffuse.Width, h = diffuse.Height;
  TImage out = MakeImage(w, h);
  if (w == 0 || h == 0) return out;
  // Dark pixels and, by a summed-area table, the share of dark pixels around each.
  std::vector<uint8_t> dark(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = diffuse.At(x, y);
      const int luminance = (p[0] * 3 + p[1] * 6 + p[2]) / 10;
      dark[static_cast<std::size_t>(y) * w + x] = luminance < 90 && p[3] > 128;
    }
  }
  std::vector<int> sum(static_cast<std::size_t>(w + 1) * (h + 1), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      sum[(y + 1) * (w + 1) + x + 1] =
          dark[static_cast<std::size_t>(y) * w + x] + sum[y * (w + 1) + x + 1] + sum[(y + 1) * (w + 1) + x] - sum[y * (w + 1) + x];
    }
  }
  const auto box = [&](int x0, int y0, int x1, int y1) {
    x0 = std::clamp(x0, 0, w), x1 = std::clamp(x1, 0, w), y0 = std::clamp(y0, 0, h), y1 = std::clamp(y1, 0, h);
    return sum[y1 * (w + 1) + x1] - sum[y0 * (w + 1) + x1] - sum[y1 * (w + 1) + x0] + sum[y0 * (w + 1) + x0];
  };
  // A window: dark, in a small dark patch (not a tyre or an engine), with more dark marks
  // beside it along the row than above and below it (a row of windows, not a line).
  const int r = std::max(2, w / 256), wide = std::max(8, w / 32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* o = out.At(x, y);
      o[3] = 255;
      if (!dark[static_cast<std::size_t>(y) * w + x]) continue;
      const int near = box(x - r, y - r, x + r + 1, y + r + 1);
      const int area = (2 * r + 1) * (2 * r + 1);
      if (near * 2 > area) continue;
      const int row = box(x - wide, y - r, x + wide + 1, y + r + 1);
      const int column = box(x - r, y - wide, x + r + 1, y + wide + 1);
      if (row < 3 * column / 2 || row > (2 * wide + 1) * (2 * r + 1) / 2) continue;
      o[0] = 255;
      o[1] = 214;
      o[2] = 140;
    }
  }
  return out;
}

TImage MakeContrailImage(int width, int height) {
  TImage image = MakeImage(width, height);
  for (int y = 0; y < height; ++y) {
    const double v = (y + 0.5) / height * 2 - 1;
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width * 2 * kPi;
      // Puffs along the trail that repeat across the width of the image.
      const double puffs = 0.85 + 0.1 * std::sin(3 * u + 1.3 * std::sin(2 * u)) + 0.05 * std::sin(11 * u);
      const double profile = std::exp(-v * v * 4.0) * std::clamp((1 - std::fabs(v)) * 6, 0.0, 1.0);
      uint8_t* p = image.At(x, y);
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<uint8_t>(std::lround(255 * std::clamp(profile * puffs, 0.0, 1.0)));
    }
  }
  return image;
}

std::vector<std::pair<std::string, std::string>> LightMapNames(const TModel& model) {
  std::vector<std::pair<std::string, std::string>> names;
  for (const TModelMaterial& material : model.materials) {
    const auto diffuse = std::find_if(material.maps.begin(), material.maps.end(),
                                      [](const TModelMap& m) { return m.type == "Diffuse" && !m.texture.empty(); });
    const bool light = std::any_of(material.maps.begin(), material.maps.end(),
                                   [](const TModelMap& m) { return m.type == "Light" && m.texture.empty(); });
    if (diffuse == material.maps.end() || !light) continue;
    const std::string& texture = diffuse->texture;
    const std::size_t dot = texture.rfind('.');
    const std::string name = (dot == std::string::npos ? texture : texture.substr(0, dot)) + "_Light.dds";
    if (std::none_of(names.begin(), names.end(), [&](const auto& n) { return n.first == texture; })) {
      names.emplace_back(texture, name);
    }
  }
  return names;
}

}  // namespace content
