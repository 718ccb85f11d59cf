// "Rirodoz.SSS": the world's wonders and landmarks standing on the globe at their real
// latitude and longitude, each upright along the local vertical and greatly enlarged so
// that it reads from the camera's lowest levels. Their models come from the 0 A.D. art
// (actors naming a mesh and its texture), from FlightGear's scenery models and from
// shapes made here (the pyramids of Giza, an obelisk).
//
// Still landmarks are objects "MB_<Name>"; turning ones "Rotation_<Name>", whose meshes
// hang on one bone: a child node "<Name>_axle" at the hub whose looping node animation
// turns them.
#pragma once

#include "content/converters/model.h"
#include "content/converters/zip_archive.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace content {

// The prefixes the wonders layer sorts its objects by.
constexpr char kStillLandmarkPrefix[] = "MB_";
constexpr char kTurningLandmarkPrefix[] = "Rotation_";
constexpr char kLandmarksPack[] = "Rirodoz.SSS";

// A point of the globe frame (north pole +Z, latitude 0 and longitude 0 on -Y, longitude
// +90 on +X) at latitude and longitude in degrees, `radius` from the centre.
std::array<double, 3> GlobePoint(double latitude, double longitude, double radius);
// The transform that stands a model on the globe there: its +Z along the radius (up), +X
// to the east, +Y to the north, its origin at `radius` from the centre; turned by
// `heading` degrees (clockwise seen from above, from north towards east) about the vertical.
TMatrix GlobeTransform(double latitude, double longitude, double radius, double heading = 0.0);

// Shapes made here, standing on z = 0 with +Z up, wound clockwise as the packs draw them.
// A square pyramid: four triangles (and no floor).
TModelMesh MakePyramidMesh(float base, float height, const std::string& material);
// An obelisk: a tapering square shaft and its pyramidion.
TModelMesh MakeObeliskMesh(float base, float height, const std::string& material);

// Where a landmark comes from.
enum class TLandmarkSource { ZeroAdActor, Pyramid, Obelisk, FlightGear };

struct TLandmark {
  std::string name;  // the object's name without its prefix
  double latitude;
  double longitude;
  TLandmarkSource source;
  std::string model;   // the actor (art/actors/...) or the FlightGear model (Models/...)
  float scale;         // model units to scene units
  double heading = 0;  // degrees from north towards east
  // A turning landmark: the names of the source's objects that turn and of those that
  // stand still (parts of names, as the AC3D reader leaves objects out), the hub and the
  // axis (model units, FlightGear's frame: +Z up), and the seconds of one turn.
  std::vector<std::string> turningParts;
  std::vector<std::string> stillParts;
  std::array<float, 3> hub{};
  std::array<float, 3> axis{1, 0, 0};
  float turnSeconds = 0;
};

// The landmarks of the pack, as placed.
const std::vector<TLandmark>& Landmarks();

// Reads an AC3D model (FlightGear's scenery models: +Y up) into one node, leaving out the
// objects whose names contain one of `dropObjects`; raises std::exception naming the file.
using TAc3dReader =
    std::function<TModel(const std::string& path, const std::string& prefix, const std::vector<std::string>& dropObjects)>;

struct TLandmarkSources {
  CZipArchive* zeroAd = nullptr;  // 0 A.D.'s "public.zip"
  std::string flightGearRoot;     // the folder holding FlightGear's "Models/"
  TAc3dReader readAc3d;           // empty: FlightGear landmarks are left out
  std::vector<TLandmark> only;    // when not empty, these instead of Landmarks()
};

// The whole pack. A landmark whose source is missing or damaged stops the build with one
// line naming the file (std::runtime_error). `report` receives a line per landmark.
ScenePack::Scene MakeLandmarksPack(const TLandmarkSources& sources, std::vector<std::string>& report);

// A model's image in any format ImageMagick reads (DDS, PNG, SGI RGB ...) as a DDS for the
// pack: at most `maxSize` texels a side, BC1, or BC3 when `keepAlpha`. False with a reason.
bool ConvertTexture(const std::string& bytes, int maxSize, bool keepAlpha, std::string& dds, std::string& reason);
// The same image decoded to RGBA at its own size. False with a reason.
bool DecodeTexture(const std::string& bytes, TImage& pixels, std::string& reason);

}  // namespace content
