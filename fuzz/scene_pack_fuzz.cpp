// The scene-pack loader over arbitrary bytes, as a layer loads a pack. First the parse: a
// pack that parses serializes and parses again to the same message, and its materials'
// texture-map types give a template name; the loader's parse that leaves the large byte
// fields in the pack takes and refuses the same bytes and reads the same message. Then the whole build into a scene manager of an
// engine without a render system (the default hardware buffers and textures that hold
// nothing; embedded images are decoded, not made into textures): materials cloned from
// templates, meshes with their vertex and index buffers, tangents, skeletons, morph and
// node animations, cameras, lights and splines. A pack the loader cannot build raises its
// own error, whose text is one printable line that names no raw bytes; anything else that
// escapes the loader, or any memory fault, is a finding. The scene and everything the pack
// made are cleared between inputs.
#include "engine/geometry/spline.h"
#include "engine/scene_objects/skeleton.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/scene_pack/scene_pack.pb.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kPackGroup[] = "FuzzPack";

// The engine, made once for the process: a quiet log, the root without plug-ins, the
// software buffers, and the template materials the pack materials are cloned from (with
// the texture units that the loader fills and that ask for tangents).
struct TEngine {
  TEngine() {
    logs = std::make_unique<Ogre::LogManager>();
    // Silent, unless ORBIQUA_FUZZ_LOG is set (to look into a finding).
    logs->createLog("", true, std::getenv("ORBIQUA_FUZZ_LOG") != nullptr, true);
    root = std::make_unique<Ogre::Root>("", "", "");
    buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    // Texture units need a texture manager; this one makes textures that hold nothing.
    textures = std::make_unique<Ogre::DefaultTextureManager>();
    Ogre::MaterialManager::getSingleton().initialise();
    Ogre::ResourceGroupManager::getSingleton().createResourceGroup(kPackGroup, true);
    const std::vector<std::vector<const char*>> templates = {
        {"Diffuse"}, {"Diffuse", "Bump"}, {"Diffuse", "Lightmap"}, {"Diffuse", "Lightmap", "Bump"}};
    for (const auto& units : templates) {
      std::string name;
      for (const char* unit : units) name += std::string(name.empty() ? "" : "-") + unit;
      Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(
          name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
      Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
      for (const char* unit : units) pass->createTextureUnitState()->setName(unit);
    }
    scene = root->createSceneManager();
  }

  std::unique_ptr<Ogre::LogManager> logs;
  std::unique_ptr<Ogre::Root> root;
  std::unique_ptr<Ogre::DefaultHardwareBufferManager> buffers;
  std::unique_ptr<Ogre::DefaultTextureManager> textures;
  Ogre::SceneManager* scene = nullptr;
};

// One line of printable text of a bounded length.
bool IsReadable(const std::string& text) {
  if (text.empty() || text.size() > 2000) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

void CheckRoundTrip(const ScenePack::Scene& scene) {
  std::string bytes;
  if (!scene.SerializeToString(&bytes)) std::abort();
  ScenePack::Scene again;
  if (!ParseScenePack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), again) ||
      again.SerializeAsString() != bytes) {
    std::abort();
  }
  static const TTextureMapTypes types;
  for (const ScenePack::Material& material : scene.material()) {
    std::vector<std::string> names;
    for (const ScenePack::TextureMap& map : material.texturemap()) names.push_back(map.typename_());
    if (types.GetTemplateName(names).empty()) std::abort();
  }
}

// The whole load under a node of its own, as a layer's loader builds under the layer's
// root node; then everything the pack made goes.
void Build(TEngine& engine, const uint8_t* data, size_t size) {
  auto skeletons = std::make_unique<CSkeletonManager>();
  auto splines = std::make_unique<CSplineManager>();
  SceneLightMaskCounter() = 0;
  {
    CSceneLoader loader;
    loader.ResourceGroup = kPackGroup;
    loader.RootNode = engine.scene->getRootSceneNode()->createChildSceneNode();
    try {
      loader.BuildScene(data, size, engine.scene);
    } catch (const CScenePackError& e) {
      if (!IsReadable(e.what())) std::abort();
      if (std::getenv("ORBIQUA_FUZZ_LOG") != nullptr) std::fprintf(stderr, "%s\n", e.what());
    }
  }
  engine.scene->clearScene();
  engine.scene->destroyAllCameras();
  Ogre::ResourceGroupManager::getSingleton().clearResourceGroup(kPackGroup);
  skeletons.reset();
  splines.reset();
  // The passes of removed materials wait for the next frame to be freed; there is none.
  Ogre::Pass::processPendingPassUpdates();
}

}  // namespace

#ifdef ORBIQUA_UBSAN_SUPPRESSIONS
// The engine's singleton base stores its derived pointer while the derived object is being
// constructed; the suppressions leave that one report of the engine's pattern out.
extern "C" const char* __ubsan_default_options() {
  return "suppressions=" ORBIQUA_UBSAN_SUPPRESSIONS ":print_stacktrace=1";
}
#endif

// The loader's parse that leaves the large byte fields in the pack takes and refuses what
// the parser does, and, its fields put back, reads the same message.
void CheckInPlace(const uint8_t* data, size_t size, bool parsed, const ScenePack::Scene& scene) {
  ScenePack::Scene lean;
  TPackBytes held;
  if (ParseScenePackInPlace(data, size, lean, held) != parsed) std::abort();
  if (!parsed || (held.Meshes.empty() && held.Images.empty())) return;
  const auto text = [](const TPackBytes::TSpan& span) {
    return std::string(reinterpret_cast<const char*>(span.Data), span.Size);
  };
  size_t next = 0;
  for (ScenePack::GeomObject& object : *lean.mutable_geomobject()) {
    for (ScenePack::MeshFrame& frame : *object.mutable_meshframe()) {
      for (ScenePack::Mesh& mesh : *frame.mutable_mesh()) {
        if (next >= held.Meshes.size()) std::abort();
        if (mesh.has_vertices()) mesh.set_vertices(text(held.Meshes[next].Vertices));
        if (mesh.has_indices()) mesh.set_indices(text(held.Meshes[next].Indices));
        ++next;
      }
    }
  }
  if (next != held.Meshes.size() || static_cast<size_t>(lean.textureimage_size()) != held.Images.size()) std::abort();
  for (int i = 0; i < lean.textureimage_size(); ++i) lean.mutable_textureimage(i)->set_data(text(held.Images[i]));
  if (lean.SerializeAsString() != scene.SerializeAsString()) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TEngine* engine = new TEngine;  // lives to the end of the process
  ScenePack::Scene scene;
  const bool parsed = ParseScenePack(data, size, scene);
  if (parsed) CheckRoundTrip(scene);
  CheckInPlace(data, size, parsed, scene);
  Build(*engine, data, size);
  return 0;
}
