#include "engine/materials/reload_helpers.h"

#include "services/log/log_line.h"

#include <OgreEntity.h>
#include <OgreGpuProgram.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <system_error>

bool ReadFileStatus(const std::string& path, FileStatus& status) {
  std::error_code ec;
  const auto type = std::filesystem::status(path, ec).type();
  if (ec || type != std::filesystem::file_type::regular) return false;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return false;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  status.ModificationTime = time;
  status.Size = size;
  return true;
}

namespace {

// The first location of the group whose name joined with `fileName` is a file; its status too.
std::string FindFileInGroup(const std::string& group, const std::string& fileName, FileStatus* status) {
  auto* rgm = Ogre::ResourceGroupManager::getSingletonPtr();
  if (!rgm || fileName.empty() || !rgm->resourceGroupExists(group)) return {};
  FileStatus found;
  for (const auto& location : rgm->getResourceLocationList(group)) {
    if (!location.archive) continue;
    const std::string path = location.archive->getName() + fileName;
    if (ReadFileStatus(path, found)) {
      if (status) *status = found;
      return path;
    }
  }
  return {};
}

}  // namespace

std::string FindFileInGroup(const std::string& group, const std::string& fileName) {
  return FindFileInGroup(group, fileName, nullptr);
}

std::vector<WatchedFile> CollectProgramFiles(const Ogre::MaterialPtr& material) {
  std::vector<WatchedFile> files;
  if (!material) return files;
  static const Ogre::GpuProgramType kTypes[] = {Ogre::GPT_VERTEX_PROGRAM, Ogre::GPT_FRAGMENT_PROGRAM,
                                                Ogre::GPT_GEOMETRY_PROGRAM};
  for (Ogre::Technique* technique : material->getTechniques()) {
    for (Ogre::Pass* pass : technique->getPasses()) {
      for (Ogre::GpuProgramType type : kTypes) {
        if (!pass->hasGpuProgram(type)) continue;
        const Ogre::GpuProgramPtr& program = pass->getGpuProgram(type);
        if (!program || program->getSourceFile().empty()) continue;
        WatchedFile file;
        file.Path = FindFileInGroup(material->getGroup(), program->getSourceFile(), &file.Status);
        if (!file.Path.empty()) files.push_back(std::move(file));
      }
    }
  }
  return files;
}

std::vector<WatchedMaterial> CollectWatchedMaterials() {
  std::vector<WatchedMaterial> list;
  auto* materials = Ogre::MaterialManager::getSingletonPtr();
  if (!materials) return list;
  for (const auto& resource : materials->getResourceIterator()) {
    const Ogre::MaterialPtr material = Ogre::static_pointer_cast<Ogre::Material>(resource.second);
    WatchedMaterial entry;
    entry.ScriptPath = material->getOrigin();
    entry.MaterialName = material->getName();
    entry.GroupName = material->getGroup();
    if (!entry.ScriptPath.empty()) {
      FileStatus status;
      const std::string path = FindFileInGroup(entry.GroupName, entry.ScriptPath, &status);
      if (!path.empty()) {
        LogMessage(FormatString("found material with file: %s, %s, %s", path.c_str(),
                                entry.MaterialName.c_str(), entry.GroupName.c_str()));
        entry.ScriptPath = path;
        entry.ScriptStatus = status;
        entry.HasScriptStatus = true;
      }
    }
    entry.ProgramFiles = CollectProgramFiles(material);
    if (!entry.ScriptPath.empty() || !entry.ProgramFiles.empty()) list.push_back(std::move(entry));
  }
  return list;
}

namespace {

// Settings that cannot be set again on a loaded program, or that add to what is there
// ("attach" appends the named shaders once more each time it is set).
bool KeepsSetting(const std::string& name, const std::string& value) {
  if (name == "output_operation_type" || name == "uses_adjacency_information" || name == "attach") {
    return false;
  }
  return !(name == "target" && value.empty());
}

void ReloadProgram(Ogre::Pass* pass, Ogre::GpuProgramType type) {
  if (!pass->hasGpuProgram(type)) return;
  const Ogre::GpuProgramParametersSharedPtr kept = pass->getGpuProgramParameters(type);
  const Ogre::GpuProgramPtr program = pass->getGpuProgram(type);
  program->reload();
  if (kept) {
    const Ogre::GpuProgramParametersSharedPtr& now = pass->getGpuProgramParameters(type);
    if (now && now != kept) now->copyMatchingNamedConstantsFrom(*kept);
  }
  for (const Ogre::ParameterDef& def : program->getParameters()) {
    const std::string value = program->getParameter(def.name);
    if (KeepsSetting(def.name, value)) program->setParameter(def.name, value);
  }
}

}  // namespace

void ReloadGpuPrograms(const std::string& materialName) {
  auto* materials = Ogre::MaterialManager::getSingletonPtr();
  if (!materials) return;
  const Ogre::MaterialPtr material =
      materials->getByName(materialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  if (!material) {
    LogMessage(FormatString("%s: material %s no longer exists", __PRETTY_FUNCTION__, materialName.c_str()));
    return;
  }
  for (Ogre::Technique* technique : material->getTechniques()) {
    for (Ogre::Pass* pass : technique->getPasses()) {
      ReloadProgram(pass, Ogre::GPT_VERTEX_PROGRAM);
      ReloadProgram(pass, Ogre::GPT_FRAGMENT_PROGRAM);
    }
  }
}

void RefreshEntityMaterials(const std::string& materialName) {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  if (!root || root->getSceneManagers().empty()) return;
  Ogre::SceneManager* manager = root->getSceneManagers().begin()->second;
  for (const auto& object : manager->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME)) {
    auto* entity = static_cast<Ogre::Entity*>(object.second);
    for (Ogre::SubEntity* sub : entity->getSubEntities()) {
      if (sub->getMaterialName() == materialName) {
        sub->setMaterialName(materialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
      }
    }
  }
}
