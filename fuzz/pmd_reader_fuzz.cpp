// The 0 A.D. mesh and animation readers of the content pipeline over arbitrary bytes: what
// they accept holds faces within its vertices and finite numbers, writes back to a file
// that reads the same, and turns into a model mesh of whole triangles. The first byte
// chooses the reader, so that one corpus feeds both.
#include "content/converters/animals.h"
#include "content/converters/pmd_reader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

bool Finite(const float* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

void Mesh(const std::string& bytes) {
  content::TPmdMesh mesh;
  std::string error;
  if (!content::ReadPmd(bytes, "fuzz.pmd", mesh, error)) {
    if (error.rfind("fuzz.pmd: ", 0) != 0 || !mesh.vertices.empty()) std::abort();
    return;
  }
  for (const auto& face : mesh.faces) {
    for (uint16_t index : face) {
      if (index >= mesh.vertices.size()) std::abort();
    }
  }
  for (const content::TPmdVertex& v : mesh.vertices) {
    if (!Finite(v.position.data(), 3) || v.uvs.size() != mesh.uvSets) std::abort();
  }
  const content::TModelMesh model = content::PmdToModelMesh(mesh, "fuzz", 1.0f, 1);
  if (model.indices.size() != 3 * mesh.faces.size() || model.vertices.size() != mesh.vertices.size()) std::abort();
  // An accepted mesh with bones becomes a skinned template (its rest pose as a two-frame
  // cycle) or is refused with std::invalid_argument; the template writes into a pack.
  if (!mesh.bones.empty()) {
    content::TPsaAnimation rest;
    rest.boneCount = static_cast<uint32_t>(mesh.bones.size());
    rest.frameTime = 40.0f;
    rest.states = mesh.bones;
    rest.states.insert(rest.states.end(), mesh.bones.begin(), mesh.bones.end());
    try {
      const content::TSkinnedTemplate skinned = content::MakeSkinnedTemplate(mesh, rest, "fuzz", 2.0f, 4);
      if (skinned.keys.size() != mesh.bones.size()) std::abort();
      content::TModel model;
      content::AddSkinnedCopy(model, skinned, "HA_fuzz", content::kIdentity);
      ScenePack::Scene scene;
      content::AddModel(scene, model);
    } catch (const std::invalid_argument&) {
    }
  }
  // The reader moves versions 1 and 2 into the model's space: they write as version 3 or 4.
  if (mesh.version >= 3) {
    content::TPmdMesh again;
    if (!content::ReadPmd(content::WritePmd(mesh), "again.pmd", again, error)) std::abort();
    if (again.vertices.size() != mesh.vertices.size() || again.faces != mesh.faces) std::abort();
  }
}

void Animation(const std::string& bytes) {
  content::TPsaAnimation animation;
  std::string error;
  if (!content::ReadPsa(bytes, "fuzz.psa", animation, error)) {
    if (error.rfind("fuzz.psa: ", 0) != 0) std::abort();
    return;
  }
  if (animation.boneCount != 0 && animation.states.size() % animation.boneCount != 0) std::abort();
  content::TPsaAnimation again;
  if (!content::ReadPsa(content::WritePsa(animation), "again.psa", again, error)) std::abort();
  if (again.states.size() != animation.states.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    Animation(bytes);
  } else {
    Mesh(bytes);
  }
  return 0;
}
