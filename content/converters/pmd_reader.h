// Meshes ("PSMD", .pmd) and skeletal animations ("PSSA", .psa) of the 0 A.D. art: little-
// endian files of a 12-byte header (four magic letters, the version, the size of what
// follows) and their records.
//
// A mesh (versions 1 to 4): the vertex count; from version 4 the count of texture sets;
// each vertex with its position, normal, texture sets (one before version 4) and blend
// (four bone indices, 255 for none, then four weights); the face count and three 16-bit
// vertex indices per face; the bone count and each bone's rest state (translation, then a
// rotation quaternion x, y, z, w); from version 2 the prop points (a name of a 32-bit
// length and its letters, position, rotation, bone index). Vertices of versions 1 and 2
// hang on the bones' rest states; later versions hold them in the model's space. The
// model's space has +Y up.
//
// An animation: its name, the frame time (milliseconds), the bone count, the frame count,
// and a state per bone per frame, frame by frame.
//
// The readers take the bytes of a file that comes from outside and trust none of it: a
// wrong magic or version, a size or count beyond the data, a face or blend that points past
// its vertices or bones, a number that is no finite number, or bytes left over is refused
// with one line that names the file.
#pragma once

#include "content/converters/model.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct TPmdBoneState {
  std::array<float, 3> translation{};
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
};

struct TPmdVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{};
  std::vector<std::array<float, 2>> uvs;  // one per texture set
  std::array<uint8_t, 4> bones{255, 255, 255, 255};  // 255: no bone
  std::array<float, 4> weights{};
};

struct TPmdPropPoint {
  std::string name;
  std::array<float, 3> position{};
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
  uint8_t bone = 255;
};

struct TPmdMesh {
  uint32_t version = 4;
  uint32_t uvSets = 1;
  std::vector<TPmdVertex> vertices;  // in the model's space, whatever the version
  std::vector<std::array<uint16_t, 3>> faces;  // anticlockwise seen from the front
  std::vector<TPmdBoneState> bones;
  std::vector<TPmdPropPoint> propPoints;
};

struct TPsaAnimation {
  std::string name;
  float frameTime = 0.0f;  // milliseconds
  uint32_t boneCount = 0;
  std::vector<TPmdBoneState> states;  // frame by frame, boneCount per frame

  std::size_t FrameCount() const { return boneCount == 0 ? 0 : states.size() / boneCount; }
};

// The versions the reader takes.
constexpr uint32_t kPmdOldestVersion = 1;
constexpr uint32_t kPmdNewestVersion = 4;
constexpr uint32_t kPsaVersion = 1;
// At most this many texture sets per vertex (the art uses one or two).
constexpr uint32_t kPmdMaxUvSets = 8;

// Reads a mesh; false with `error` ("<name>: <reason>") for anything that is no mesh of a
// known version. Vertices of versions 1 and 2 are moved into the model's space.
bool ReadPmd(const std::string& bytes, const std::string& name, TPmdMesh& mesh, std::string& error);
// Writes a mesh of version 3 (one texture set) or 4 (mesh.uvSets sets); vertices as held.
std::string WritePmd(const TPmdMesh& mesh);

bool ReadPsa(const std::string& bytes, const std::string& name, TPsaAnimation& animation, std::string& error);
std::string WritePsa(const TPsaAnimation& animation);

// The mesh as one node's mesh of `material`, in the frame of the packs' models: +Z up
// (the mesh's +Y), +Y the mesh's -Z, scaled by `scale`; faces wound clockwise as the packs
// draw them; texture set `uvSet` (the first when the mesh has fewer). Bones and blends are
// left out: the rest pose is what the mesh holds.
TModelMesh PmdToModelMesh(const TPmdMesh& mesh, const std::string& material, float scale = 1.0f, uint32_t uvSet = 0);

}  // namespace content
