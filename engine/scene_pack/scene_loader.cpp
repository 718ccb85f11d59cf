#include "engine/scene_pack/scene_loader.h"

#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/utilities/exception_text.h"
#include "services/files/tfile.h"
#include "services/log/log_line.h"
#include "services/log/log_once.h"
#include "services/text/printable_text.h"

#include <OgreException.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <google/protobuf/io/coded_stream.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <regex>
#include <stdexcept>

namespace {

// The largest pack the parser accepts.
constexpr size_t kScenePackLimit = 0x20000000;  // 512 MiB

std::chrono::steady_clock::time_point Epoch() {
  static const std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
  return epoch;
}

}  // namespace

// ---- load timings ------------------------------------------------------------------------

double TLoadTimings::Now() {
  const auto epoch = Epoch();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count();
}

TLoadTimings TLoadTimings::Begin() {
  TLoadTimings record;
  record.Start = record.End = record.Stages[0].Start = Now();
  return record;
}

void TLoadTimings::Mark(TLoadTimings& record) {
  const double now = Now();
  if (record.Count >= 10) return;
  TStage& stage = record.Stages[record.Count];
  stage.Duration = now - stage.Start;
  ++record.Count;
  if (record.Count < 10) record.Stages[record.Count].Start = now;
}

void TLoadTimings::Close(TLoadTimings& record) {
  record.End = Now();
  if (record.Count < 10) {
    TStage& open = record.Stages[record.Count];
    open.Duration = record.End - open.Start;
    for (uint64_t i = record.Count + 1; i < 10; ++i) {
      record.Stages[i].Start = record.End;
      record.Stages[i].Duration = 0.0;
    }
  }
  record.Count = 10;
}

// ---- errors -------------------------------------------------------------------------------

namespace {

// The words that begin the text of a pack that does not parse.
const char kUnparsableText[] = "FAILED to parse scene file.";

std::string PackErrorText(const std::string& pack, const std::string& reason, bool unparsable) {
  const std::string shown = PrintableText(reason, 400);
  const std::string lead = unparsable ? std::string(kUnparsableText) + " " : std::string();
  if (pack.empty()) return lead + "Scene pack is damaged: " + shown;
  return lead + "Scene pack " + PrintableText(pack) + " is damaged: " + shown;
}

}  // namespace

CScenePackError::CScenePackError(const std::string& pack, const std::string& reason, bool unparsable)
    : std::runtime_error(PackErrorText(pack, reason, unparsable)), m_Pack(pack), m_Reason(reason), m_Unparsable(unparsable) {}

void LogLoadFailure(const std::exception& error, const std::string& consequence) {
  static COnceLog once;
  std::string text = ExceptionText(error);
  if (!text.empty() && text.back() != '.') text += '.';
  once.Log(text + " " + consequence);
}

// ---- parsing -----------------------------------------------------------------------------

bool ParseScenePack(const uint8_t* data, size_t size, ScenePack::Scene& scene) {
  scene.Clear();
  if (size > kScenePackLimit || (size > 0 && !data)) return false;
  google::protobuf::io::CodedInputStream stream(data, static_cast<int>(size));
  stream.SetTotalBytesLimit(static_cast<int>(kScenePackLimit));
  // Checks the required fields of every message, however deep. An end-group or zero tag
  // stops the parser early: bytes left after it mean the file is no pack.
  return scene.ParseFromCodedStream(&stream) && stream.ConsumedEntireMessage();
}

namespace {

// ---- parsing in place ---------------------------------------------------------------------
// The parser copies every byte field into the message. For the large ones (vertices,
// indices, images) a copy of the pack is written first with those fields empty (a few bytes
// each, the lengths of the messages around them shrunk to match), the copy is parsed, and
// the fields' places in the pack are kept aside. The copy holds the rest of the pack's
// fields byte for byte, so that it parses exactly when the pack does.

// The messages on the way to a large field; any other message is copied as it stands.
enum class EHeldKind { Scene, GeomObject, MeshFrame, Mesh, TextureImage, Other };

EHeldKind ChildKind(EHeldKind parent, uint32_t field) {
  switch (parent) {
    case EHeldKind::Scene:
      return field == 1 ? EHeldKind::TextureImage : field == 3 ? EHeldKind::GeomObject : EHeldKind::Other;
    case EHeldKind::GeomObject:
      return field == 3 ? EHeldKind::MeshFrame : EHeldKind::Other;
    case EHeldKind::MeshFrame:
      return field == 2 ? EHeldKind::Mesh : EHeldKind::Other;
    default:
      return EHeldKind::Other;
  }
}

// Mesh.vertices (4), Mesh.indices (6), TextureImage.data (2).
bool IsHeldField(EHeldKind kind, uint32_t field) {
  return (kind == EHeldKind::Mesh && (field == 4 || field == 6)) || (kind == EHeldKind::TextureImage && field == 2);
}

// A varint of at most `maxBytes` bytes; false when it runs past `end` or is longer.
bool ReadVarint(const uint8_t*& p, const uint8_t* end, int maxBytes, uint64_t& value) {
  value = 0;
  for (int i = 0; i < maxBytes && p < end; ++i) {
    const uint8_t byte = *p++;
    value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) return true;
  }
  return false;
}

size_t VarintSize(uint64_t value) {
  size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

void PutVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// One field of a message: its tag's bytes, and its value (for a length-delimited field, the
// bytes after the length).
struct TWireField {
  uint32_t Number = 0;
  uint32_t WireType = 0;
  const uint8_t* Tag = nullptr;
  const uint8_t* AfterTag = nullptr;
  const uint8_t* Value = nullptr;
  const uint8_t* End = nullptr;  // past the field

  size_t TagBytes() const { return static_cast<size_t>(AfterTag - Tag); }
  size_t Bytes() const { return static_cast<size_t>(End - Tag); }
  size_t Length() const { return static_cast<size_t>(End - Value); }
};

// The next field at `p`; false for anything this walk leaves to the parser: a field number
// 0, a group, an unknown wire type, or a field that runs past `end`.
bool NextWireField(const uint8_t*& p, const uint8_t* end, TWireField& field) {
  field.Tag = p;
  uint64_t tag = 0;
  if (!ReadVarint(p, end, 5, tag) || tag > 0xFFFFFFFFu) return false;
  field.AfterTag = p;
  field.Number = static_cast<uint32_t>(tag >> 3);
  field.WireType = static_cast<uint32_t>(tag & 7);
  if (field.Number == 0) return false;
  uint64_t value = 0;
  switch (field.WireType) {
    case 0:
      field.Value = p;
      if (!ReadVarint(p, end, 10, value)) return false;
      break;
    case 1:
    case 5: {
      const size_t width = field.WireType == 1 ? 8 : 4;
      if (static_cast<size_t>(end - p) < width) return false;
      field.Value = p;
      p += width;
      break;
    }
    case 2:
      if (!ReadVarint(p, end, 5, value) || value > static_cast<uint64_t>(end - p)) return false;
      field.Value = p;
      p += value;
      break;
    default:
      return false;
  }
  field.End = p;
  return true;
}

class CHeldPackWriter {
 public:
  explicit CHeldPackWriter(TPackBytes& held) : m_Held(held) {}

  // The size of the message at [p, end) with its large fields emptied; the sizes of the
  // messages on the way are kept for Write. False when the walk cannot go on.
  bool Measure(const uint8_t* p, const uint8_t* end, EHeldKind kind, size_t& size) {
    size = 0;
    TWireField field;
    while (p < end) {
      if (!NextWireField(p, end, field)) return false;
      const EHeldKind child = field.WireType == 2 ? ChildKind(kind, field.Number) : EHeldKind::Other;
      if (field.WireType == 2 && IsHeldField(kind, field.Number)) {
        size += field.TagBytes() + 1;  // an empty field
      } else if (child == EHeldKind::Other) {
        size += field.Bytes();
      } else {
        const size_t slot = m_Sizes.size();
        m_Sizes.push_back(0);
        size_t inner = 0;
        if (!Measure(field.Value, field.End, child, inner)) return false;
        m_Sizes[slot] = inner;
        size += field.TagBytes() + VarintSize(inner) + inner;
      }
    }
    return true;
  }

  // Writes what Measure measured, and notes where the large fields lie.
  void Write(const uint8_t* p, const uint8_t* end, EHeldKind kind, std::string& out) {
    TPackBytes::TMeshSpans* mesh = nullptr;
    TPackBytes::TSpan* image = nullptr;
    if (kind == EHeldKind::Mesh) {
      m_Held.Meshes.emplace_back();
      mesh = &m_Held.Meshes.back();
    } else if (kind == EHeldKind::TextureImage) {
      m_Held.Images.emplace_back();
      image = &m_Held.Images.back();
    }
    TWireField field;
    while (p < end && NextWireField(p, end, field)) {
      const EHeldKind child = field.WireType == 2 ? ChildKind(kind, field.Number) : EHeldKind::Other;
      if (field.WireType == 2 && IsHeldField(kind, field.Number)) {
        // Of a field given more than once the parser keeps the last.
        const TPackBytes::TSpan span{field.Value, field.Length()};
        if (mesh != nullptr) (field.Number == 4 ? mesh->Vertices : mesh->Indices) = span;
        if (image != nullptr) *image = span;
        out.append(reinterpret_cast<const char*>(field.Tag), field.TagBytes());
        out.push_back('\0');
      } else if (child == EHeldKind::Other) {
        out.append(reinterpret_cast<const char*>(field.Tag), field.Bytes());
      } else {
        out.append(reinterpret_cast<const char*>(field.Tag), field.TagBytes());
        PutVarint(out, m_Sizes[m_Next++]);
        Write(field.Value, field.End, child, out);
      }
    }
  }

 private:
  TPackBytes& m_Held;
  std::vector<size_t> m_Sizes;  // of the messages on the way, in the order they come
  size_t m_Next = 0;
};

size_t CountMeshes(const ScenePack::Scene& scene) {
  size_t count = 0;
  for (const ScenePack::GeomObject& object : scene.geomobject()) {
    for (const ScenePack::MeshFrame& frame : object.meshframe()) count += static_cast<size_t>(frame.mesh_size());
  }
  return count;
}

}  // namespace

bool ParseScenePackInPlace(const uint8_t* data, size_t size, ScenePack::Scene& scene, TPackBytes& held) {
  held = TPackBytes();
  if (size > kScenePackLimit || (size > 0 && !data)) {
    scene.Clear();
    return false;
  }
  CHeldPackWriter writer(held);
  size_t lean = 0;
  if (size > 0 && writer.Measure(data, data + size, EHeldKind::Scene, lean)) {
    std::string bytes;
    bytes.reserve(lean);
    writer.Write(data, data + size, EHeldKind::Scene, bytes);
    if (bytes.size() == lean && ParseScenePack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scene) &&
        CountMeshes(scene) == held.Meshes.size() &&
        static_cast<size_t>(scene.textureimage_size()) == held.Images.size()) {
      return true;
    }
  }
  // A pack the walk cannot take, or one that does not parse: the whole pack through the
  // parser, as it always was.
  held = TPackBytes();
  return ParseScenePack(data, size, scene);
}

// ---- the loader --------------------------------------------------------------------------

CSceneLoader::CSceneLoader() {
  if (!ManualTextureLoader::getSingletonPtr()) {
    // Lives for the rest of the process: every manual texture of every loader names it.
    new ManualTextureLoader;
  }
  ChooseTextureExtensions();
}

CSceneLoader::~CSceneLoader() = default;

void CSceneLoader::ChooseTextureExtensions() {
  TextureExtensions.clear();
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  Ogre::RenderSystem* renderSystem = root ? root->getRenderSystem() : nullptr;
  const Ogre::RenderSystemCapabilities* caps = renderSystem ? renderSystem->getCapabilities() : nullptr;
  if (!caps) {
    LogMessage("SceneLoader: no render system capabilities; only plain texture files are looked for.");
    return;
  }
  if (caps->hasCapability(Ogre::RSC_TEXTURE_COMPRESSION_PVRTC)) TextureExtensions.push_back(".pvr");
  if (caps->hasCapability(Ogre::RSC_TEXTURE_COMPRESSION_BC6H_BC7)) TextureExtensions.push_back(".bc7.dds");
  if (caps->hasCapability(Ogre::RSC_TEXTURE_COMPRESSION_ATC)) TextureExtensions.push_back(".atc");
  if (caps->hasCapability(Ogre::RSC_TEXTURE_COMPRESSION_DXT)) TextureExtensions.push_back(".dds");
  if (caps->hasCapability(Ogre::RSC_TEXTURE_COMPRESSION_ETC1)) {
    TextureExtensions.push_back(".ktx");
    TextureExtensions.push_back(".pkm");
  }
}

bool CSceneLoader::ResolveTextureVariant(const std::string& requested, std::string& output) {
  static const std::regex withExtension("(.*)\\..*", std::regex::ECMAScript);
  std::smatch match;
  if (!std::regex_match(requested, match, withExtension)) {
    output = requested;
    return false;
  }
  const std::string base = match[1].str();

  std::vector<std::string> extensions = TextureExtensions;
  extensions.insert(extensions.end(), {".tga", ".png", ".jpg"});
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  for (const std::string& extension : extensions) {
    output = base + extension;
    if (groups && groups->resourceExistsInAnyGroup(output)) return true;
  }
  output = requested;
  return false;
}

int CSceneLoader::LoadScene(const char* fileName, Ogre::SceneManager* sceneManager) {
  const std::string name = fileName ? fileName : "";
  if (!RootNode && sceneManager) RootNode = sceneManager->getRootSceneNode();

  auto timings = LoadTimings.find(name);
  if (timings == LoadTimings.end()) timings = LoadTimings.emplace(name, TLoadTimings::Begin()).first;
  CurrentTimings = &timings->second;

  TFile file(name, true);
  TLoadTimings::Mark(*CurrentTimings);  // reading the file
  TLoadTimings::Mark(*CurrentTimings);

  if (TangentCacheFileName.empty()) {
    const size_t slash = name.find_last_of("/\\");
    TangentCacheFileName = (slash == std::string::npos ? name : name.substr(slash + 1)) + ".tbs";
  }

  LogMessage(FormatString("SceneLoader: %s - %lu bytes.", name.c_str(), static_cast<unsigned long>(file.Size)));
  if (file.Data) {
    try {
      BuildScene(file.Data, static_cast<size_t>(file.Size), sceneManager, [&file] { file.Release(); });
    } catch (const CScenePackError& e) {
      // A pack that does not parse ends its record; a failed build leaves it open and is
      // logged here, once per text (a damaged pack that two objects load shows once).
      if (e.Unparsable()) TLoadTimings::Close(*CurrentTimings);
      CScenePackError named(name, e.Reason(), e.Unparsable());
      if (!named.Unparsable()) {
        static COnceLog once;
        once.Log(FormatString("CSceneLoader: %s", named.what()));
      }
      throw named;
    }
  } else {
    LogMessage("SceneLoader: Can't read file.");
  }
  LogMessage("SceneLoader: Done.");
  return 0;
}

namespace {

// Lets go of the matrix frames of every geometry object. Protobuf keeps the elements of a
// cleared field for reuse, so the field is swapped with an empty one, which deletes them.
void ReleaseMatrixFrames(ScenePack::Scene& scene) {
  for (ScenePack::GeomObject& object : *scene.mutable_geomobject()) {
    google::protobuf::RepeatedPtrField<ScenePack::MatrixFrame> none;
    object.mutable_object()->mutable_matrixframe()->Swap(&none);
  }
}

// A held span, or else the field's own bytes (never a null pointer).
TPackBytes::TSpan SpanOr(const TPackBytes::TSpan* held, const std::string& field) {
  if (held != nullptr && held->Data != nullptr) return *held;
  return {reinterpret_cast<const uint8_t*>(field.data()), field.size()};
}

}  // namespace

TPackBytes::TMeshSpans CSceneLoader::MeshBytes(const ScenePack::Mesh& message) const {
  const auto held = m_HeldMeshes.find(&message);
  const bool found = held != m_HeldMeshes.end();
  TPackBytes::TMeshSpans spans;
  spans.Vertices = SpanOr(found ? &held->second.Vertices : nullptr, message.vertices());
  spans.Indices = SpanOr(found ? &held->second.Indices : nullptr, message.indices());
  return spans;
}

TPackBytes::TSpan CSceneLoader::ImageBytes(const ScenePack::TextureImage& image) const {
  const auto held = m_HeldImages.find(&image);
  return SpanOr(held != m_HeldImages.end() ? &held->second : nullptr, image.data());
}

void CSceneLoader::ReleasePack(size_t size, const std::function<void()>& release) {
  m_HeldImages.clear();
  if (!release) return;
  size_t meshBytes = 0;
  for (const auto& entry : m_HeldMeshes) meshBytes += entry.second.Vertices.Size + entry.second.Indices.Size;
  if (meshBytes > size / 2) return;
  m_MovedMeshBytes.resize(meshBytes);
  size_t at = 0;
  const auto move = [&](TPackBytes::TSpan& span) {
    if (span.Data == nullptr) return;
    if (span.Size > 0) std::memcpy(m_MovedMeshBytes.data() + at, span.Data, span.Size);
    span.Data = m_MovedMeshBytes.data() + at;
    at += span.Size;
  };
  for (auto& entry : m_HeldMeshes) {
    move(entry.second.Vertices);
    move(entry.second.Indices);
  }
  release();
}

void CSceneLoader::BuildScene(const uint8_t* data, size_t size, Ogre::SceneManager* sceneManager,
                              const std::function<void()>& release) {
  auto scene = std::make_unique<ScenePack::Scene>();
  // The meshes' and images' bytes stay in `data`, found through the message's addresses
  // while the build lasts.
  TPackBytes held;
  struct TForget {
    CSceneLoader& Loader;
    ~TForget() {
      Loader.m_HeldMeshes.clear();
      Loader.m_HeldImages.clear();
      std::vector<uint8_t>().swap(Loader.m_MovedMeshBytes);
      Loader.m_SharedMeshes.clear();
    }
  } forget{*this};
  if (!ParseScenePackInPlace(data, size, *scene, held)) {
    scene.reset();
    throw CScenePackError(std::string(), FormatString("it does not parse as a scene pack (%zu bytes: cut short, "
                                                      "overwritten, or no pack at all).", size),
                          true);
  }

  if (!held.Meshes.empty() || !held.Images.empty()) {
    size_t next = 0;
    for (const ScenePack::GeomObject& object : scene->geomobject()) {
      for (const ScenePack::MeshFrame& frame : object.meshframe()) {
        for (const ScenePack::Mesh& mesh : frame.mesh()) m_HeldMeshes[&mesh] = held.Meshes[next++];
      }
    }
    for (int i = 0; i < scene->textureimage_size(); ++i) m_HeldImages[&scene->textureimage(i)] = held.Images[i];
  }

  auto mark = [this] {
    if (CurrentTimings) TLoadTimings::Mark(*CurrentTimings);
  };

  try {
    mark();  // parsed

    TImageMap images;
    for (const ScenePack::TextureImage& image : scene->textureimage()) images[image.name()] = &image;
    LogMessage(FormatString("SceneLoader: %i textures loaded.", scene->textureimage_size()));
    mark();

    for (const ScenePack::Material& material : scene->material()) CreateMaterial(material, images);
    LogMessage(FormatString("SceneLoader: %i materials created.", scene->material_size()));
    ReleasePack(size, release);
    mark();

    TGeomObjectMap objects;
    for (const ScenePack::GeomObject& object : scene->geomobject()) {
      const std::string& name = object.object().name();
      if (!objects.emplace(name, &object).second) {
        LogMessage(FormatString("Warning: Already has %s", PrintableText(name).c_str()));
      }
    }
    LogMessage(FormatString("SceneLoader: %i geom objects.", scene->geomobject_size()));
    mark();

    for (const ScenePack::GeomObject& object : scene->geomobject()) {
      if (NodesByName.count(object.object().name()) == 0) CreateObjectNode(sceneManager, objects, object);
    }
    // The nodes hold their animations now. The frames' matrices, most of an animated pack's
    // message, go before the meshes are built, which the build's peak of memory comes with.
    ReleaseMatrixFrames(*scene);
    mark();

    for (const ScenePack::Camera& camera : scene->camera()) {
      Ogre::SceneNode* node = CreateCamera(sceneManager, FindParentNode(camera.object().parentname()), camera);
      if (node) NodesByName[node->getName()] = node;
    }
    LogMessage(FormatString("SceneLoader: %i cameras.", scene->camera_size()));
    mark();

    for (const auto& entry : objects) {
      auto node = NodesByName.find(entry.first);
      if (node != NodesByName.end()) CreateEntity(sceneManager, node->second, *entry.second);
    }
    mark();

    for (const ScenePack::Light& light : scene->light()) {
      Ogre::SceneNode* node = CreateLight(sceneManager, FindParentNode(light.object().parentname()), light);
      if (node) NodesByName[node->getName()] = node;
    }
    LogMessage(FormatString("SceneLoader: %i lights.", scene->light_size()));

    for (const ScenePack::Spline& spline : scene->spline()) {
      CreateSpline(FindParentNode(spline.object().parentname()), spline);
    }
    LogMessage(FormatString("SceneLoader: %i splines.", scene->spline_size()));
  } catch (const CScenePackError&) {
    throw;
  } catch (const std::bad_alloc& e) {
    // A count in the pack asks for more than the memory holds.
    throw CScenePackError(std::string(), std::string("building it needs more memory than there is (") + e.what() + ").",
                          false);
  } catch (const std::length_error& e) {
    throw CScenePackError(std::string(), std::string("a count in it is too large (") + e.what() + ").", false);
  } catch (const std::exception& e) {
    throw CScenePackError(std::string(), "building it failed: " + ExceptionDescription(e), false);
  } catch (...) {
    throw CScenePackError(std::string(), "building it failed with an error of unknown kind.", false);
  }
}
