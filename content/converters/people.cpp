/*
 * Builds a scene of standing people from a zip of game art. One table lists the kinds of person
 * with their mesh and texture parts, idle animation and height; another lists groups, each naming
 * a kind and a place. MakePeoplePack first turns each kind into one skinned template, one atlas
 * texture and one material, then scatters numbered copies of the templates around the groups'
 * places on the globe. A kind's mesh and atlas are made separately from the same list of parts, so
 * both must agree on which column a part has.
 */
#include "content/converters/people.h"

#include "content/converters/animals.h"
#include "content/converters/dds_writer.h"
#include "content/converters/landmarks.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

namespace content {
namespace {

// The side of one part's cell in the atlas.
constexpr int kAtlasCell = 512;
// The people's feet sink a little below the land, as the animals' do.
constexpr float kSink = 0.3f;

// The tables hold source paths; CachedMember gives the member that is read. ReadPmd reports
// failure by returning false with a text, which becomes an exception here, so one bad mesh stops
// the whole pack.
TPmdMesh ReadMesh(CZipArchive& zip, const std::string& mesh) {
  const std::string member = CachedMember(zip, "art/meshes/" + mesh, ".cached.pmd");
  TPmdMesh result;
  std::string error;
  if (!ReadPmd(ReadMember(zip, member), zip.Path() + ":" + member, result, error)) throw std::runtime_error(error);
  return result;
}

// The decoder's reason alone would not say which texture failed, so the archive and member are put
// in front of it.
TImage ReadTexture(CZipArchive& zip, const std::string& texture) {
  const std::string member = CachedMember(zip, "art/textures/skins/" + texture, ".cached.dds");
  TImage image;
  std::string reason;
  if (!DecodeTexture(ReadMember(zip, member), image, reason)) {
    throw std::runtime_error(zip.Path() + ":" + member + ": does not decode as an image: " + reason);
  }
  return image;
}

// Paths below art/animation/, which MakePeoplePack puts in front.
const char kFemaleIdle[] = "biped/citizen/idle_relax_f.dae";
const char kMaleIdle[] = "biped/citizen/idle_relax_m.dae";
const char kFemaleIdleLong[] = "biped/citizen/idle_relax_f_long.dae";

}  // namespace

// Doubles from 1 until the parts fit: 2 parts give 2 columns, 3 give 4, and 0 still give 1.
// JoinPersonParts and MakeAtlas both rely on this count; changing it for only one of them would
// put textures on the wrong parts.
int AtlasColumns(std::size_t parts) {
  int columns = 1;
  while (static_cast<std::size_t>(columns) < parts) columns *= 2;
  return columns;
}

TPmdMesh JoinPersonParts(const std::vector<TPmdMesh>& parts, const std::vector<std::string>& points) {
  // The body has no entry in points, so points[k - 1] belongs to parts[k]; three parts come with
  // two points.
  if (parts.empty() || points.size() + 1 != parts.size()) {
    throw std::invalid_argument("a person needs a body and one prop point per prop");
  }
  const float columns = static_cast<float>(AtlasColumns(parts.size()));
  // Takes the mesh by value, so the caller's parts keep their own coordinates.
  auto squeezed = [columns](TPmdMesh mesh, std::size_t column) {
    for (TPmdVertex& v : mesh.vertices) {
      // A vertex without coordinates gets (0, 0), so that uvs[0] exists below; it ends up at the
      // left edge of its part's column.
      if (v.uvs.empty()) v.uvs.push_back({0, 0});
      auto& uv = v.uvs[0];
      // Three parts make four columns, so u = 0.5 in part 2 becomes (2 + 0.5) / 4 = 0.625. Without
      // the clamp a u of 1.2 would reach into the next part's cell.
      uv = {(static_cast<float>(column) + std::clamp(uv[0], 0.0f, 1.0f)) / columns, std::clamp(uv[1], 0.0f, 1.0f)};
    }
    return mesh;
  };
  TPmdMesh body = squeezed(parts[0], 0);
  // Each prop is squeezed before it is joined, while it is still known which part its vertices
  // belong to.
  for (std::size_t k = 1; k < parts.size(); ++k) JoinProp(body, squeezed(parts[k], k), points[k - 1]);
  return body;
}

// Image k is pasted at x = k * cell, the column that JoinPersonParts gives part k. Three images
// with a cell of 512 make an atlas of 2048 by 512.
TImage MakeAtlas(const std::vector<TImage>& images, int cell) {
  TImage atlas = MakeImage(cell * AtlasColumns(images.size()), cell);
  for (std::size_t k = 0; k < images.size(); ++k) {
    // An empty image keeps its column, so the images after it do not shift.
    if (images[k].Empty()) continue;
    PasteImage(atlas, ResizeImage(images[k], cell, cell), static_cast<int>(k) * cell, 0);
  }
  return atlas;
}

// The body comes first with an empty point, and the other parts name theirs; MakePeoplePack builds
// its point list from that. A kind's name is the key the groups look up and also a piece of the
// material, texture and object names, so renaming a kind changes those too.
const std::vector<TPersonKind>& PersonKinds() {
  static const std::vector<TPersonKind> table = {
      {"Egyptian_woman",
       {{"skeletal/new/f_dress.dae", "skeletal/ptol/dress_female_01.png", ""},
        {"props/new/head_ptol_female.dae", "props/head/maur_fem_a.dds", "head"}},
       kFemaleIdle, 1.9f},
      {"Egyptian_priest",
       {{"skeletal/new/m_dress.dae", "skeletal/ptol/robes_healer_01.png", ""},
        {"props/new/head_beard_small.dae", "props/head/ptol_healer.png", "head"}},
       kMaleIdle, 2.0f},
      {"Greek_woman",
       {{"skeletal/new/f_dress.dae", "skeletal/hele/dress_female_01.png", ""},
        {"props/new/dudette_head_b.dae", "props/head/kart_fem_a_cin.dds", "head"}},
       kFemaleIdleLong, 1.9f},
      {"Greek_trader",
       {{"skeletal/new/m_dress.dae", "skeletal/hele/trader_01.dds", ""},
        {"props/new/head_beard_small.dae", "props/head/hele_c.dds", "head"},
        {"props/helmet/hele_straw_01.dae", "props/helmet/hele_straw_01.png", "helmet"}},
       kMaleIdle, 2.0f},
      {"Roman_woman",
       {{"skeletal/new/f_dress.dae", "skeletal/imp/support_citizen_female_01.png", ""},
        {"props/new/dudette_head_a.dae", "props/head/celt_fem_a.dds", "head"}},
       kFemaleIdle, 1.9f},
      {"Roman_elder",
       {{"skeletal/new/m_dress.dae", "skeletal/rome/robes_healer_01.png", ""},
        {"props/new/dude_head.dae", "props/head/rome_veteran.dds", "head"}},
       kMaleIdle, 2.0f},
      {"Han_woman",
       {{"skeletal/new/f_dress.dae", "skeletal/han/dress_female_01.png", ""},
        {"props/new/head_female_shorthair.dae", "props/head/han_fem_a.png", "head"}},
       kFemaleIdleLong, 1.9f},
      {"Han_elder",
       {{"skeletal/new/m_dress_sleeves.dae", "skeletal/han/robes_healer_01.png", ""},
        {"props/new/head_beard_small.dae", "props/head/han_old_b.png", "head"},
        {"props/helmet/han_hairbun.dae", "props/head/han_b.png", "helmet"}},
       kMaleIdle, 2.0f},
      {"Mauryan_woman",
       {{"skeletal/new/f_dress.dae", "skeletal/maur/female_dress_01_01.png", ""},
        {"props/new/head_female_d.dae", "props/head/maur_fem_a.dds", "head"}},
       kFemaleIdle, 1.9f},
      {"Mauryan_priest",
       {{"skeletal/new/m_dress.dae", "skeletal/maur/robes_priest_01.png", ""},
        {"props/new/head_hero_chanakya.dae", "props/head/maur_priest.png", "head"}},
       kMaleIdle, 2.0f},
      {"Persian_woman",
       {{"skeletal/new/f_dress.dae", "skeletal/pers/dress_female_01_01.dds", ""},
        {"props/new/dudette_head_a.dae", "props/head/pers_fem_a.dds", "head"}},
       kFemaleIdleLong, 1.9f},
      {"Persian_priest",
       {{"skeletal/new/m_dress_sleeves.dae", "skeletal/pers/robes_healer_01.png", ""},
        {"props/new/head_beard_small.dae", "props/head/pers_face_h_mouth.dds", "head"},
        {"props/helmet/pers_kidaris_tied.dae", "props/helmet/pers_kidaris_1.png", "helmet"}},
       kMaleIdle, 2.0f},
  };
  return table;
}

// Each kind named here must be in PersonKinds, or MakePeoplePack throws. Place and kind together
// seed the scatter, so editing either text can move the people even when the coordinates stay.
const std::vector<TPeopleGroup>& PeopleGroups() {
  // Beside the wonders of landmarks.cpp, a little off their (much enlarged) footprints.
  static const std::vector<TPeopleGroup> table = {
      {"Giza", "Egyptian_woman", 30.06, 31.25, 3, 8},
      {"Giza", "Egyptian_priest", 30.04, 31.27, 2, 5},
      {"Athens", "Greek_woman", 37.86, 23.80, 3, 8},
      {"Athens", "Greek_trader", 37.85, 23.76, 2, 6},
      {"Rome", "Roman_woman", 41.79, 12.56, 3, 8},
      {"Rome", "Roman_elder", 41.78, 12.52, 2, 5},
      {"Xian", "Han_woman", 34.17, 108.96, 3, 9},
      {"Xian", "Han_elder", 34.16, 108.92, 2, 5},
      {"Sanchi", "Mauryan_woman", 23.38, 77.81, 3, 8},
      {"Sanchi", "Mauryan_priest", 23.37, 77.77, 2, 6},
      {"Babylon", "Persian_woman", 32.44, 44.49, 3, 8},
      {"Babylon", "Persian_priest", 32.43, 44.45, 2, 5},
  };
  return table;
}

ScenePack::Scene MakePeoplePack(CZipArchive& zip, std::vector<std::string>& report) {
  // Kept by kind name, so that the second loop can copy one template for several groups without
  // reading the archive again.
  std::map<std::string, TSkinnedTemplate> templates;
  TModel model;
  for (const TPersonKind& kind : PersonKinds()) {
    std::vector<TPmdMesh> parts;
    std::vector<std::string> points;
    std::vector<TImage> images;
    for (const TPersonPart& part : kind.parts) {
      parts.push_back(ReadMesh(zip, part.mesh));
      // Only filled points are collected, so a prop whose point was forgotten leaves the list one
      // short and JoinPersonParts refuses the kind.
      if (!part.point.empty()) points.push_back(part.point);
      images.push_back(ReadTexture(zip, part.texture));
    }
    const std::string animationPath = CachedMember(zip, "art/animation/" + kind.animation, ".cached.psa");
    TPsaAnimation animation;
    std::string error;
    if (!ReadPsa(ReadMember(zip, animationPath), zip.Path() + ":" + animationPath, animation, error)) {
      throw std::runtime_error(error);
    }
    const std::string material = "Person_" + kind.name;
    // The std::invalid_argument from joining knows nothing of files; it is turned into a
    // std::runtime_error that names the archive, the kind, the body's mesh and the animation.
    try {
      templates[kind.name] = MakeSkinnedTemplate(JoinPersonParts(parts, points), animation, material, kind.height);
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(zip.Path() + ": " + kind.name + " (" + kind.parts.front().mesh + " with " +
                               animationPath + "): " + e.what());
    }
    // The same name goes into the diffuse map below; it is what ties the material to this texture.
    model.textures.push_back({material + ".dds", EncodeDds(MakeAtlas(images, kAtlasCell), TBlockFormat::BC1)});
    TModelMaterial m;
    m.name = material;
    m.maps.push_back({pack::kMapDiffuse, material + ".dds"});
    model.materials.push_back(m);
    const TSkinnedTemplate& t = templates[kind.name];
    std::ostringstream line;
    line << kind.name << ": " << kind.parts.size() << " parts, " << t.mesh.indices.size() / 3 << " triangles, "
         << t.keys.size() << " bones, " << animation.FrameCount() << " frames (" << t.keys.front().size() << " keys, "
         << t.keys.front().back().time << " ms) [" << material << "]";
    report.push_back(line.str());
  }

  // Counted per kind across the groups, so that a kind standing at two places would still get
  // distinct object names. The first Han_elder is HPPL_Han_elder_001.
  std::map<std::string, int> numbers;
  for (const TPeopleGroup& group : PeopleGroups()) {
    const auto found = templates.find(group.kind);
    if (found == templates.end()) throw std::runtime_error("people at " + group.place + ": no kind " + group.kind);
    for (const TPlacement& p :
         ScatterAround(group.latitude, group.longitude, group.radiusKm, group.count, SeedOf(group.place + group.kind))) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%s_%03d", kPersonPrefix, group.kind.c_str(), ++numbers[group.kind]);
      AddSkinnedCopy(model, found->second, name, GlobeTransform(p.latitude, p.longitude, pack::kEarthRadius - kSink, p.heading));
    }
    std::ostringstream line;
    line << group.place << ": " << group.count << " " << group.kind << " at " << group.latitude << ", " << group.longitude;
    report.push_back(line.str());
  }
  // Filled once at the end, when the model holds its textures, materials and copies.
  ScenePack::Scene scene;
  AddModel(scene, model);
  return scene;
}

}  // namespace content
