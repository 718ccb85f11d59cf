// "People.SSS": small groups of people at the old world's cities and wonders (Giza,
// Athens, Rome, Chang'an, Sanchi, Babylon), dressed as 0 A.D. dresses their citizens and
// priests and playing their idle cycle. A person is an object "HPPL_<kind>_<nnn>", skinned
// as the animals are (animals.h): the body with its head (and hair or hat) props joined
// into ONE mesh of ONE material, whose texture is an atlas of the parts' textures side by
// side (the human layer draws an entity's first sub-entity only).
#pragma once

#include "content/converters/image.h"
#include "content/converters/living_places.h"
#include "content/converters/model.h"
#include "content/converters/pmd_reader.h"
#include "content/converters/zip_archive.h"

#include <string>
#include <vector>

namespace content {

constexpr char kPeoplePack[] = "People.SSS";
constexpr char kPersonPrefix[] = "HPPL_";

// One part of a person: the body (no point) or a prop at the body's prop point.
struct TPersonPart {
  std::string mesh;     // art/meshes/... (.dae: the cached .pmd is read)
  std::string texture;  // art/textures/skins/...
  std::string point;    // empty for the body
};

struct TPersonKind {
  std::string name;
  std::vector<TPersonPart> parts;  // the body first
  std::string animation;           // art/animation/...
  float height;                    // scene units, the first pose's height
};

using TPeopleGroup = TLivingGroup;

const std::vector<TPersonKind>& PersonKinds();
const std::vector<TPeopleGroup>& PeopleGroups();

// Columns of the atlas of `parts` parts: the next power of two, so that the atlas keeps
// power-of-two sides; the parts fill the first columns, left to right.
int AtlasColumns(std::size_t parts);

// The parts joined into one mesh: parts[0] is the body; each further part is joined at
// points[k] (JoinProp). Each part's first texture set is clamped to [0, 1] and squeezed
// into its column of the atlas (u' = (k + u) / columns; v is kept). Raises
// std::invalid_argument as JoinProp does, or when the counts differ.
TPmdMesh JoinPersonParts(const std::vector<TPmdMesh>& parts, const std::vector<std::string>& points);

// The parts' images side by side, each resized to `cell` x `cell`, in AtlasColumns(images)
// columns of one row; the columns left over stay black.
TImage MakeAtlas(const std::vector<TImage>& images, int cell);

// The whole pack from 0 A.D.'s art archive; a missing or damaged member stops it with one
// line naming the member (std::runtime_error). `report` gets a line per kind and group.
ScenePack::Scene MakePeoplePack(CZipArchive& zip, std::vector<std::string>& report);

}  // namespace content
