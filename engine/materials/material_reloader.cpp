#include "engine/materials/material_reloader.h"

template <>
MaterialReloader* Ogre::Singleton<MaterialReloader>::msSingleton = nullptr;

MaterialReloader::MaterialReloader() = default;

MaterialReloader::~MaterialReloader() = default;

void MaterialReloader::BuildWatchList() {
  std::vector<WatchedMaterial> found = CollectWatchedMaterials();
  WatchList.insert(WatchList.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
}

size_t MaterialReloader::Check() {
  if (WatchList.empty()) BuildWatchList();
  size_t reloaded = 0;
  for (WatchedMaterial& entry : WatchList) {
    bool changed = false;
    for (WatchedFile& file : entry.ProgramFiles) {
      FileStatus now;
      // A file whose status cannot be read counts as unchanged.
      if (!ReadFileStatus(file.Path, now)) continue;
      if (now.ModificationTime != file.Status.ModificationTime) changed = true;
      file.Status = now;
    }
    if (changed) {
      ReloadGpuPrograms(entry.MaterialName);
      ++reloaded;
    }
  }
  return reloaded;
}
