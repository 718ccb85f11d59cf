// "Corals.SSS": corals made here (no openly licensed coral models exist) in four forms
// (branching, table, brain, fan), textured with 0 A.D.'s coral sea-bed textures and
// standing on real reefs (the Great Barrier Reef, the Red Sea, the Caribbean) on the sea
// bed under the ocean's surface. Each coral is an object "HCRL_<form>_<n>" of one mesh.
// Their textures take on the tint of the shallow water above them, and the reef mask marks
// the reefs for the ocean (the green of "Ocean_depth.dds"), which turns clear and turquoise
// over them.
#pragma once

#include "content/converters/living_places.h"
#include "content/converters/model.h"
#include "content/converters/zip_archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace content {

constexpr char kCoralsPack[] = "Corals.SSS";
constexpr char kCoralPrefix[] = "HCRL_";

enum class TCoralForm { Branching, Table, Brain, Fan };

// A coral of `height` scene units standing on z = 0 (+Z up): a union of closed surfaces
// (each watertight, wound clockwise seen from outside as the packs draw them, normals
// outwards). `seed` varies its branches and grooves.
TModelMesh MakeCoralMesh(TCoralForm form, float height, uint32_t seed, const std::string& material);

const char* CoralFormName(TCoralForm form);

struct TReef {
  std::string place;
  double latitude;
  double longitude;
  double radiusKm;
  int count;
};

const std::vector<TReef>& Reefs();

// The shallow water of the reefs on the globe's latitude-longitude map (u eastwards from
// 180 W, v southwards from the north pole, as the ocean sphere's): 1 within each reef's
// radius, easing to 0 at kReefFalloff times it; grey, opaque.
constexpr double kReefFalloff = 2.0;
TImage MakeReefMask(int width, int height);

// The whole pack; only the textures come from 0 A.D.'s art archive (std::runtime_error
// naming a missing or damaged member).
ScenePack::Scene MakeCoralsPack(CZipArchive& zip, std::vector<std::string>& report);

}  // namespace content
