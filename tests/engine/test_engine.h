// A 3D engine for display tests (needs X): the root with the GL3Plus render system and the
// image codec, one small render window, a scene manager, and the built "Resources.dat" and
// the tests' own resources (TestResources(): the "Test/..." materials and their textures) as
// the locations of the group "General". One per process; log lines are captured.
#pragma once

#include "services/log/program_log.h"

#include <OgreArchiveManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreLog.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test_engine {

class LogCapture : public Ogre::LogListener {
 public:
  // Every access goes under the program log's lock: the engine's worker threads log while
  // they start and stop, and a test's own threads log while the test thread reads or
  // clears the lines.
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                     bool&) override {
    std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
    m_Lines.push_back(message);
  }
  // A copy of the lines caught so far.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
    return m_Lines;
  }
  void Clear() {
    std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
    m_Lines.clear();
  }
  bool Has(const std::string& line) const {
    std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
    return std::find(m_Lines.begin(), m_Lines.end(), line) != m_Lines.end();
  }
  size_t Count(const std::string& line) const {
    std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
    return static_cast<size_t>(std::count(m_Lines.begin(), m_Lines.end(), line));
  }
  bool HasPrefix(const std::string& prefix) const {
    std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
    return std::any_of(m_Lines.begin(), m_Lines.end(),
                       [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
  }

 private:
  std::vector<std::string> m_Lines;
};

struct Engine {
  std::unique_ptr<Ogre::LogManager> Logs;
  LogCapture Log;
  Ogre::Root* Root = nullptr;
  Ogre::RenderWindow* Window = nullptr;
  Ogre::SceneManager* Scene = nullptr;
};

inline std::string BuiltArchive(const char* name) { return std::string(ORBIQUA_BIN_DIR) + "/" + name; }

// The folder of the materials and textures that only the tests use, kept out of the
// shipped archive.
inline std::string TestResources() { return std::string(ORBIQUA_SOURCE_DIR) + "/tests/data/resources"; }

// Starts the engine on first use. Failures are fatal to the test program.
inline Engine& Get() {
  static Engine* engine = [] {
    auto* e = new Engine;
    e->Logs = std::make_unique<Ogre::LogManager>();
    Ogre::Log* log = e->Logs->createLog("", true, false, true);
    log->addListener(&e->Log);
    e->Root = new Ogre::Root("", "", "");
    e->Root->loadPlugin(std::string(ORBIQUA_OGRE_PLUGIN_DIR) + "/RenderSystem_GL3Plus");
    e->Root->loadPlugin(std::string(ORBIQUA_OGRE_PLUGIN_DIR) + "/Codec_STBI");
    e->Root->setRenderSystem(e->Root->getAvailableRenderers().front());
    e->Root->initialise(false);
    Ogre::NameValuePairList params;
    params["hidden"] = "true";
    e->Window = e->Root->createRenderWindow("test window", 64, 64, false, &params);
    e->Window->setAutoUpdated(false);
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(BuiltArchive("Resources.dat"), "Zip",
                                                                   "General", false, true);
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(TestResources(), "FileSystem", "General",
                                                                   false, true);
    Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
    e->Scene = e->Root->createSceneManager();
    return e;
  }();
  return *engine;
}

// A material "name" of the group "General" whose one pass draws both sides, unlit, with the
// GLSL programs of these sources ("name/vs" and "name/fs"); the vertex program takes the
// matrix "worldViewProj". Made once: a second call finds it.
inline Ogre::MaterialPtr ProgramMaterial(const std::string& name, const char* vertexSource,
                                         const char* fragmentSource) {
  auto& materials = Ogre::MaterialManager::getSingleton();
  if (materials.resourceExists(name, "General")) return materials.getByName(name, "General");
  auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
  auto vertex = programs.createProgram(name + "/vs", "General", "glsl", Ogre::GPT_VERTEX_PROGRAM);
  vertex->setSource(vertexSource);
  auto fragment = programs.createProgram(name + "/fs", "General", "glsl", Ogre::GPT_FRAGMENT_PROGRAM);
  fragment->setSource(fragmentSource);
  Ogre::MaterialPtr material = materials.create(name, "General");
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  pass->setVertexProgram(vertex->getName());
  pass->setFragmentProgram(fragment->getName());
  pass->setCullingMode(Ogre::CULL_NONE);
  pass->setLightingEnabled(false);
  pass->getVertexProgramParameters()->setNamedAutoConstant("worldViewProj",
                                                           Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
  material->load();
  return material;
}

}  // namespace test_engine
