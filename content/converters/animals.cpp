#include "content/converters/animals.h"

#include "content/converters/landmarks.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>

namespace content {
namespace {

using TVec = std::array<float, 3>;

// A rigid transform: rotation rows and translation.
struct TRigid {
  std::array<float, 9> r{1, 0, 0, 0, 1, 0, 0, 0, 1};
  TVec t{};
};

TRigid FromState(const TPmdBoneState& s) {
  float x = s.rotation[0], y = s.rotation[1], z = s.rotation[2], w = s.rotation[3];
  const float length = std::sqrt(x * x + y * y + z * z + w * w);
  if (!(length > 0.0f)) {
    x = y = z = 0;
    w = 1;
  } else {
    x /= length, y /= length, z /= length, w /= length;
  }
  TRigid m;
  m.r = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
         2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
         2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  m.t = s.translation;
  return m;
}

TVec Rotate(const TRigid& m, const TVec& v) {
  return {m.r[0] * v[0] + m.r[1] * v[1] + m.r[2] * v[2], m.r[3] * v[0] + m.r[4] * v[1] + m.r[5] * v[2],
          m.r[6] * v[0] + m.r[7] * v[1] + m.r[8] * v[2]};
}

TVec Apply(const TRigid& m, const TVec& v) {
  const TVec r = Rotate(m, v);
  return {r[0] + m.t[0], r[1] + m.t[1], r[2] + m.t[2]};
}

TRigid Inverse(const TRigid& m) {
  TRigid i;
  i.r = {m.r[0], m.r[3], m.r[6], m.r[1], m.r[4], m.r[7], m.r[2], m.r[5], m.r[8]};
  const TVec t = Rotate(i, m.t);
  i.t = {-t[0], -t[1], -t[2]};
  return i;
}

TRigid Compose(const TRigid& a, const TRigid& b) {
  TRigid m;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      m.r[3 * row + col] = a.r[3 * row] * b.r[col] + a.r[3 * row + 1] * b.r[3 + col] + a.r[3 * row + 2] * b.r[6 + col];
    }
  }
  m.t = Apply(a, b.t);
  return m;
}

// The mesh's frame (+Y up) to the packs' (+Z up): (x, y, z) becomes (x, -z, y).
TVec Upright(const TVec& v) { return {v[0], -v[2], v[1]}; }

// A bone state as a key of the packs' frame: C M C^-1 with C the quarter turn above, its
// translation scaled.
TMatrix PackMatrix(const TRigid& m, float scale) {
  // Columns of C R C^T: C R applied to C^T's columns (C^T e_x = e_x, C^T e_y = e_z,
  // C^T e_z = -e_y).
  const TVec cx = Upright({m.r[0], m.r[3], m.r[6]});
  const TVec cy = Upright({m.r[2], m.r[5], m.r[8]});
  const TVec cz = Upright({-m.r[1], -m.r[4], -m.r[7]});
  const TVec t = Upright(m.t);
  return {cx[0], cy[0], cz[0], t[0] * scale, cx[1], cy[1], cz[1], t[1] * scale,
          cx[2], cy[2], cz[2], t[2] * scale, 0,     0,     0,     1};
}

constexpr float kDefaultFrameMs = 1000.0f / 30.0f;

// The animals' feet sink a little below the land, as the landmarks' do; sea animals ride
// with their backs at the surface.
constexpr float kSink = 0.5f;

std::string MaterialName(const std::string& texture) {
  std::string file = texture.substr(texture.find_last_of('/') + 1);
  file = file.substr(0, file.find('.'));
  for (char& c : file) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  }
  return "Animal_" + file;
}

}  // namespace

TSkinnedTemplate MakeSkinnedTemplate(const TPmdMesh& mesh, const TPsaAnimation& animation, const std::string& material,
                                     float height, int maxKeys) {
  const std::size_t boneCount = mesh.bones.size();
  if (boneCount == 0) throw std::invalid_argument("the mesh has no bones");
  if (boneCount + 1 > kMaxSkinnedBones) {
    throw std::invalid_argument("the mesh has " + std::to_string(boneCount) + " bones; the skinning takes " +
                                std::to_string(kMaxSkinnedBones - 1));
  }
  if (animation.boneCount != boneCount) {
    throw std::invalid_argument("the animation moves " + std::to_string(animation.boneCount) + " bones, the mesh has " +
                                std::to_string(boneCount));
  }
  const std::size_t frames = animation.FrameCount();
  if (frames == 0) throw std::invalid_argument("the animation has no frame");
  if (mesh.vertices.empty() || mesh.faces.empty()) throw std::invalid_argument("the mesh has no triangle");

  // Each bone's move from its rest state to the first frame: the vertices take the first
  // frame's pose, which becomes the bind pose.
  std::vector<TRigid> toFirst(boneCount);
  for (std::size_t b = 0; b < boneCount; ++b) {
    toFirst[b] = Compose(FromState(animation.states[b]), Inverse(FromState(mesh.bones[b])));
  }
  TModelMesh out;
  out.material = material;
  std::vector<TVec> posed(mesh.vertices.size());
  float low = 1e30f, high = -1e30f;
  for (std::size_t k = 0; k < mesh.vertices.size(); ++k) {
    const TPmdVertex& v = mesh.vertices[k];
    TVec p{}, n{};
    float total = 0;
    std::array<uint8_t, 4> bones{255, 255, 255, 255};
    std::array<float, 4> weights{};
    for (int i = 0; i < 4; ++i) {
      if (v.bones[i] == 255 || v.bones[i] >= boneCount || !(v.weights[i] > 0.0f)) continue;
      const TRigid& m = toFirst[v.bones[i]];
      const TVec q = Apply(m, v.position), r = Rotate(m, v.normal);
      for (int c = 0; c < 3; ++c) {
        p[c] += v.weights[i] * q[c];
        n[c] += v.weights[i] * r[c];
      }
      total += v.weights[i];
      bones[i] = v.bones[i];
      weights[i] = v.weights[i];
    }
    if (total > 0.0f) {
      for (int c = 0; c < 3; ++c) p[c] /= total;
    } else {
      // A vertex on no bone stays where it is, on the skeleton's own node.
      p = v.position;
      n = v.normal;
      bones = {static_cast<uint8_t>(boneCount), 255, 255, 255};
      weights = {1, 0, 0, 0};
    }
    const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    TModelVertex vertex;
    vertex.normal = nl > 0 ? Upright({n[0] / nl, n[1] / nl, n[2] / nl}) : TVec{0, 0, 1};
    if (!v.uvs.empty()) vertex.uv = v.uvs[0];
    out.vertices.push_back(vertex);
    out.blendBones.push_back(bones);
    out.blendWeights.push_back(weights);
    posed[k] = p;
    low = std::min(low, p[1]);
    high = std::max(high, p[1]);
  }
  if (!(high - low > 1e-4f) || !std::isfinite(high - low)) throw std::invalid_argument("the mesh has no height");
  const float scale = height / (high - low);
  for (std::size_t k = 0; k < posed.size(); ++k) {
    const TVec p = Upright(posed[k]);
    out.vertices[k].position = {p[0] * scale, p[1] * scale, p[2] * scale};
  }
  for (const auto& f : mesh.faces) out.indices.insert(out.indices.end(), {f[0], f[2], f[1]});

  TSkinnedTemplate result;
  result.height = height;
  const float frameMs = std::isfinite(animation.frameTime) && animation.frameTime > 0 ? animation.frameTime : kDefaultFrameMs;
  const std::size_t keyCount = std::clamp<std::size_t>(frames, 1, static_cast<std::size_t>(std::max(1, maxKeys)));
  result.keys.resize(boneCount);
  for (std::size_t b = 0; b < boneCount; ++b) {
    for (std::size_t k = 0; k < keyCount; ++k) {
      const std::size_t frame = k * frames / keyCount;
      result.keys[b].push_back({static_cast<int32_t>(std::lround(frame * frameMs)),
                                PackMatrix(FromState(animation.states[frame * boneCount + b]), scale)});
    }
    // The cycle closes on its first frame; a single pose holds for a second.
    const int32_t end = frames > 1 ? static_cast<int32_t>(std::lround(frames * frameMs)) : 1000;
    result.keys[b].push_back({std::max(end, result.keys[b].back().time + 1), result.keys[b].front().transform});
  }
  result.mesh = std::move(out);
  return result;
}

void JoinProp(TPmdMesh& body, const TPmdMesh& prop, const std::string& point) {
  const auto found = std::find_if(body.propPoints.begin(), body.propPoints.end(), [&](const TPmdPropPoint& p) {
    return p.name == point || p.name == "prop-" + point || p.name == "prop_" + point;
  });
  if (found == body.propPoints.end()) throw std::invalid_argument("the body has no prop point \"" + point + "\"");
  if (body.vertices.size() + prop.vertices.size() > 65535) {
    throw std::invalid_argument("the body and its prop \"" + point + "\" have more vertices than faces can name");
  }
  TPmdBoneState local;
  local.translation = found->position;
  local.rotation = found->rotation;
  TRigid place = FromState(local);
  const bool onBone = found->bone < body.bones.size();
  if (onBone) place = Compose(FromState(body.bones[found->bone]), place);
  const std::size_t uvSets = std::max<std::size_t>(1, body.uvSets);
  const uint16_t first = static_cast<uint16_t>(body.vertices.size());
  for (const TPmdVertex& v : prop.vertices) {
    TPmdVertex joined;
    joined.position = Apply(place, v.position);
    joined.normal = Rotate(place, v.normal);
    joined.uvs.assign(uvSets, v.uvs.empty() ? std::array<float, 2>{} : v.uvs[0]);
    // A point on no bone: the vertex stays on the skeleton's own node, as an unbound one.
    joined.bones = {onBone ? found->bone : static_cast<uint8_t>(body.bones.size()), 255, 255, 255};
    joined.weights = {1, 0, 0, 0};
    body.vertices.push_back(joined);
  }
  for (const auto& f : prop.faces) {
    body.faces.push_back({static_cast<uint16_t>(first + f[0]), static_cast<uint16_t>(first + f[1]),
                          static_cast<uint16_t>(first + f[2])});
  }
}

void AddSkinnedCopy(TModel& model, const TSkinnedTemplate& source, const std::string& name, const TMatrix& placement) {
  TModelNode object;
  object.name = name;
  object.transform = placement;
  TModelMesh mesh = source.mesh;
  const std::string skeleton = name + "_skel";
  for (std::size_t b = 0; b < source.keys.size(); ++b) mesh.bones.push_back(name + "_b" + std::to_string(b));
  mesh.bones.push_back(skeleton);
  object.meshes.push_back(std::move(mesh));
  model.nodes.push_back(std::move(object));

  // The skeleton's node plays with its bones (it is the one the renderer starts).
  TModelNode top;
  top.name = skeleton;
  top.parent = name;
  const int32_t end = source.keys.empty() ? 1000 : source.keys.front().back().time;
  top.keys = {{0, kIdentity}, {end, kIdentity}};
  model.nodes.push_back(std::move(top));
  for (std::size_t b = 0; b < source.keys.size(); ++b) {
    TModelNode bone;
    bone.name = name + "_b" + std::to_string(b);
    bone.parent = skeleton;
    bone.keys = source.keys[b];
    bone.transform = bone.keys.front().transform;
    model.nodes.push_back(std::move(bone));
  }
}

const std::vector<TAnimalSpecies>& AnimalSpecies() {
  static const std::vector<TAnimalSpecies> table = {
      {"Elephant", "skeletal/elephant_african_bush.dae", "skeletal/animal-elephant-base.dds",
       "quadraped/elephant_african_bush_walk.dae", 4.0f, false},
      {"Giraffe", "skeletal/giraffe_adult.dae", "skeletal/animal_giraffe.png", "quadraped/giraffe_adult_walk.dae", 5.0f, false},
      {"Zebra", "skeletal/zebra.dae", "skeletal/animal_zebra.dds", "quadraped/zebra_walk.dae", 2.4f, false},
      {"Wildebeest", "skeletal/wildebeest_adult.dae", "skeletal/animal_wildebeest.dds", "quadraped/bovidae_walk_relax.dae", 2.2f, false},
      {"Lion", "skeletal/animal_lion.dae", "skeletal/animal_lion.png", "quadraped/lion_walk.dae", 2.0f, false},
      {"Rhino", "skeletal/rhino.dae", "skeletal/animal_rhino.png", "quadraped/rhino_walk.dae", 2.6f, false},
      {"Hippo", "skeletal/fauna_hippopotamus.dae", "skeletal/fauna_hippopotamus_01.png", "quadraped/hippopotamus_walk.dae", 2.2f, false},
      {"Camel", "skeletal/camel.dae", "skeletal/animal_camel_a.png", "quadraped/camel_walk.dae", 3.4f, false},
      {"Polar_bear", "skeletal/bear_polar.dae", "skeletal/animal_bear_white.png", "quadraped/bear_walk.dae", 2.4f, false},
      {"Tiger", "skeletal/tiger.dae", "skeletal/animal_tiger.png", "quadraped/feline_walk.dae", 1.9f, false},
      {"Wolf", "skeletal/wolf.dae", "skeletal/animal_wolf_grey.png", "quadraped/wolf_walk.dae", 1.6f, false},
      {"Deer", "skeletal/deer_mesh.dae", "skeletal/animal_deer_01.png", "quadraped/deer_walk_01.dae", 2.2f, false},
      {"Whale", "skeletal/whale_fin.dae", "skeletal/animal_whale_fin.png", "other/whale_fin_idle_a.dae", 3.0f, true},
      {"Shark", "skeletal/shark.dae", "skeletal/animal_shark.dds", "other/shark_walk.dae", 1.2f, true},
  };
  return table;
}

const std::vector<TAnimalHerd>& AnimalHerds() {
  static const std::vector<TAnimalHerd> table = {
      // The Serengeti and the Mara: the great migration's herds and their hunters.
      {"Serengeti", "Wildebeest", -2.33, 34.83, 14, 14},
      {"Serengeti", "Zebra", -2.25, 34.95, 12, 8},
      {"Serengeti", "Giraffe", -2.45, 34.70, 10, 4},
      {"Serengeti", "Elephant", -2.10, 34.65, 10, 5},
      {"Serengeti", "Lion", -2.40, 34.90, 6, 3},
      {"Masai_Mara", "Wildebeest", -1.50, 35.15, 10, 8},
      {"Amboseli", "Elephant", -2.65, 37.26, 8, 6},
      // Southern Africa.
      {"Kruger", "Elephant", -24.00, 31.50, 12, 5},
      {"Kruger", "Rhino", -24.20, 31.70, 8, 3},
      {"Kruger", "Giraffe", -23.80, 31.40, 8, 3},
      {"Kruger", "Zebra", -24.10, 31.30, 10, 5},
      {"Etosha", "Elephant", -18.85, 16.00, 10, 4},
      {"Etosha", "Zebra", -18.95, 16.20, 10, 5},
      {"Okavango", "Hippo", -19.30, 22.90, 8, 4},
      {"Okavango", "Elephant", -19.10, 23.10, 10, 4},
      // Deserts.
      {"Sahara", "Camel", 23.40, 12.50, 12, 5},
      {"Rub_al_Khali", "Camel", 20.50, 50.00, 12, 5},
      {"Gobi", "Camel", 43.00, 103.50, 10, 3},
      // The north.
      {"Svalbard", "Polar_bear", 78.20, 16.00, 14, 3},
      {"Churchill", "Polar_bear", 58.77, -94.17, 10, 3},
      {"Yellowstone", "Wolf", 44.60, -110.50, 8, 4},
      {"Scottish_Highlands", "Deer", 57.00, -4.50, 10, 5},
      {"Sundarbans", "Tiger", 21.95, 89.18, 8, 2},
      // The humpbacks' migration: summer feeding grounds and winter calving seas.
      {"Hawaii", "Whale", 20.90, -156.90, 20, 3},
      {"Southeast_Alaska", "Whale", 57.80, -135.50, 20, 3},
      {"Tonga", "Whale", -18.70, -174.00, 18, 3},
      {"Hervey_Bay", "Whale", -25.00, 153.10, 16, 2},
      {"Antarctic_Peninsula", "Whale", -64.50, -62.80, 25, 3},
      {"Gulf_of_Maine", "Whale", 42.30, -69.80, 20, 2},
      {"Great_Barrier_Reef", "Shark", -18.30, 147.70, 20, 3},
      {"Guadalupe_Island", "Shark", 29.05, -118.30, 12, 2},
  };
  return table;
}

ScenePack::Scene MakeAnimalsPack(CZipArchive& zip, std::vector<std::string>& report) {
  std::map<std::string, TSkinnedTemplate> templates;
  TModel model;
  for (const TAnimalSpecies& species : AnimalSpecies()) {
    bool used = false;
    for (const TAnimalHerd& herd : AnimalHerds()) used = used || herd.species == species.name;
    if (!used) continue;
    const std::string meshPath = CachedMember(zip, "art/meshes/" + species.mesh, ".cached.pmd");
    const std::string animationPath = CachedMember(zip, "art/animation/" + species.animation, ".cached.psa");
    const std::string texturePath = CachedMember(zip, "art/textures/skins/" + species.texture, ".cached.dds");
    TPmdMesh mesh;
    TPsaAnimation animation;
    std::string error;
    if (!ReadPmd(ReadMember(zip, meshPath), zip.Path() + ":" + meshPath, mesh, error)) throw std::runtime_error(error);
    if (!ReadPsa(ReadMember(zip, animationPath), zip.Path() + ":" + animationPath, animation, error)) {
      throw std::runtime_error(error);
    }
    const std::string material = MaterialName(species.texture);
    try {
      templates[species.name] = MakeSkinnedTemplate(mesh, animation, material, species.height);
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(zip.Path() + ":" + meshPath + " with " + animationPath + ": " + e.what());
    }
    std::string dds, reason;
    if (!ConvertTexture(ReadMember(zip, texturePath), 512, false, dds, reason)) {
      throw std::runtime_error(zip.Path() + ":" + texturePath + ": does not decode as an image: " + reason);
    }
    model.textures.push_back({material + ".dds", dds});
    TModelMaterial m;
    m.name = material;
    m.maps.push_back({pack::kMapDiffuse, material + ".dds"});
    model.materials.push_back(m);
    const TSkinnedTemplate& t = templates[species.name];
    std::ostringstream line;
    line << species.name << ": " << t.mesh.indices.size() / 3 << " triangles, " << t.keys.size() << " bones, "
         << animation.FrameCount() << " frames (" << t.keys.front().size() << " keys, "
         << t.keys.front().back().time << " ms) [" << material << "]";
    report.push_back(line.str());
  }

  int number = 0;
  for (const TAnimalHerd& herd : AnimalHerds()) {
    const auto species = std::find_if(AnimalSpecies().begin(), AnimalSpecies().end(),
                                      [&](const TAnimalSpecies& s) { return s.name == herd.species; });
    if (species == AnimalSpecies().end()) throw std::runtime_error("herd " + herd.place + ": no species " + herd.species);
    const TSkinnedTemplate& t = templates.at(herd.species);
    const float radius = species->sea ? pack::kEarthRadius - 0.35f * t.height : pack::kEarthRadius - kSink;
    for (const TPlacement& p :
         ScatterAround(herd.latitude, herd.longitude, herd.radiusKm, herd.count, SeedOf(herd.place + herd.species))) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%s_%03d", kAnimalPrefix, herd.species.c_str(), ++number);
      AddSkinnedCopy(model, t, name, GlobeTransform(p.latitude, p.longitude, radius, p.heading));
    }
    std::ostringstream line;
    line << herd.place << ": " << herd.count << " " << herd.species << " at " << herd.latitude << ", " << herd.longitude;
    report.push_back(line.str());
  }
  ScenePack::Scene scene;
  AddModel(scene, model);
  return scene;
}

}  // namespace content
