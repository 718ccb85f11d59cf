// An engine root for tests without a render system or window: the program log in a scratch
// folder, Ogre::Root without plug-ins, and a software hardware-buffer manager so that
// meshes, entities and cameras can be made. Header only: include it from renderer tests.
#pragma once

#include "services/log/program_log.h"
#include "tests/support/scratch_folder.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreRoot.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace test_support {

class HeadlessEngine : public Ogre::LogListener {
 public:
  // `folder` is created and holds the log; the caller removes it.
  explicit HeadlessEngine(const std::string& folder) {
    std::filesystem::create_directories(folder);
    m_Log = std::make_unique<OgreLogListener>(folder + "/Orbiqua.log");
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this);
    m_Root = std::make_unique<Ogre::Root>("", "", "");
    m_Buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    Ogre::MaterialManager::getSingleton().initialise();
  }

  ~HeadlessEngine() override {
    m_Root.reset();
    m_Buffers.reset();
    if (auto* log = Ogre::LogManager::getSingleton().getDefaultLog()) log->removeListener(this);
    m_Log.reset();
  }

  HeadlessEngine(const HeadlessEngine&) = delete;
  HeadlessEngine& operator=(const HeadlessEngine&) = delete;

  Ogre::Root& Root() { return *m_Root; }

  // Every line logged since construction or the last ClearLog.
  const std::vector<std::string>& Lines() const { return m_Lines; }
  void ClearLog() { m_Lines.clear(); }
  bool Logged(const std::string& line) const {
    for (const auto& l : m_Lines) {
      if (l == line) return true;
    }
    return false;
  }

  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                     bool&) override {
    std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
    m_Lines.push_back(message);
  }

 private:
  std::unique_ptr<OgreLogListener> m_Log;
  std::unique_ptr<Ogre::Root> m_Root;
  std::unique_ptr<Ogre::DefaultHardwareBufferManager> m_Buffers;
  std::vector<std::string> m_Lines;
};

}  // namespace test_support
