// A development aid: re-compiles the GPU programs of a material when one of their source
// files changes on disk. Runs while the tuning parameter "Debug.UpdateMaterials" is on.
#pragma once

#include "engine/materials/reload_helpers.h"

#include <OgreSingleton.h>

#include <vector>

class MaterialReloader : public Ogre::Singleton<MaterialReloader> {
 public:
  MaterialReloader();
  ~MaterialReloader();

  MaterialReloader(const MaterialReloader&) = delete;
  MaterialReloader& operator=(const MaterialReloader&) = delete;

  // Appends an entry for every engine material with a script name or program files on disk.
  void BuildWatchList();

  // Builds the watch list when it is empty, then reloads the programs of every material one
  // of whose program files has a new modification time. Returns the number reloaded.
  size_t Check();

  std::vector<WatchedMaterial> WatchList;
};
