// Opens arbitrary bytes as "objects.db" through the file system "ogreVfs" (from a plain-folder
// resource location) and runs the objects database's two queries. Failing to open or to
// prepare is the database's ordinary Ogre::Exception; anything else is a fault.
#include "engine/database/objects_db.h"

#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct TSetup {
  TSetup() {
    folder = (std::filesystem::temp_directory_path() / ("orbiqua-fuzz-objects-db-" + std::to_string(::getpid())))
                 .string();
    std::filesystem::create_directories(folder);
    // The set-up lives until the process ends; its folder goes then.
    static const std::string made = folder;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    Write(nullptr, 0);
    logs = std::make_unique<Ogre::LogManager>();
    logs->createLog("", true, false, true);  // no console, no file
    root = std::make_unique<Ogre::Root>("", "", "");
    auto& rgm = Ogre::ResourceGroupManager::getSingleton();
    rgm.addResourceLocation(folder, "FileSystem", "General");
    rgm.initialiseAllResourceGroups();
    database = std::make_unique<CObjectsDB>("en");
  }

  void Write(const uint8_t* data, size_t size) const {
    std::ofstream out(folder + "/objects.db", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  std::string folder;
  std::unique_ptr<Ogre::LogManager> logs;
  std::unique_ptr<Ogre::Root> root;
  std::unique_ptr<CObjectsDB> database;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSetup* setup = new TSetup;
  CObjectsDB& database = *setup->database;
  setup->Write(data, size);  // the previous input's file was released by Close
  try {
    database.Init("objects.db", "en");
  } catch (const Ogre::Exception&) {
    // Not a usable objects database: the queries below answer empty.
  }
  for (const char* name : {"Tower", "Palm", "", "Nothing"}) {
    for (const int32_t id : database.GetSceneObjectIDs(name)) database.GetObjectType(id);
  }
  for (const int32_t id : {0, 1, 10, 13, -1}) database.GetObjectType(id);
  database.Close();
  return 0;
}
