// Models of AC3D files (the format of FlightGear's aircraft, ship and landmark models),
// read through Assimp, with their textures (PNG, SGI .rgb and whatever else ImageMagick
// reads) converted into DDS images embedded in the model.
#pragma once

#include "content/converters/image.h"
#include "content/converters/model.h"

#include <map>
#include <string>
#include <vector>

namespace content {

struct TAc3dOptions {
  // Objects whose names contain one of these (case-insensitive) are left out, with the
  // objects below them: a model's own wake, light cones, ground shadows.
  std::vector<std::string> dropObjects;
  // Textures larger than this (in either direction) are halved until they fit.
  int maxTextureSize = 1024;
  // Folders to look for a texture in after the model's own (a default livery's folder).
  std::vector<std::string> textureFolders;
  // When set, receives the decoded image of each embedded texture by its name in the pack.
  std::map<std::string, TImage>* sourceImages = nullptr;
};

// The model of an AC3D file as one node named `prefix` (its objects' transforms applied),
// in the file's own frame (Y up), faces wound clockwise as the packs draw them, texture
// rows top first. One mesh per texture: material "<prefix>_<texture stem>" with a
// "Diffuse" map of the embedded image "<prefix>_<texture stem>.dds"; surfaces without a
// texture share the material "<prefix>_colours" of a palette image, a cell per colour. A texture
// that is missing or does not decode is reported on stderr and replaced by plain grey.
// Throws std::runtime_error naming the file when it cannot be read or holds no surface.
TModel ReadAc3dModel(const std::string& acPath, const std::string& prefix);
TModel ReadAc3dModel(const std::string& acPath, const std::string& prefix, const TAc3dOptions& options);

// Decodes an image file of any format ImageMagick reads (PNG, SGI .rgb, JPEG...) into
// RGBA. False, with the reason, when it cannot.
bool ReadImageFile(const std::string& path, TImage& image, std::string& reason);

// Applies `transform` (row-major, translation in the last column) to every vertex of the
// model's meshes (normals by its rotation part), keeping faces wound as they were seen.
void TransformMeshes(TModel& model, const TMatrix& transform);

// The box around the model's vertices (meshes' own coordinates, node transforms ignored).
struct TBounds {
  std::array<float, 3> min{};
  std::array<float, 3> max{};
};
TBounds MeshBounds(const TModel& model);

}  // namespace content
