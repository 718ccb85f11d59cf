// Scene packs (".SSS": one ScenePack::Scene message) turned into engine objects: textures,
// materials, meshes, entities, scene nodes with their animations, cameras, lights and
// splines. Each content layer owns one loader and loads its packs through it; objects that
// need only textures use a loader's texture loading alone.
//
// The loader's operations live in several sources:
//   engine/scene_loader.cpp     construction, LoadScene, BuildScene, texture variants, timings
//   engine/scene_materials.cpp  textures and materials
//   engine/scene_meshes.cpp     meshes, entities, skinning, morphs, tangents
//   engine/tangent_cache.cpp    the tangent-cache file
//   engine/scene_nodes.cpp      nodes, node animation, cameras, lights, splines
#pragma once

#include "engine/scene_pack/scene_pack.pb.h"

#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreTexture.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ogre {
class Light;
class SceneManager;
class SceneNode;
class SubMesh;
}  // namespace Ogre

// Timing of one pack file: up to ten stages, each with its start and duration, in seconds
// since the moment the first loader took a timestamp (monotonic clock).
struct TLoadTimings {
  struct TStage {
    double Start = 0.0;
    double Duration = 0.0;
  };
  double Start = 0.0;
  double End = 0.0;  // equals Start until a failure closes the record
  TStage Stages[10];
  uint64_t Count = 0;  // closed stages

  // Seconds since the process-wide epoch (the first call sets it).
  static double Now();
  // A record whose start, end and first stage start are now.
  static TLoadTimings Begin();
  // Closes the open stage and opens the next one (no change once ten are closed).
  static void Mark(TLoadTimings& record);
  // Ends the record after a failure: the open stage closes now, later stages are empty.
  static void Close(TLoadTimings& record);
};

// The texture-map types a pack's materials use, with the bit each stands for and the
// canonical name that builds the template material's name.
struct TTextureMapTypes {
  TTextureMapTypes();

  // The template material for a set of texture-map type names ("Diffuse" for none).
  std::string GetTemplateName(const std::vector<std::string>& typeNames) const;
  // The name of the texture unit that receives a map of that type.
  static std::string UnitName(const std::string& typeName);

  std::vector<std::pair<std::string, uint32_t>> Types;  // in table order
  std::map<uint32_t, std::string> CanonicalNames;      // by bit
};

// Where each element sits in a pack's vertex record; -1 for an absent element.
struct TVertexLayout {
  explicit TVertexLayout(uint32_t vertexFormat);

  int32_t Position = -1;
  int32_t Normal = -1;
  std::vector<int32_t> TexCoords;
  int32_t BlendWeights = -1;
  int32_t BlendIndices = -1;
  int32_t Size = 0;  // the record size the format implies
  int32_t Diffuse = -1;
};

// Vertices split for tangent space, with a tangent and a binormal per vertex.
struct TTangentData {
  std::vector<uint8_t> VertexBytes;  // whole vertex records in the mesh's own layout
  std::vector<uint16_t> Indices;     // triangle list
  std::vector<float> Tangents;       // 3 per vertex
  std::vector<float> Binormals;      // 3 per vertex

  // Reads the four arrays of one tangent-cache entry starting at `p` (the vertex byte count).
  // Returns the bytes consumed, or 0 when an array would run past `end` (the data is then
  // left empty).
  size_t Read(const uint8_t* p, const uint8_t* end);
};

// A pack that could not be loaded. what() is one line of printable text that names the
// pack and says what is wrong with it: "Scene pack clouds.SSS is damaged: ...", after
// "FAILED to parse scene file. " for a pack that does not parse.
class CScenePackError : public std::runtime_error {
 public:
  // `pack` is the file's name as the loader was given it (empty when unknown); `reason`
  // may hold any bytes: both are made printable for what().
  CScenePackError(const std::string& pack, const std::string& reason, bool unparsable);

  const std::string& Pack() const { return m_Pack; }
  const std::string& Reason() const { return m_Reason; }
  // The pack did not parse (cut short, or no pack at all), as opposed to a pack that
  // parsed but held something the loader could not build.
  bool Unparsable() const { return m_Unparsable; }

 private:
  std::string m_Pack;
  std::string m_Reason;
  bool m_Unparsable;
};

// Where the large byte fields of a pack lie in the pack's own bytes: each mesh's vertex
// records and index list, and each embedded image's data.
struct TPackBytes {
  struct TSpan {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
  };
  struct TMeshSpans {
    TSpan Vertices;
    TSpan Indices;
  };
  // Every mesh of every frame of every geometry object, in the order the message holds them.
  std::vector<TMeshSpans> Meshes;
  // Every texture image, in the order the message holds them.
  std::vector<TSpan> Images;
};

// Logs a failed load that the scene goes on without ("<ExceptionText>. <consequence>"),
// once per text: a damaged pack that two objects load is reported once.
void LogLoadFailure(const std::exception& error, const std::string& consequence);

class CSceneLoader {
 public:
  using TImageMap = std::map<std::string, const ScenePack::TextureImage*>;
  // The pack's geometry objects by name; they point into the parsed message.
  using TGeomObjectMap = std::map<std::string, const ScenePack::GeomObject*>;

  // Needs the engine root and its render system: the texture extensions follow its
  // capabilities.
  CSceneLoader();
  // Releases the loader's references; everything created stays in the engine.
  virtual ~CSceneLoader();
  CSceneLoader(const CSceneLoader&) = delete;
  CSceneLoader& operator=(const CSceneLoader&) = delete;

  // The best existing variant of a texture name for this render system.
  virtual bool ResolveTextureVariant(const std::string& requested, std::string& output);

  // Loads one pack; always 0 (a file that cannot be read is logged and builds nothing). A
  // pack that does not parse raises CScenePackError naming the file, its text beginning
  // "FAILED to parse scene file."; one whose contents cannot be built raises it too, after
  // "CSceneLoader: <its text>" is logged (once per text). What was built before the
  // failure stays; the caller logs what it goes on without.
  int LoadScene(const char* fileName, Ogre::SceneManager* sceneManager);
  // The same for bytes in memory; its errors name no pack. With `release`, which lets go of
  // `data`, the build calls it once the images are textures when the meshes' bytes are a
  // small part of the pack: those move into a block of their own first, so that the pack's
  // images and animation frames do not stay in memory beside the meshes being built.
  void BuildScene(const uint8_t* data, size_t size, Ogre::SceneManager* sceneManager,
                  const std::function<void()>& release = nullptr);

  // Textures and materials.
  // Makes sure a texture of the best variant exists (a manual texture, loaded on first use);
  // false when no variant exists or the engine refused to create the texture. Without
  // `mipmaps` a texture not yet loaded gets no smaller levels (for one that its programs
  // only sample where it is magnified).
  bool LoadTexture(const std::string& requested, std::string& output, bool mipmaps = true);
  // The texture of an embedded image, made once; null (logged) for an image that is
  // truncated or inconsistent.
  Ogre::TexturePtr CreateTextureFromImage(const ScenePack::TextureImage& image);
  void CreateMaterial(const ScenePack::Material& material, const TImageMap& images);

  // The vertex records and index list of a mesh: where they lie in the pack that BuildScene
  // is building, or the message's own fields for a message built elsewhere.
  TPackBytes::TMeshSpans MeshBytes(const ScenePack::Mesh& message) const;
  // The bytes of an embedded image, found in the same way.
  TPackBytes::TSpan ImageBytes(const ScenePack::TextureImage& image) const;

  // Meshes and entities.
  void CreateEntity(Ogre::SceneManager* sceneManager, Ogre::SceneNode* node, const ScenePack::GeomObject& object);
  Ogre::MeshPtr CreateMesh(Ogre::MeshPtr& mesh, Ogre::SceneManager* sceneManager, const std::string& meshName,
                           const ScenePack::MeshFrame& frame);
  Ogre::MeshPtr CreateMorphMesh(Ogre::MeshPtr& mesh, const std::string& meshName, const ScenePack::GeomObject& object);
  Ogre::SubMesh* CreateSubMesh(const std::string& name, const Ogre::MeshPtr& mesh, const ScenePack::Mesh& message,
                               Ogre::Vector3& boundsMin, Ogre::Vector3& boundsMax, std::vector<uint8_t>& blendData);
  Ogre::SubMesh* CreateMorphSubMesh(const std::string& name, const Ogre::MeshPtr& mesh, const ScenePack::Mesh& message,
                                    Ogre::Vector3& boundsMin, Ogre::Vector3& boundsMax);
  bool GenerateTangents(const ScenePack::Mesh& message);
  void ReadTangentCache();
  void RegisterMeshBones(const ScenePack::Mesh& message, const std::string& meshName);

  // Nodes, animation, cameras, lights and splines.
  Ogre::SceneNode* CreateObjectNode(Ogre::SceneManager* sceneManager, const TGeomObjectMap& objects,
                                    const ScenePack::GeomObject& object);
  Ogre::SceneNode* CreateNode(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                              const ScenePack::ObjectProperties& properties);
  Ogre::SceneNode* CreateCamera(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                const ScenePack::Camera& camera);
  Ogre::SceneNode* CreateLight(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent, const ScenePack::Light& light);
  void CreateSpline(Ogre::SceneNode* parent, const ScenePack::Spline& spline);
  // The parent of a camera, light or spline: the node stored under `parentName`, else the
  // root node.
  Ogre::SceneNode* FindParentNode(const std::string& parentName) const;

  // Results, read by the owner after loading.
  std::map<std::string, Ogre::SceneNode*> NodesByName;
  std::list<Ogre::MeshPtr> Meshes;
  std::list<Ogre::MaterialPtr> Materials;
  std::list<Ogre::Light*> Lights;
  std::list<std::string> SplineNames;

  TTangentData ScratchTangents;
  std::map<std::string, TTangentData> TangentCache;

  std::string ResourceGroup = "General";  // set by the owner right after construction
  // Whether the meshes' buffers keep a copy in memory, for code that reads them back (the
  // entity managers' batching, the picker). An owner whose meshes nothing reads back turns
  // it off before loading; skinned and morphing meshes keep their copies anyway, for the
  // engine's animation on the processor.
  bool ShadowBuffers = true;
  // Set by an owner that gives every skinned mesh a material that skins it on the card (a
  // vertex program that includes the skeletal animation): their buffers then follow
  // ShadowBuffers too, the engine never skinning them on the processor.
  bool SkinnedOnTheCard = false;
  // Set by an owner whose objects repeat a few models: an object whose one frame holds the
  // same static meshes as an earlier object of the build (bytes, materials and formats)
  // draws that object's mesh instead of a copy of its own. Skinned and morphing meshes are
  // never shared.
  bool ShareIdenticalMeshes = false;
  std::string TangentCacheFileName;       // named by the first pack
  bool TangentsGenerated = false;

  TTextureMapTypes TextureMapTypes;
  std::vector<std::string> TextureExtensions;  // best first

  std::map<std::string, TLoadTimings> LoadTimings;
  TLoadTimings* CurrentTimings = nullptr;

  Ogre::SceneNode* RootNode = nullptr;  // set by the owner, else the scene's root node

 private:
  // Chooses the texture extensions from the render system's capabilities.
  void ChooseTextureExtensions();

  // The large byte fields of the pack being built, left in its bytes by the parser; empty
  // outside BuildScene.
  std::unordered_map<const ScenePack::Mesh*, TPackBytes::TMeshSpans> m_HeldMeshes;
  std::unordered_map<const ScenePack::TextureImage*, TPackBytes::TSpan> m_HeldImages;
  // The meshes' bytes moved out of a pack that was let go of during the build.
  std::vector<uint8_t> m_MovedMeshBytes;
  // Moves the held meshes' bytes into m_MovedMeshBytes and calls `release` when they are at
  // most half of the pack's `size` bytes (or none are held at all); the held images are
  // forgotten either way, their textures made.
  void ReleasePack(size_t size, const std::function<void()>& release);
  // True while CreateMesh builds a mesh that nothing animates on the processor.
  bool m_BuildingStaticMesh = false;
  // The static meshes of the build so far that an identical frame may share, by a hash of
  // their frame's bytes (ShareIdenticalMeshes); empty outside BuildScene.
  struct TSharedMesh {
    const ScenePack::MeshFrame* Frame;
    Ogre::MeshPtr Mesh;
  };
  std::unordered_multimap<size_t, TSharedMesh> m_SharedMeshes;
  // The mesh of an earlier frame of the build that `frame` repeats, else null.
  Ogre::MeshPtr FindSharedMesh(const ScenePack::MeshFrame& frame, size_t hash) const;
  // A hash of what makes two static frames draw the same, or 0 for a frame that may not
  // share (skinned, or holding no mesh).
  size_t SharingHash(const ScenePack::MeshFrame& frame) const;
};

// Parses one pack as the loader does: at most 512 MiB, every required field present, no
// bytes after the message. False for anything else (the message is then cleared or partial).
bool ParseScenePack(const uint8_t* data, size_t size, ScenePack::Scene& scene);

// Parses a pack as ParseScenePack does, accepting and refusing the same bytes, but without
// copying the large byte fields: the meshes' vertices and indices and the images' data are
// left empty in `scene`, and `held` gets where each lies in `data` (which must outlive their
// use). A pack that the shortcut cannot walk (fields of wire type group) is parsed whole,
// its fields filled as usual and `held` left empty.
bool ParseScenePackInPlace(const uint8_t* data, size_t size, ScenePack::Scene& scene, TPackBytes& held);

// The process-wide count of lights that took a light-mask bit (at most 32).
uint32_t& SceneLightMaskCounter();
