#include "content/converters/landmarks.h"

#include "content/converters/dds_writer.h"
#include "content/converters/pmd_reader.h"
#include "services/math/pi.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <Magick++.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace content {
namespace {

using math::kPi;
constexpr double kDegree = kPi / 180.0;
// The landmarks' feet sink this far below the land, so that none floats over a slope of
// the coarse globe.
constexpr float kSink = 1.0f;
// The largest side of a landmark's texture.
constexpr int kTextureSize = 512;
// 0 A.D.'s models: metres, roughly; a wonder some 25 high becomes some 60 units.
constexpr float kZeroAdScale = 2.4f;

// Giza's pyramids lie a few hundred metres apart: as enlarged as the pyramids themselves,
// so that they stand side by side instead of inside each other.
constexpr double kGizaLatitude = 29.9792, kGizaLongitude = 31.1342;
constexpr double kGizaSpread = 45.0;

TLandmark Actor(const char* name, double latitude, double longitude, const char* actor, double heading = 0) {
  return TLandmark{name, latitude, longitude, TLandmarkSource::ZeroAdActor, actor, kZeroAdScale, heading, {}, {}, {}, {1, 0, 0}, 0};
}

TLandmark Giza(const char* name, double latitude, double longitude, float base) {
  return TLandmark{name,
                   kGizaLatitude + (latitude - kGizaLatitude) * kGizaSpread,
                   kGizaLongitude + (longitude - kGizaLongitude) * kGizaSpread,
                   TLandmarkSource::Pyramid,
                   "",
                   base,
                   0,
                   {},
                   {},
                   {},
                   {1, 0, 0},
                   0};
}

// Shapes are built in scene units; `scale` holds their base side.
std::vector<TLandmark> MakeTable() {
  std::vector<TLandmark> table = {
      Actor("Pharos_of_Alexandria", 31.2139, 29.8856, "art/actors/structures/ptolemies/lighthouse.xml"),
      Actor("Temple_of_Horus_Edfu", 24.9778, 32.8733, "art/actors/structures/ptolemies/wonder.xml"),
      Actor("Pyramids_of_Meroe", 16.9383, 33.7489, "art/actors/structures/kushites/pyramid_large.xml"),
      Actor("Temple_of_Amun_Jebel_Barkal", 18.5350, 31.8281, "art/actors/structures/kushites/temple_amun.xml"),
      Actor("Parthenon", 37.9715, 23.7267, "art/actors/structures/hellenes/temple_epic.xml"),
      Actor("Navan_Fort", 54.3478, -6.6975, "art/actors/structures/britons/wonder.xml"),
      Actor("Temple_of_Baal_Hammon_Carthage", 36.8529, 10.3233, "art/actors/structures/carthaginians/wonder.xml"),
      Actor("Mingtang_of_Changan", 34.2750, 108.8800, "art/actors/structures/han/wonder.xml"),
      Actor("Cancho_Roano", 38.7150, -5.6325, "art/actors/structures/iberians/wonder.xml"),
      Actor("Palace_of_Aigai", 40.4797, 22.3186, "art/actors/structures/macedonians/wonder.xml"),
      Actor("Great_Stupa_Sanchi", 23.4794, 77.7398, "art/actors/structures/mauryas/big_stupa.xml"),
      Actor("Hanging_Gardens_Babylon", 32.5364, 44.4208, "art/actors/structures/persians/gardens_struct.xml"),
      Actor("Temple_of_Jupiter_Capitoline", 41.8928, 12.4823, "art/actors/structures/romans/capitoline.xml"),
      Actor("Sanctuary_of_Artemis_Orthia", 37.0747, 22.4339, "art/actors/structures/spartans/wonder.xml"),
      Actor("Mausoleum_at_Halicarnassus", 37.0379, 27.4241, "art/actors/structures/global/mausoleum.xml"),
      Giza("Pyramid_of_Khufu", 29.9792, 31.1342, 40.0f),
      Giza("Pyramid_of_Khafre", 29.9761, 31.1308, 37.0f),
      Giza("Pyramid_of_Menkaure", 29.9725, 31.1283, 18.0f),
      TLandmark{"Washington_Monument", 38.8895, -77.0353, TLandmarkSource::Obelisk, "", 6.0f, 0, {}, {}, {}, {1, 0, 0}, 0},
  };
  return table;
}

// ---- shapes --------------------------------------------------------------------------

using TVec = std::array<float, 3>;

TVec Sub(const TVec& a, const TVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
TVec Cross(const TVec& a, const TVec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Dot(const TVec& a, const TVec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
TVec Normalised(const TVec& v) {
  const float l = std::sqrt(Dot(v, v));
  return l > 0 ? TVec{v[0] / l, v[1] / l, v[2] / l} : TVec{0, 0, 1};
}

// A flat polygon (a fan from its first corner) facing away from `inside`: wound clockwise
// seen from outside, with the polygon's own normal.
void AddFace(TModelMesh& mesh, std::vector<TVec> corners, std::vector<std::array<float, 2>> uvs, const TVec& inside) {
  TVec normal = Normalised(Cross(Sub(corners[1], corners[0]), Sub(corners[2], corners[0])));
  if (Dot(normal, Sub(corners[0], inside)) < 0) {
    std::reverse(corners.begin(), corners.end());
    std::reverse(uvs.begin(), uvs.end());
    normal = {-normal[0], -normal[1], -normal[2]};
  }
  const auto first = static_cast<uint32_t>(mesh.vertices.size());
  for (std::size_t k = 0; k < corners.size(); ++k) {
    TModelVertex v;
    v.position = corners[k];
    v.normal = normal;
    v.uv = uvs[k];
    mesh.vertices.push_back(v);
  }
  // The normal follows (b - a) x (c - a) anticlockwise; clockwise is the other order.
  for (uint32_t k = 1; k + 1 < corners.size(); ++k) mesh.indices.insert(mesh.indices.end(), {first, first + k + 1, first + k});
}

// The four sides of a frustum (or pyramid when `top` is 0) from z0 to z1.
void AddSides(TModelMesh& mesh, float bottom, float top, float z0, float z1, float v0, float v1) {
  const float b = bottom / 2, t = top / 2;
  const TVec inside{0, 0, (z0 + z1) / 2};
  const float signs[5][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  for (int k = 0; k < 4; ++k) {
    const TVec a{signs[k][0] * b, signs[k][1] * b, z0}, c{signs[k + 1][0] * b, signs[k + 1][1] * b, z0};
    if (top <= 0) {
      AddFace(mesh, {a, c, {0, 0, z1}}, {{0, v0}, {1, v0}, {0.5f, v1}}, inside);
    } else {
      const TVec d{signs[k + 1][0] * t, signs[k + 1][1] * t, z1}, e{signs[k][0] * t, signs[k][1] * t, z1};
      AddFace(mesh, {a, c, d, e}, {{0, v0}, {1, v0}, {1, v1}, {0, v1}}, inside);
    }
  }
}

// ---- images --------------------------------------------------------------------------

void InitialiseMagick() {
  static std::once_flag once;
  std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

int PowerOfTwoBelow(int value, int limit) {
  int p = 4;
  while (p * 2 <= value && p * 2 <= limit) p *= 2;
  return p;
}

// A stone texture made here for the shapes: sand-coloured blocks in courses.
TImage StoneImage(int size, const std::array<int, 3>& colour) {
  TImage image = MakeImage(size, size);
  uint32_t seed = 12345;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>((seed >> 24) % 24) - 12;
      const int course = size / 16;
      const bool joint = y % course == 0 || (x + (y / course % 2) * course) % (2 * course) == 0;
      uint8_t* p = image.At(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(colour[c] + noise - (joint ? 40 : 0), 0, 255));
      p[3] = 255;
    }
  }
  return image;
}

// ---- 0 A.D. actors -------------------------------------------------------------------

struct TActorPart {
  std::string mesh;     // art/meshes/...
  std::string texture;  // art/textures/skins/...
};

std::string ZeroAdMeshPath(CZipArchive& zip, const std::string& mesh) {
  const std::string base = "art/meshes/" + mesh;
  if (zip.Has(base + ".cached.pmd")) return base + ".cached.pmd";
  return base;
}

std::string ZeroAdTexturePath(CZipArchive& zip, const std::string& file) {
  const std::string base = "art/textures/skins/" + file;
  if (zip.Has(base)) return base;
  return base + ".cached.dds";
}

// The mesh and base texture of an actor's first variant that names a mesh, and (one level
// down) those of its props that are parts of the building.
void ReadActor(CZipArchive& zip, const std::string& actor, std::vector<TActorPart>& parts, int depth) {
  const std::string bytes = ReadMember(zip, actor);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
  if (!parsed) throw std::runtime_error(zip.Path() + ":" + actor + ": does not parse as XML: " + parsed.description());
  for (pugi::xml_node group : document.child("actor").children("group")) {
    for (pugi::xml_node variant : group.children("variant")) {
      const std::string mesh = variant.child_value("mesh");
      if (mesh.empty()) continue;
      std::string texture;
      for (pugi::xml_node t : variant.child("textures").children("texture")) {
        if (std::string(t.attribute("name").value()) == "baseTex") texture = t.attribute("file").value();
      }
      // Some actors give the textures in a group of their own.
      if (texture.empty()) {
        const pugi::xpath_node base = document.select_node("//texture[@name='baseTex']");
        if (base) texture = base.node().attribute("file").value();
      }
      if (texture.empty()) throw std::runtime_error(zip.Path() + ":" + actor + ": its mesh has no base texture");
      parts.push_back({ZeroAdMeshPath(zip, mesh), ZeroAdTexturePath(zip, texture)});
      if (depth > 0) return;
      for (pugi::xml_node prop : variant.child("props").children("prop")) {
        const std::string child = prop.attribute("actor").value();
        if (std::string(prop.attribute("attachpoint").value()) != "root") continue;
        if (child.rfind("props/structures/", 0) != 0 || child.find("decal") != std::string::npos ||
            child.find("dirt") != std::string::npos) {
          continue;
        }
        ReadActor(zip, "art/actors/" + child, parts, depth + 1);
      }
      return;
    }
  }
  throw std::runtime_error(zip.Path() + ":" + actor + ": names no mesh");
}

// The pack's name of a texture or its material: "Build_" and the file's name up to its first dot.
std::string BuildName(const std::string& path) {
  std::string file = path.substr(path.find_last_of('/') + 1);
  file = file.substr(0, file.find('.'));
  for (char& c : file) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  }
  return "Build_" + file;
}

class CPackBuilder {
 public:
  explicit CPackBuilder(ScenePack::Scene& scene) : m_Scene(scene) {}

  // A material of one diffuse texture (made once per name).
  std::string Material(const std::string& name, const std::function<std::string()>& dds) {
    if (m_Materials.insert(name).second) {
      TModel model;
      model.textures.push_back({name + ".dds", dds()});
      TModelMaterial material;
      material.name = name;
      material.maps.push_back({pack::kMapDiffuse, name + ".dds"});
      model.materials.push_back(material);
      AddModel(m_Scene, model);
    }
    return name;
  }

  void Add(const TModel& model) {
    for (const TModelMaterial& m : model.materials) m_Materials.insert(m.name);
    AddModel(m_Scene, model);
  }

 private:
  ScenePack::Scene& m_Scene;
  std::set<std::string> m_Materials;
};

uint64_t TriangleCount(const TModelNode& node) {
  uint64_t count = 0;
  for (const TModelMesh& mesh : node.meshes) count += mesh.indices.size() / 3;
  return count;
}

TModelNode PlacedNode(const TLandmark& landmark, const std::string& prefix) {
  TModelNode node;
  node.name = prefix + landmark.name;
  node.transform = GlobeTransform(landmark.latitude, landmark.longitude, pack::kEarthRadius - kSink, landmark.heading);
  return node;
}

std::string Report(const TModelNode& node, const TLandmark& landmark) {
  std::ostringstream line;
  line << node.name << ": " << TriangleCount(node) << " triangles at " << landmark.latitude << ", "
       << landmark.longitude;
  for (const TModelMesh& mesh : node.meshes) line << " [" << mesh.material << "]";
  return line.str();
}

// ---- FlightGear models ---------------------------------------------------------------

TMatrix Multiply(const TMatrix& a, const TMatrix& b) {
  TMatrix m{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + c];
      m[4 * r + c] = sum;
    }
  }
  return m;
}

TVec TransformPoint(const TMatrix& m, const TVec& p) {
  return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
          m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
}

TVec TransformNormal(const TMatrix& m, const TVec& n) {
  return Normalised({m[0] * n[0] + m[1] * n[1] + m[2] * n[2], m[4] * n[0] + m[5] * n[1] + m[6] * n[2],
                     m[8] * n[0] + m[9] * n[1] + m[10] * n[2]});
}

// A rotation of `degrees` about the unit `axis` through `hub`.
TMatrix TurnAbout(const TVec& hub, const TVec& axis, double degrees) {
  const TVec u = Normalised(axis);
  const double a = degrees * kDegree, c = std::cos(a), s = std::sin(a), t = 1 - c;
  const float x = u[0], y = u[1], z = u[2];
  TMatrix m = {static_cast<float>(t * x * x + c),     static_cast<float>(t * x * y - s * z), static_cast<float>(t * x * z + s * y), 0,
               static_cast<float>(t * x * y + s * z), static_cast<float>(t * y * y + c),     static_cast<float>(t * y * z - s * x), 0,
               static_cast<float>(t * x * z - s * y), static_cast<float>(t * y * z + s * x), static_cast<float>(t * z * z + c),     0,
               0, 0, 0, 1};
  const TVec turned = TransformPoint(m, hub);
  m[3] = hub[0] - turned[0];
  m[7] = hub[1] - turned[1];
  m[11] = hub[2] - turned[2];
  return m;
}

// Every mesh of the model in the model's own frame (its nodes' transforms applied),
// turned from the file's +Y up to +Z up and scaled.
std::vector<TModelMesh> FlattenModel(const TModel& model, float scale) {
  // (x, y, z) with +Y up becomes (x, -z, y): FlightGear's frame.
  const TMatrix upright{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  std::map<std::string, const TModelNode*> byName;
  for (const TModelNode& node : model.nodes) byName[node.name] = &node;
  std::vector<TModelMesh> meshes;
  for (const TModelNode& node : model.nodes) {
    TMatrix full = node.transform;
    std::set<std::string> seen{node.name};
    for (const TModelNode* at = &node;;) {
      const auto parent = byName.find(at->parent);
      if (at->parent.empty() || parent == byName.end() || !seen.insert(at->parent).second) break;
      at = parent->second;
      full = Multiply(at->transform, full);
    }
    full = Multiply(upright, full);
    for (TModelMesh mesh : node.meshes) {
      for (TModelVertex& v : mesh.vertices) {
        const TVec p = TransformPoint(full, v.position);
        v.position = {p[0] * scale, p[1] * scale, p[2] * scale};
        v.normal = TransformNormal(full, v.normal);
      }
      mesh.rigidBone.clear();
      meshes.push_back(std::move(mesh));
    }
  }
  return meshes;
}

void AddFlightGearLandmark(const TLandmark& landmark, const TLandmarkSources& sources, CPackBuilder& builder,
                           std::vector<std::string>& report) {
  const std::string path = sources.flightGearRoot + "/" + landmark.model;
  const std::string prefix = "Build_" + landmark.name + "_";
  // The parts that stand still and those that turn are read apart, each leaving the
  // other out.
  const TModel source = sources.readAc3d(path, prefix, landmark.turningParts);
  std::vector<TModelMesh> still = FlattenModel(source, landmark.scale), turning;
  TModel turningSource;
  if (!landmark.turningParts.empty()) {
    turningSource = sources.readAc3d(path, prefix, landmark.stillParts);
    turning = FlattenModel(turningSource, landmark.scale);
    if (turning.empty()) throw std::runtime_error(path + ": holds none of the turning parts of " + landmark.name);
  }
  TModel model;
  model.materials = source.materials;
  model.textures = source.textures;
  model.materials.insert(model.materials.end(), turningSource.materials.begin(), turningSource.materials.end());
  model.textures.insert(model.textures.end(), turningSource.textures.begin(), turningSource.textures.end());
  if (!still.empty()) {
    TModelNode node = PlacedNode(landmark, kStillLandmarkPrefix);
    if (!turning.empty()) node.name += "_base";
    node.meshes = std::move(still);
    report.push_back(Report(node, landmark));
    model.nodes.push_back(std::move(node));
  }
  if (!turning.empty()) {
    TModelNode node = PlacedNode(landmark, kTurningLandmarkPrefix);
    const std::string bone = landmark.name + "_axle";
    for (TModelMesh& mesh : turning) mesh.rigidBone = bone;
    node.meshes = std::move(turning);
    report.push_back(Report(node, landmark) + ", one turn in " + std::to_string(landmark.turnSeconds) + " s");
    TModelNode axle;
    axle.name = bone;
    axle.parent = node.name;
    const TVec hub{landmark.hub[0] * landmark.scale, landmark.hub[1] * landmark.scale, landmark.hub[2] * landmark.scale};
    constexpr int kSteps = 8;
    for (int k = 0; k <= kSteps; ++k) {
      const int32_t time = static_cast<int32_t>(std::lround(landmark.turnSeconds * 1000.0 * k / kSteps));
      axle.keys.push_back({time, TurnAbout(hub, landmark.axis, 360.0 * k / kSteps)});
    }
    axle.transform = axle.keys.front().transform;
    model.nodes.push_back(std::move(node));
    model.nodes.push_back(std::move(axle));
  }
  builder.Add(model);
}

}  // namespace

std::array<double, 3> GlobePoint(double latitude, double longitude, double radius) {
  const double lat = latitude * kDegree, lon = longitude * kDegree;
  return {radius * std::cos(lat) * std::sin(lon), -radius * std::cos(lat) * std::cos(lon), radius * std::sin(lat)};
}

TMatrix GlobeTransform(double latitude, double longitude, double radius, double heading) {
  const double lat = latitude * kDegree, lon = longitude * kDegree, h = heading * kDegree;
  const std::array<double, 3> up{std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat)};
  const std::array<double, 3> east{std::cos(lon), std::sin(lon), 0.0};
  const std::array<double, 3> north{-std::sin(lat) * std::sin(lon), std::sin(lat) * std::cos(lon), std::cos(lat)};
  std::array<double, 3> x, y;
  for (int i = 0; i < 3; ++i) {
    x[i] = east[i] * std::cos(h) - north[i] * std::sin(h);
    y[i] = north[i] * std::cos(h) + east[i] * std::sin(h);
  }
  TMatrix m = kIdentity;
  for (int r = 0; r < 3; ++r) {
    m[4 * r + 0] = static_cast<float>(x[r]);
    m[4 * r + 1] = static_cast<float>(y[r]);
    m[4 * r + 2] = static_cast<float>(up[r]);
    m[4 * r + 3] = static_cast<float>(radius * up[r]);
  }
  return m;
}

TModelMesh MakePyramidMesh(float base, float height, const std::string& material) {
  TModelMesh mesh;
  mesh.material = material;
  AddSides(mesh, base, 0, 0, height, 0, 1);
  return mesh;
}

TModelMesh MakeObeliskMesh(float base, float height, const std::string& material) {
  TModelMesh mesh;
  mesh.material = material;
  const float shaft = height * 0.9f, top = base * 0.65f;
  AddSides(mesh, base, top, 0, shaft, 0, 0.9f);
  AddSides(mesh, top, 0, shaft, height, 0.9f, 1);
  return mesh;
}

const std::vector<TLandmark>& Landmarks() {
  static const std::vector<TLandmark> table = [] {
    std::vector<TLandmark> landmarks = MakeTable();
    // FlightGear's scenery models (metres, AC3D); the turning parts, hubs and axes of
    // their animation files.
    landmarks.push_back({"Daikanransha", 35.6262, 139.7797, TLandmarkSource::FlightGear,
                         "Models/Misc/Daikanransha_Wheel.ac", 0.5f, 0, {"Wheel", "Car"}, {"blah"}, {0, 0, 56},
                         {0, 1, 0}, 48.0f});
    landmarks.push_back({"Kinderdijk_Windmill", 51.8838, 4.6392, TLandmarkSource::FlightGear,
                         "Models/Misc/Molen_Grondzeiler.ac", 2.0f, 0, {"Roeden", "Wieken", "As", "Stormborden"},
                         {"Kap", "Kruiwiel", "Overig", "Romp", "Staart"}, {0, -4.2f, 14.6f}, {0, -1.28f, 0.2257f}, 12.0f});
    landmarks.push_back({"Altamont_Wind_Turbine", 37.7356, -121.6528, TLandmarkSource::FlightGear,
                         "Models/Power/windturbine.ac", 0.5f, 0, {"Shaft", "Hub", "Blade"}, {"Tower", "Generator"},
                         {0, 0, 81}, {0, 1, 0}, 6.0f});
    return landmarks;
  }();
  return table;
}

bool DecodeTexture(const std::string& bytes, TImage& pixels, std::string& reason) {
  InitialiseMagick();
  try {
    Magick::Blob blob(bytes.data(), bytes.size());
    Magick::Image image;
    image.read(blob);
    const int width = static_cast<int>(image.columns()), height = static_cast<int>(image.rows());
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
      reason = "an image of " + std::to_string(width) + " x " + std::to_string(height);
      return false;
    }
    pixels = MakeImage(width, height);
    image.write(0, 0, width, height, "RGBA", Magick::CharPixel, pixels.Pixels.data());
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
    return false;
  }
}

bool ConvertTexture(const std::string& bytes, int maxSize, bool keepAlpha, std::string& dds, std::string& reason) {
  TImage pixels;
  if (!DecodeTexture(bytes, pixels, reason)) return false;
  pixels = ResizeImage(pixels, PowerOfTwoBelow(pixels.Width, maxSize), PowerOfTwoBelow(pixels.Height, maxSize));
  dds = EncodeDds(pixels, keepAlpha ? TBlockFormat::BC3 : TBlockFormat::BC1);
  return true;
}

ScenePack::Scene MakeLandmarksPack(const TLandmarkSources& sources, std::vector<std::string>& report) {
  ScenePack::Scene scene;
  CPackBuilder builder(scene);
  for (const TLandmark& landmark : sources.only.empty() ? Landmarks() : sources.only) {
    switch (landmark.source) {
      case TLandmarkSource::ZeroAdActor: {
        if (sources.zeroAd == nullptr) throw std::runtime_error("the 0 A.D. art is missing");
        CZipArchive& zip = *sources.zeroAd;
        std::vector<TActorPart> parts;
        ReadActor(zip, landmark.model, parts, 0);
        TModelNode node = PlacedNode(landmark, kStillLandmarkPrefix);
        for (const TActorPart& part : parts) {
          const std::string material = builder.Material(BuildName(part.texture), [&] {
            std::string dds, reason;
            if (!ConvertTexture(ReadMember(zip, part.texture), kTextureSize, false, dds, reason)) {
              throw std::runtime_error(zip.Path() + ":" + part.texture + ": does not decode as an image: " + reason);
            }
            return dds;
          });
          TPmdMesh mesh;
          std::string error;
          if (!ReadPmd(ReadMember(zip, part.mesh), zip.Path() + ":" + part.mesh, mesh, error)) {
            throw std::runtime_error(error);
          }
          if (mesh.faces.empty()) continue;
          node.meshes.push_back(PmdToModelMesh(mesh, material, landmark.scale, 0));
        }
        report.push_back(Report(node, landmark));
        TModel model;
        model.nodes.push_back(std::move(node));
        builder.Add(model);
        break;
      }
      case TLandmarkSource::Pyramid:
      case TLandmarkSource::Obelisk: {
        const bool pyramid = landmark.source == TLandmarkSource::Pyramid;
        const std::string material = builder.Material(pyramid ? "Build_Limestone" : "Build_Marble", [pyramid] {
          return EncodeDds(StoneImage(256, pyramid ? std::array<int, 3>{214, 190, 140} : std::array<int, 3>{232, 228, 218}),
                           TBlockFormat::BC1);
        });
        TModelNode node = PlacedNode(landmark, kStillLandmarkPrefix);
        // Khufu's faces rise at 51.8 degrees; the obelisk is ten bases high.
        node.meshes.push_back(pyramid ? MakePyramidMesh(landmark.scale, landmark.scale * 0.636f, material)
                                      : MakeObeliskMesh(landmark.scale, landmark.scale * 10.0f, material));
        report.push_back(Report(node, landmark));
        TModel model;
        model.nodes.push_back(std::move(node));
        builder.Add(model);
        break;
      }
      case TLandmarkSource::FlightGear:
        if (!sources.readAc3d) {
          report.push_back(landmark.name + ": left out (no reader of FlightGear's models)");
          break;
        }
        AddFlightGearLandmark(landmark, sources, builder, report);
        break;
    }
  }
  return scene;
}

}  // namespace content
