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

std::string PackErrorText(const std::string& pack, const std::string& reason) {
  const std::string shown = PrintableText(reason, 400);
  if (pack.empty()) return "Scene pack is damaged: " + shown;
  return "Scene pack " + PrintableText(pack) + " is damaged: " + shown;
}

}  // namespace

CScenePackError::CScenePackError(const std::string& pack, const std::string& reason, bool unparsable)
    : std::runtime_error(PackErrorText(pack, reason)), m_Pack(pack), m_Reason(reason), m_Unparsable(unparsable) {}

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
  int result = 0;
  if (file.Data) {
    try {
      BuildScene(file.Data, static_cast<size_t>(file.Size), sceneManager);
    } catch (const CScenePackError& e) {
      // A pack that does not parse ends its record; a failed build leaves it open.
      if (e.Unparsable()) TLoadTimings::Close(*CurrentTimings);
      throw CScenePackError(name, e.Reason(), e.Unparsable());
    }
  } else {
    LogMessage("SceneLoader: Can't read file.");
    result = -1;
  }
  LogMessage("SceneLoader: Done.");
  return result;
}

void CSceneLoader::BuildScene(const uint8_t* data, size_t size, Ogre::SceneManager* sceneManager) {
  auto scene = std::make_unique<ScenePack::Scene>();
  if (!ParseScenePack(data, size, *scene)) {
    scene.reset();
    throw CScenePackError(std::string(), FormatString("it does not parse as a scene pack (%zu bytes: cut short, "
                                                      "overwritten, or no pack at all).", size),
                          true);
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
