// "Animals.SSS": herds of land and sea animals standing in their real habitats (the
// savannas of East and southern Africa, the Arctic, deserts, the whales' seas), each a
// skinned 0 A.D. mesh that plays its walk or idle cycle. An animal is an object "HA_<n>"
// whose one mesh (one material) hangs on bones; the bones are scene nodes named after the
// object ("HA_<n>_b<k>") below one node "HA_<n>_skel", which starts them playing together,
// and carry the cycle as node keys in the object's frame.
#pragma once

#include "content/converters/living_places.h"
#include "content/converters/model.h"
#include "content/converters/pmd_reader.h"
#include "content/converters/zip_archive.h"

#include <string>
#include <vector>

namespace content {

constexpr char kAnimalsPack[] = "Animals.SSS";
constexpr char kAnimalPrefix[] = "HA_";
// The skinning material takes at most this many bones per mesh.
constexpr std::size_t kMaxSkinnedBones = 80;

// A skinned model ready to be placed many times: its mesh in the pose of the cycle's first
// frame (which is also the bind pose) and each bone's keys in the model's frame (+Z up).
struct TSkinnedTemplate {
  TModelMesh mesh;                           // bones left unnamed: each copy names its own
  std::vector<std::vector<TModelKey>> keys;  // per bone of the mesh
  float height = 0;                          // of the first pose, in scene units
};

// Turns a PMD mesh and its PSA cycle into a template scaled to `height` scene units,
// its cycle thinned to at most `maxKeys` keys and closed back onto its first frame.
// Raises std::invalid_argument when the animation's bones do not match the mesh's, when the
// mesh has more bones than the skinning takes, or has no extent.
TSkinnedTemplate MakeSkinnedTemplate(const TPmdMesh& mesh, const TPsaAnimation& animation, const std::string& material,
                                     float height, int maxKeys = 12);

// Appends one copy of the template: the object `name` at `placement`, its node "<name>_skel"
// and the bone nodes "<name>_b<k>" below that.
void AddSkinnedCopy(TModel& model, const TSkinnedTemplate& source, const std::string& name, const TMatrix& placement);

// Joins `prop` (a rigid mesh: its bones, if any, are ignored) into `body` at the body's prop
// point `point` ("head"; the art's "prop-head" and "prop_head" match too), as the art
// places a prop: the point's rotation and offset in the frame of its bone's rest state (of
// the model for a point on no bone). The prop's vertices hang wholly on that bone, so
// that it rides on the body through any cycle, and keep their first texture set.
// Raises std::invalid_argument when the body has no such point or the joined mesh would
// have more vertices than its 16-bit faces reach.
void JoinProp(TPmdMesh& body, const TPmdMesh& prop, const std::string& point);

struct TAnimalSpecies {
  std::string name;
  std::string mesh;       // art/meshes/... (.dae: the cached .pmd is read)
  std::string texture;    // art/textures/skins/...
  std::string animation;  // art/animation/... (.dae: the cached .psa is read)
  float height;           // scene units, the first pose's height
  bool sea;               // swims at the surface instead of standing on land
};

struct TAnimalHerd {
  std::string place;
  std::string species;
  double latitude;
  double longitude;
  double radiusKm;
  int count;
};

const std::vector<TAnimalSpecies>& AnimalSpecies();
const std::vector<TAnimalHerd>& AnimalHerds();

// The whole pack from 0 A.D.'s art archive; a missing or damaged member stops it with one
// line naming the member (std::runtime_error). `report` gets a line per species and herd.
ScenePack::Scene MakeAnimalsPack(CZipArchive& zip, std::vector<std::string>& report);

}  // namespace content
