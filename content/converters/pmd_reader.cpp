/*
 * Reads and writes two little-endian binary formats, meshes (PSMD) and skeletal animations (PSSA),
 * and converts a mesh to the program's own model form. Both readers check the header first, then
 * walk the data with a CReader whose checks throw TReadError; ReadPmd and ReadPsa catch it and
 * return false with an emptied result and a text that begins with the given name. Old mesh
 * versions are moved into model space after reading, so callers get one kind of coordinates. The
 * writers put out the fields in the order the readers take them.
 */
#include "content/converters/pmd_reader.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace content {
namespace {

// Four bytes of magic, then the version and the data size as 32-bit numbers.
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kBlendSize = 4 + 16;      // four bone indices, four weights
constexpr std::size_t kBoneStateSize = 12 + 16;  // translation, rotation
// The largest value of a byte, which is why ReadPmd keeps the bone count below it.
constexpr uint8_t kNoBone = 255;

// Internal to this file and not derived from std::exception, so a function that lets it out needs
// ReadPmd's or ReadPsa's kind of catch around it.
struct TReadError {
  std::string reason;
};

// Reads little-endian values from the bytes after the header; every read checks that the
// bytes are there, every count that its records fit into what is left.
class CReader {
 public:
  // Starts behind the header, so ReadHeader must have accepted the bytes first: with fewer than
  // 12, the unsigned subtraction in Left would wrap to a huge number. Only a reference is kept, so
  // the bytes must outlive the reader.
  explicit CReader(const std::string& bytes) : m_Bytes(bytes), m_At(kHeaderSize) {}

  std::size_t Left() const { return m_Bytes.size() - m_At; }

  // Compares with what is left instead of adding count to m_At, a sum that could overflow.
  void Need(std::size_t count, const char* what) const {
    if (count > Left()) {
      throw TReadError{std::string(what) + " runs past the end of the file (offset " + std::to_string(m_At) + ", " +
                       std::to_string(count) + " bytes wanted, " + std::to_string(Left()) + " left)"};
    }
  }

  // Put together from single bytes, so the result does not depend on the machine's byte order or
  // alignment: 2C 01 00 00 gives 300. The casts come before the shifts, because shifting a byte by
  // 24 as a signed int could overflow.
  uint32_t U32(const char* what) {
    Need(4, what);
    const auto* p = reinterpret_cast<const unsigned char*>(m_Bytes.data() + m_At);
    m_At += 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }

  uint16_t U16(const char* what) {
    Need(2, what);
    const auto* p = reinterpret_cast<const unsigned char*>(m_Bytes.data() + m_At);
    m_At += 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }

  uint8_t U8(const char* what) {
    Need(1, what);
    return static_cast<uint8_t>(m_Bytes[m_At++]);
  }

  // Copies the bits instead of converting the number. NaN and infinity are refused here, so code
  // using the values that were read need not test for them.
  float Float(const char* what) {
    const uint32_t bits = U32(what);
    float value;
    std::memcpy(&value, &bits, 4);
    if (!std::isfinite(value)) {
      // U32 has already moved on by four bytes, so the value's own offset is m_At - 4.
      throw TReadError{std::string(what) + " holds a value that is no finite number (offset " + std::to_string(m_At - 4) +
                       ")"};
    }
    return value;
  }

  // Reads in index order, as PutFloats writes.
  template <std::size_t N>
  std::array<float, N> Floats(const char* what) {
    std::array<float, N> values;
    for (float& v : values) v = Float(what);
    return values;
  }

  // A count of records of `recordSize` bytes each that must fit into the bytes left.
  uint32_t Count(const char* what, std::size_t recordSize) {
    const uint32_t count = U32(what);
    // Multiplied in 64 bits, as a 32-bit product could wrap and pass. Checking before the caller
    // resizes keeps a damaged count from asking for gigabytes. For records of varying length,
    // recordSize is the smallest one, and the later reads check the rest.
    if (recordSize > 0 && static_cast<uint64_t>(count) * recordSize > Left()) {
      throw TReadError{std::string(what) + " " + std::to_string(count) + " needs " +
                       std::to_string(static_cast<uint64_t>(count) * recordSize) + " bytes; " +
                       std::to_string(Left()) + " are left"};
    }
    return count;
  }

  std::string String(const char* what) {
    // The text has a length in front and no terminator. Count with records of one byte makes sure
    // that it fits; substr alone would silently return less.
    const uint32_t length = Count(what, 1);
    std::string text = m_Bytes.substr(m_At, length);
    m_At += length;
    return text;
  }

  // Translation first, then rotation, 28 bytes together; PutBoneState and kBoneStateSize must
  // follow any change here.
  TPmdBoneState BoneState(const char* what) {
    TPmdBoneState state;
    state.translation = Floats<3>(what);
    state.rotation = Floats<4>(what);
    return state;
  }

  // Left-over bytes mean that the data was not laid out as it was read, so they are an error and
  // not ignored.
  void End(const char* what) const {
    if (Left() != 0) throw TReadError{std::to_string(Left()) + " bytes follow the " + what};
  }

 private:
  const std::string& m_Bytes;
  std::size_t m_At;
};

// Checks the header; the version it names.
uint32_t ReadHeader(const std::string& bytes, const char* magic, uint32_t oldest, uint32_t newest) {
  // Must come before the other tests, which read the first 12 bytes without looking at the length.
  if (bytes.size() < kHeaderSize) throw TReadError{"shorter than its 12-byte header"};
  if (bytes.compare(0, 4, magic, 4) != 0) throw TReadError{std::string("does not begin with \"") + magic + "\""};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto u32 = [p](std::size_t at) {
    return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
           static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
  };
  const uint32_t version = u32(4);
  if (version < oldest || version > newest) {
    throw TReadError{"version " + std::to_string(version) + " (this reader takes " + std::to_string(oldest) + " to " +
                     std::to_string(newest) + ")"};
  }
  const uint64_t size = u32(8);
  // The size in the header does not include the header itself. A file of 100 bytes must say 88, so
  // both cut and lengthened files are refused.
  if (size != bytes.size() - kHeaderSize) {
    throw TReadError{"its header gives " + std::to_string(size) + " bytes of data; the file holds " +
                     std::to_string(bytes.size() - kHeaderSize)};
  }
  return version;
}

void PutU32(std::string& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  out.append(b, 4);
}

void PutFloat(std::string& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  PutU32(out, bits);
}

template <std::size_t N>
void PutFloats(std::string& out, const std::array<float, N>& values) {
  for (float v : values) PutFloat(out, v);
}

void PutBoneState(std::string& out, const TPmdBoneState& state) {
  PutFloats(out, state.translation);
  PutFloats(out, state.rotation);
}

// Takes the finished body because its size goes in front of it; the 12 header bytes are not
// counted, as ReadHeader expects.
std::string WithHeader(const char* magic, uint32_t version, const std::string& body) {
  std::string out(magic, 4);
  PutU32(out, version);
  PutU32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// `v` turned by the quaternion (x, y, z, w), normalised first; a quaternion of no length
// turns nothing.
std::array<float, 3> Rotate(const std::array<float, 4>& q, const std::array<float, 3>& v) {
  const double length = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
  // Written as a negation so that a NaN length also returns v unchanged.
  if (!(length > 1e-12)) return v;
  const double x = q[0] / length, y = q[1] / length, z = q[2] / length, w = q[3] / length;
  // t = 2 q x v; v' = v + w t + q x t
  const double tx = 2 * (y * v[2] - z * v[1]), ty = 2 * (z * v[0] - x * v[2]), tz = 2 * (x * v[1] - y * v[0]);
  return {static_cast<float>(v[0] + w * tx + (y * tz - z * ty)), static_cast<float>(v[1] + w * ty + (z * tx - x * tz)),
          static_cast<float>(v[2] + w * tz + (x * ty - y * tx))};
}

// Versions 1 and 2 hold a skinned vertex in the frame of its bones' rest states: weighs the
// vertex through them into the model's space.
void SkinToModelSpace(TPmdMesh& mesh) {
  // Without bones there is no frame to leave, and the vertices stay as they were read.
  if (mesh.bones.empty()) return;
  for (TPmdVertex& vertex : mesh.vertices) {
    std::array<double, 3> position{}, normal{};
    bool any = false;
    for (int k = 0; k < 4; ++k) {
      const uint8_t b = vertex.bones[k];
      // Skips unused slots and the index equal to the bone count, which names no entry in bones. A
      // vertex with only such slots is left unchanged by the test on any below.
      if (b == kNoBone || b >= mesh.bones.size()) continue;
      any = true;
      const TPmdBoneState& bone = mesh.bones[b];
      const std::array<float, 3> p = Rotate(bone.rotation, vertex.position);
      const std::array<float, 3> n = Rotate(bone.rotation, vertex.normal);
      for (int i = 0; i < 3; ++i) {
        // With weights of 0.5 on two unrotated bones at (0, 1, 0) and (0, 3, 0), a vertex at (1,
        // 0, 0) lands at (1, 2, 0). The sums go into separate variables because each bone must
        // start from the vertex as it was read.
        position[i] += vertex.weights[k] * (double(p[i]) + bone.translation[i]);
        normal[i] += vertex.weights[k] * double(n[i]);
      }
    }
    if (!any) continue;
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (int i = 0; i < 3; ++i) {
      vertex.position[i] = static_cast<float>(position[i]);
      // A blend of differently turned normals is shorter than 1, so it is brought back to unit
      // length; if they cancel out, the old normal stays.
      if (length > 1e-12) vertex.normal[i] = static_cast<float>(normal[i] / length);
    }
    // Finite inputs can still add up to more than a float holds, so the result is tested again.
    if (!std::isfinite(vertex.position[0]) || !std::isfinite(vertex.position[1]) || !std::isfinite(vertex.position[2])) {
      throw TReadError{"a vertex weighed through its bones lands at no finite place"};
    }
  }
}

}  // namespace

// Reads in file order: vertices, faces, bones and, from version 2, prop points. The mesh is
// emptied at the start and again on a format error, so the caller does not see a half-read one.
bool ReadPmd(const std::string& bytes, const std::string& name, TPmdMesh& mesh, std::string& error) {
  mesh = TPmdMesh();
  try {
    mesh.version = ReadHeader(bytes, "PSMD", kPmdOldestVersion, kPmdNewestVersion);
    CReader reader(bytes);
    const uint32_t vertexCount = reader.U32("the vertex count");
    // Versions before 4 store no such count and have one set.
    mesh.uvSets = mesh.version >= 4 ? reader.U32("the texture-set count") : 1;
    if (mesh.uvSets > kPmdMaxUvSets) {
      throw TReadError{"the texture-set count " + std::to_string(mesh.uvSets) + " is above " +
                       std::to_string(kPmdMaxUvSets)};
    }
    // Position and normal take 24 bytes, each texture set 8 and the blend 20, so one set makes 52.
    // Count cannot do this test, because the number of sets stands between the vertex count and
    // the vertices.
    const std::size_t vertexSize = 24 + 8 * static_cast<std::size_t>(mesh.uvSets) + kBlendSize;
    if (static_cast<uint64_t>(vertexCount) * vertexSize > reader.Left()) {
      throw TReadError{"the vertex count " + std::to_string(vertexCount) + " needs " +
                       std::to_string(static_cast<uint64_t>(vertexCount) * vertexSize) + " bytes; " +
                       std::to_string(reader.Left()) + " are left"};
    }
    mesh.vertices.resize(vertexCount);
    for (TPmdVertex& vertex : mesh.vertices) {
      vertex.position = reader.Floats<3>("a vertex position");
      vertex.normal = reader.Floats<3>("a vertex normal");
      vertex.uvs.resize(mesh.uvSets);
      for (auto& uv : vertex.uvs) uv = reader.Floats<2>("a texture coordinate");
      for (uint8_t& b : vertex.bones) b = reader.U8("a vertex blend");
      vertex.weights = reader.Floats<4>("a vertex blend");
    }

    // A face is three 16-bit vertex indices, 6 bytes.
    const uint32_t faceCount = reader.Count("the face count", 6);
    mesh.faces.resize(faceCount);
    for (auto& face : mesh.faces) {
      for (uint16_t& index : face) {
        index = reader.U16("a face");
        // Later code can then use face indices on the vertices without testing them.
        if (index >= vertexCount) {
          throw TReadError{"a face points at vertex " + std::to_string(index) + " of " + std::to_string(vertexCount)};
        }
      }
    }

    const uint32_t boneCount = reader.Count("the bone count", kBoneStateSize);
    // At most 254 bones: the bone count itself is also a valid blend index, and at 255 it would be
    // the same as kNoBone.
    if (boneCount >= kNoBone) {
      throw TReadError{"the bone count " + std::to_string(boneCount) + " is more than blends can name"};
    }
    mesh.bones.resize(boneCount);
    for (TPmdBoneState& bone : mesh.bones) bone = reader.BoneState("a bone's rest state");
    // A blend names a bone, 255 for none, or the bone count itself: the mesh's own frame.
    for (const TPmdVertex& vertex : mesh.vertices) {
      for (uint8_t b : vertex.bones) {
        // The blends come before the bone count in the file, so they can be tested only now.
        if (b != kNoBone && b > boneCount) {
          throw TReadError{"a vertex blend names bone " + std::to_string(b) + " of " + std::to_string(boneCount)};
        }
      }
    }

    if (mesh.version >= 2) {
      // The smallest record is 33 bytes: a name length of 0, a bone state and the bone's byte.
      // Longer names are checked as they are read.
      const uint32_t propCount = reader.Count("the prop-point count", 4 + kBoneStateSize + 1);
      mesh.propPoints.resize(propCount);
      for (TPmdPropPoint& prop : mesh.propPoints) {
        prop.name = reader.String("a prop point's name");
        prop.position = reader.Floats<3>("a prop point");
        prop.rotation = reader.Floats<4>("a prop point");
        prop.bone = reader.U8("a prop point's bone");
        // Stricter than for blends: here the bone count itself is refused, and only 255 stands for
        // no bone.
        if (prop.bone != kNoBone && prop.bone >= boneCount) {
          throw TReadError{"prop point \"" + prop.name + "\" names bone " + std::to_string(prop.bone) + " of " +
                           std::to_string(boneCount)};
        }
      }
      reader.End("prop points");
    } else {
      reader.End("bones");
    }
    // Has to wait until the bones are read, since they follow the vertices. The version field
    // keeps its old number although the vertices are now in model space.
    if (mesh.version <= 2) SkinToModelSpace(mesh);
  } catch (const TReadError& failure) {
    error = name + ": " + failure.reason;
    mesh = TPmdMesh();
    return false;
  }
  return true;
}

std::string WritePmd(const TPmdMesh& mesh) {
  // Versions 1 and 2 are not written: their vertices are in model space after ReadPmd, and reading
  // them back under the old number would move them through the bones a second time. Version 3 has
  // no field for the number of texture sets, so anything but one set needs 4.
  const uint32_t version = mesh.uvSets == 1 && mesh.version <= 3 ? 3 : 4;
  std::string body;
  PutU32(body, static_cast<uint32_t>(mesh.vertices.size()));
  if (version >= 4) PutU32(body, mesh.uvSets);
  for (const TPmdVertex& vertex : mesh.vertices) {
    PutFloats(body, vertex.position);
    PutFloats(body, vertex.normal);
    for (uint32_t s = 0; s < mesh.uvSets; ++s) {
      // The header promises uvSets pairs for every vertex; missing ones are filled with (0, 0), as
      // a shorter record would shift everything behind it.
      PutFloats(body, s < vertex.uvs.size() ? vertex.uvs[s] : std::array<float, 2>{});
    }
    body.append(reinterpret_cast<const char*>(vertex.bones.data()), 4);
    PutFloats(body, vertex.weights);
  }
  PutU32(body, static_cast<uint32_t>(mesh.faces.size()));
  for (const auto& face : mesh.faces) {
    for (uint16_t index : face) {
      const char b[2] = {static_cast<char>(index), static_cast<char>(index >> 8)};
      body.append(b, 2);
    }
  }
  PutU32(body, static_cast<uint32_t>(mesh.bones.size()));
  for (const TPmdBoneState& bone : mesh.bones) PutBoneState(body, bone);
  // Written even when there are none, because versions 3 and 4 both expect the count.
  PutU32(body, static_cast<uint32_t>(mesh.propPoints.size()));
  for (const TPmdPropPoint& prop : mesh.propPoints) {
    PutU32(body, static_cast<uint32_t>(prop.name.size()));
    body += prop.name;
    PutFloats(body, prop.position);
    PutFloats(body, prop.rotation);
    body.push_back(static_cast<char>(prop.bone));
  }
  return WithHeader("PSMD", version, body);
}

// Works as ReadPmd does: the result is emptied first and again on a format error. The states are
// read as one flat run of bones times frames.
bool ReadPsa(const std::string& bytes, const std::string& name, TPsaAnimation& animation, std::string& error) {
  animation = TPsaAnimation();
  try {
    ReadHeader(bytes, "PSSA", kPsaVersion, kPsaVersion);
    CReader reader(bytes);
    animation.name = reader.String("the animation's name");
    animation.frameTime = reader.Float("the frame time");
    // A frame time of exactly 0 is accepted.
    if (animation.frameTime < 0.0f) throw TReadError{"the frame time is below 0"};
    animation.boneCount = reader.U32("the bone count");
    const uint32_t frameCount = reader.U32("the frame count");
    // The product of two 32-bit numbers fits in 64 bits, so it cannot wrap.
    const uint64_t states = static_cast<uint64_t>(animation.boneCount) * frameCount;
    // Compared as counts of states: their bytes can pass 64 bits.
    if (states > reader.Left() / kBoneStateSize) {
      throw TReadError{std::to_string(animation.boneCount) + " bones in " + std::to_string(frameCount) + " frames need " +
                       (states <= UINT64_MAX / kBoneStateSize ? std::to_string(states * kBoneStateSize)
                                                              : "more than " + std::to_string(UINT64_MAX)) +
                       " bytes; " + std::to_string(reader.Left()) + " are left"};
    }
    animation.states.resize(static_cast<std::size_t>(states));
    for (TPmdBoneState& state : animation.states) state = reader.BoneState("a bone state");
    reader.End("bone states");
  } catch (const TReadError& failure) {
    error = name + ": " + failure.reason;
    animation = TPsaAnimation();
    return false;
  }
  return true;
}

// Frames are not stored as a number of their own; FrameCount supplies it, and it must match the
// length of states or ReadPsa will refuse the result.
std::string WritePsa(const TPsaAnimation& animation) {
  std::string body;
  PutU32(body, static_cast<uint32_t>(animation.name.size()));
  body += animation.name;
  PutFloat(body, animation.frameTime);
  PutU32(body, animation.boneCount);
  PutU32(body, static_cast<uint32_t>(animation.FrameCount()));
  for (const TPmdBoneState& state : animation.states) PutBoneState(body, state);
  return WithHeader("PSSA", kPsaVersion, body);
}

TModelMesh PmdToModelMesh(const TPmdMesh& mesh, const std::string& material, float scale, uint32_t uvSet) {
  TModelMesh out;
  out.material = material;
  out.vertices.reserve(mesh.vertices.size());
  for (const TPmdVertex& v : mesh.vertices) {
    TModelVertex vertex;
    // A quarter turn about +X: the mesh's up (+Y) becomes +Z.
    vertex.position = {scale * v.position[0], -scale * v.position[2], scale * v.position[1]};
    vertex.normal = {v.normal[0], -v.normal[2], v.normal[1]};
    // A set the vertex does not have falls back to set 0; a vertex without sets keeps the default
    // uv.
    if (!v.uvs.empty()) vertex.uv = v.uvs[uvSet < v.uvs.size() ? uvSet : 0];
    out.vertices.push_back(vertex);
  }
  out.indices.reserve(mesh.faces.size() * 3);
  // Swaps the last two corners, so 0 1 2 becomes 0 2 1. The quarter turn is a pure rotation and
  // does not mirror the mesh, so the reversed winding comes from this swap alone.
  for (const auto& face : mesh.faces) out.indices.insert(out.indices.end(), {face[0], face[2], face[1]});
  return out;
}

}  // namespace content
