#include "content/converters/pmd_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace content;

namespace {

// A small mesh: a quad of two faces hanging on two bones, two texture sets, one prop point.
TPmdMesh SmallMesh(uint32_t uvSets) {
  TPmdMesh mesh;
  mesh.version = uvSets == 1 ? 3 : 4;
  mesh.uvSets = uvSets;
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    TPmdVertex v;
    v.position = {corners[k][0], 2.0f * k, corners[k][1]};
    v.normal = {0, 1, 0};
    for (uint32_t s = 0; s < uvSets; ++s) v.uvs.push_back({corners[k][0] + s, corners[k][1] * 0.5f});
    v.bones = {static_cast<uint8_t>(k % 2), 255, 255, 255};
    v.weights = {1, 0, 0, 0};
    mesh.vertices.push_back(v);
  }
  mesh.faces = {{0, 1, 2}, {0, 2, 3}};
  mesh.bones = {{{0, 1, 0}, {0, 0, 0, 1}}, {{2, 0, 0}, {0, 0.7071068f, 0, 0.7071068f}}};
  mesh.propPoints = {{"root", {0, 0, 0}, {0, 0, 0, 1}, 255}, {"garrisoned", {1, 5, 1}, {0, 0, 0, 1}, 1}};
  return mesh;
}

void ExpectSameMesh(const TPmdMesh& a, const TPmdMesh& b) {
  EXPECT_EQ(a.uvSets, b.uvSets);
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    EXPECT_EQ(a.vertices[i].position, b.vertices[i].position) << "vertex " << i;
    EXPECT_EQ(a.vertices[i].normal, b.vertices[i].normal) << "vertex " << i;
    EXPECT_EQ(a.vertices[i].uvs, b.vertices[i].uvs) << "vertex " << i;
    EXPECT_EQ(a.vertices[i].bones, b.vertices[i].bones) << "vertex " << i;
    EXPECT_EQ(a.vertices[i].weights, b.vertices[i].weights) << "vertex " << i;
  }
  EXPECT_EQ(a.faces, b.faces);
  ASSERT_EQ(a.bones.size(), b.bones.size());
  for (std::size_t i = 0; i < a.bones.size(); ++i) {
    EXPECT_EQ(a.bones[i].translation, b.bones[i].translation);
    EXPECT_EQ(a.bones[i].rotation, b.bones[i].rotation);
  }
  ASSERT_EQ(a.propPoints.size(), b.propPoints.size());
  for (std::size_t i = 0; i < a.propPoints.size(); ++i) {
    EXPECT_EQ(a.propPoints[i].name, b.propPoints[i].name);
    EXPECT_EQ(a.propPoints[i].position, b.propPoints[i].position);
    EXPECT_EQ(a.propPoints[i].bone, b.propPoints[i].bone);
  }
}

void PutU32At(std::string& bytes, std::size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (8 * k));
}

void PutFloatAt(std::string& bytes, std::size_t at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  PutU32At(bytes, at, bits);
}

// Offsets into the file of SmallMesh(1) (version 3: vertices of 24 + 8 + 20 bytes).
constexpr std::size_t kVertexCountAt = 12;
constexpr std::size_t kFirstVertexAt = 16;
constexpr std::size_t kVertexSize = 52;
constexpr std::size_t kFaceCountAt = kFirstVertexAt + 4 * kVertexSize;
constexpr std::size_t kBoneCountAt = kFaceCountAt + 4 + 2 * 6;
constexpr std::size_t kPropCountAt = kBoneCountAt + 4 + 2 * 28;

}  // namespace

TEST(PmdReader, WrittenMeshesReadBackUnchanged) {
  for (uint32_t uvSets : {1u, 2u, 0u}) {
    SCOPED_TRACE(uvSets);
    const TPmdMesh mesh = SmallMesh(uvSets);
    TPmdMesh read;
    std::string error;
    const std::string bytes = WritePmd(mesh);
    ASSERT_TRUE(ReadPmd(bytes, "small.pmd", read, error)) << error;
    EXPECT_EQ(read.version, uvSets == 1 ? 3u : 4u);
    ExpectSameMesh(mesh, read);
  }
}

TEST(PmdReader, DamagedFilesAreRefusedNamingTheFile) {
  const std::string good = WritePmd(SmallMesh(1));
  struct TCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* reason;  // a part of the error line
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const TCase cases[] = {
      {"no mesh at all", [](std::string& b) { b = "PSM"; }, "shorter than its 12-byte header"},
      {"another magic", [](std::string& b) { b[0] = 'X'; }, "does not begin with \"PSMD\""},
      {"version 0", [](std::string& b) { PutU32At(b, 4, 0); }, "version 0"},
      {"version 5", [](std::string& b) { PutU32At(b, 4, 5); }, "version 5"},
      {"header size too large", [](std::string& b) { PutU32At(b, 8, static_cast<uint32_t>(b.size())); }, "header gives"},
      {"bytes after the data", [](std::string& b) { b += "xyz"; }, "header gives"},
      {"bytes after the prop points", [](std::string& b) { b += "xyzw"; PutU32At(b, 8, static_cast<uint32_t>(b.size() - 12)); },
       "4 bytes follow the prop points"},
      {"vertex count beyond the data", [](std::string& b) { PutU32At(b, kVertexCountAt, 0x40000000u); }, "the vertex count 1073741824 needs"},
      {"face count beyond the data", [](std::string& b) { PutU32At(b, kFaceCountAt, 0xFFFFFFFFu); }, "the face count 4294967295 needs"},
      {"bone count beyond the data", [](std::string& b) { PutU32At(b, kBoneCountAt, 30); }, "the bone count 30 needs"},
      {"prop-point count beyond the data", [](std::string& b) { PutU32At(b, kPropCountAt, 1000); }, "the prop-point count 1000 needs"},
      {"prop-point name beyond the data", [](std::string& b) { PutU32At(b, kPropCountAt + 4, 0x7FFFFFFF); }, "a prop point's name"},
      {"face past the vertices", [](std::string& b) { b[kFaceCountAt + 4] = 4; }, "a face points at vertex 4 of 4"},
      {"blend of a missing bone", [](std::string& b) { b[kFirstVertexAt + 32] = 7; }, "names bone 7 of 2"},
      {"prop point of a missing bone", [&good](std::string& b) { b[good.size() - 1] = 2; }, "names bone 2 of 2"},
      {"position that is no number", [nan](std::string& b) { PutFloatAt(b, kFirstVertexAt + 4, nan); }, "a vertex position holds a value"},
      {"infinite texture coordinate", [](std::string& b) { PutFloatAt(b, kFirstVertexAt + 24, INFINITY); }, "a texture coordinate holds"},
      {"weight that is no number", [nan](std::string& b) { PutFloatAt(b, kFirstVertexAt + 36, nan); }, "a vertex blend holds"},
      {"bone rotation that is no number", [nan](std::string& b) { PutFloatAt(b, kBoneCountAt + 4 + 20, nan); }, "a bone's rest state holds"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    TPmdMesh mesh;
    std::string error;
    EXPECT_FALSE(ReadPmd(bytes, "art/meshes/damaged.pmd", mesh, error));
    EXPECT_EQ(error.rfind("art/meshes/damaged.pmd: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(mesh.vertices.empty());
  }
}

TEST(PmdReader, EveryCutShortFileIsRefused) {
  for (uint32_t uvSets : {1u, 2u}) {
    const std::string good = WritePmd(SmallMesh(uvSets));
    for (std::size_t length = 0; length < good.size(); ++length) {
      std::string bytes = good.substr(0, length);
      // A header that agrees with the cut, so that the records themselves run short.
      if (length >= 12) PutU32At(bytes, 8, static_cast<uint32_t>(length - 12));
      TPmdMesh mesh;
      std::string error;
      EXPECT_FALSE(ReadPmd(bytes, "cut.pmd", mesh, error)) << "cut to " << length << " bytes";
      EXPECT_EQ(error.rfind("cut.pmd: ", 0), 0u) << error;
    }
  }
}

TEST(PmdReader, OldVersionsMoveSkinnedVerticesIntoModelSpace) {
  // Version 2: vertex 1 hangs on bone 1, at (2, 0, 0) turned a quarter about +Y.
  TPmdMesh mesh = SmallMesh(1);
  std::string bytes = WritePmd(mesh);
  PutU32At(bytes, 4, 2);
  TPmdMesh read;
  std::string error;
  ASSERT_TRUE(ReadPmd(bytes, "old.pmd", read, error)) << error;
  // Vertex 0 on bone 0 (translation (0, 1, 0)): (0, 0, 0) -> (0, 1, 0).
  EXPECT_NEAR(read.vertices[0].position[0], 0.0f, 1e-5f);
  EXPECT_NEAR(read.vertices[0].position[1], 1.0f, 1e-5f);
  // Vertex 1 (1, 2, 0) turned +90 degrees about +Y is (0, 2, -1), then moved by (2, 0, 0).
  EXPECT_NEAR(read.vertices[1].position[0], 2.0f, 1e-5f);
  EXPECT_NEAR(read.vertices[1].position[1], 2.0f, 1e-5f);
  EXPECT_NEAR(read.vertices[1].position[2], -1.0f, 1e-5f);
  // Its normal (0, 1, 0) lies along the turn's axis and stays.
  EXPECT_NEAR(read.vertices[1].normal[1], 1.0f, 1e-5f);
}

TEST(PmdReader, ModelMeshStandsUpAndWindsClockwise) {
  TPmdMesh mesh = SmallMesh(2);
  const TModelMesh model = PmdToModelMesh(mesh, "Stone", 2.0f, 1);
  EXPECT_EQ(model.material, "Stone");
  ASSERT_EQ(model.vertices.size(), 4u);
  // (1, 2, 0) with +Y up: x stays, up becomes +Z, the mesh's +Z becomes -Y; scaled by 2.
  EXPECT_EQ(model.vertices[1].position, (std::array<float, 3>{2.0f, -0.0f, 4.0f}));
  EXPECT_EQ(model.vertices[1].normal, (std::array<float, 3>{0.0f, -0.0f, 1.0f}));
  // The second texture set.
  EXPECT_EQ(model.vertices[1].uv, (std::array<float, 2>{2.0f, 0.0f}));
  EXPECT_EQ(model.indices, (std::vector<uint32_t>{0, 2, 1, 0, 3, 2}));
  // A set the mesh lacks falls back to the first.
  EXPECT_EQ(PmdToModelMesh(mesh, "Stone", 1.0f, 5).vertices[1].uv, (std::array<float, 2>{1.0f, 0.0f}));
}

TEST(PsaReader, WrittenAnimationReadsBackAndLyingCountsAreRefused) {
  TPsaAnimation animation;
  animation.name = "idle";
  animation.frameTime = 33.3f;
  animation.boneCount = 2;
  for (int f = 0; f < 3; ++f) {
    for (int b = 0; b < 2; ++b) animation.states.push_back({{float(f), float(b), 0}, {0, 0, 0, 1}});
  }
  const std::string good = WritePsa(animation);
  TPsaAnimation read;
  std::string error;
  ASSERT_TRUE(ReadPsa(good, "idle.psa", read, error)) << error;
  EXPECT_EQ(read.name, "idle");
  EXPECT_EQ(read.FrameCount(), 3u);
  EXPECT_EQ(read.states[5].translation, (std::array<float, 3>{2, 1, 0}));

  // name length 4 at 12, name at 16, frame time at 20, bones at 24, frames at 28
  struct TCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* reason;
  };
  const TCase cases[] = {
      {"another magic", [](std::string& b) { b[3] = 'X'; }, "does not begin with \"PSSA\""},
      {"name beyond the data", [](std::string& b) { PutU32At(b, 12, 1u << 30); }, "the animation's name"},
      {"frames beyond the data", [](std::string& b) { PutU32At(b, 28, 0x10000000u); }, "need"},
      {"bones times frames past 32 bits", [](std::string& b) { PutU32At(b, 24, 0x10000u); PutU32At(b, 28, 0x10000u); }, "need"},
      {"bytes of the states wrapping round 64 bits", [](std::string& b) { PutU32At(b, 24, 0x80000000u); PutU32At(b, 28, 0x80000000u); }, "need"},
      {"frame time that is no number", [](std::string& b) { PutFloatAt(b, 20, NAN); }, "the frame time holds"},
      {"negative frame time", [](std::string& b) { PutFloatAt(b, 20, -1.0f); }, "below 0"},
      {"a state left over", [](std::string& b) { PutU32At(b, 28, 2); }, "bytes follow the bone states"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(ReadPsa(bytes, "walk.psa", read, error));
    EXPECT_EQ(error.rfind("walk.psa: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}
