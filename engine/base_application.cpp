#include "engine/base_application.h"

#include "engine/sound/bass_sound_manager.h"
#include "engine/materials/material_utilities.h"
#include "engine/scene_objects/skeleton.h"
#include "engine/geometry/spline.h"
#include "engine/unique_names.h"
#include "services/log/program_log.h"
#include "engine/scene_objects/fader.h"
#include "services/time/global_timer.h"
#include "engine/materials/material_reloader.h"
#include "engine/materials/fallback_material.h"
#include "engine/diagnostics/frame_budget.h"
#include "engine/utilities/exception_text.h"
#include "services/text/printable_text.h"
#include "platform/software_gl.h"

#include <OgreAnimationState.h>
#include <OgreArchiveManager.h>
#include <OgreCamera.h>
#include <OgreConfigFile.h>
#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreMovableObject.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTextureManager.h>
#include <OgreTimer.h>
#include <OgreViewport.h>
#include <OgreWorkQueue.h>
#include <OgreZip.h>
#include <Overlay/OgreOverlaySystem.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <unistd.h>

float GlobalUIScale = 1.0f;

namespace {

const char kResourceArchive[] = "Resources.dat";

std::string PluginPath(const char* name) { return std::string(ORBIQUA_OGRE_PLUGIN_DIR) + "/" + name; }

float ReadTuning(TuningControl& tuning, const char* name) {
  std::lock_guard<std::recursive_mutex> lock(tuning.Mutex);
  return tuning.GetValue(name).Value;
}

}  // namespace

std::mt19937& ProgramRandom() {
  static std::mt19937 generator;
  return generator;
}

unsigned long StartupSeed(const char* fixedSeed, const std::function<unsigned long()>& randomDevice) {
  if (fixedSeed != nullptr) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(fixedSeed, &end, 10);
    // strtoull takes a leading minus sign and wraps: only plain digits count.
    const bool digits = fixedSeed[0] >= '0' && fixedSeed[0] <= '9';
    if (digits && end != fixedSeed && *end == '\0' && errno != ERANGE && value <= 0xFFFFFFFFull) {
      std::srand(static_cast<unsigned>(value));
      return static_cast<unsigned long>(value);
    }
    LogMessage(FormatString("ORBIQUA_SEED \"%s\" is not a whole number below 2^32: the seed is random",
                            PrintableText(fixedSeed, 60).c_str()));
  }
  return randomDevice();
}

float RandomUnit() {
  // In double, so that the largest draw stays below 1 before the float rounding.
  const float unit = static_cast<float>(static_cast<double>(ProgramRandom()()) / 4294967296.0);
  return unit < 1.0f ? unit : 0.99999994f;
}

void CLogListener::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                                 bool&) {
  std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
  if (Lines.size() > MaxLines) Lines.pop_front();
  Lines.push_back(message);
}

BaseApplication::BaseApplication() : CTuningControlListener(&Tuning) {
  Tuning.ChangeHandler = this;
  m_MaterialReloader = std::make_unique<MaterialReloader>();
}

BaseApplication::~BaseApplication() {
  // The root outlives the application: it must not call it again.
  if (Root != nullptr) Root->removeFrameListener(this);
  // The table's last write, while the GL context is still there.
  m_FrameBudget.reset();
  ClearAllParameterLinks();
  delete Fader;
  Fader = nullptr;
  m_MaterialReloader.reset();
  delete CSkeletonManager::getSingletonPtr();
  delete CSplineManager::getSingletonPtr();
  delete CGlobalTimer::getSingletonPtr();
  if (Root != nullptr) Root->getWorkQueue()->shutdown();
  // The render-system plug-in was loaded by the root and stays with it: the root, the
  // overlay system and the render system live until the process ends.
  delete SoundManager;
  SoundManager = nullptr;
  std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
  if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
    if (Ogre::Log* log = logs->getDefaultLog()) log->removeListener(&LogListener);
  }
}

bool BaseApplication::frameStarted(const Ogre::FrameEvent& evt) {
  UpdateFrame(evt);
  return RunFrameCallbacks(evt);
}

bool BaseApplication::frameRenderingQueued(const Ogre::FrameEvent&) {
  if (Windows.empty()) return false;
  const Ogre::RenderWindow* first = Windows.front().RenderWindow;
  return first == nullptr || !first->isClosed();
}

bool BaseApplication::frameEnded(const Ogre::FrameEvent&) { return true; }

bool BaseApplication::Setup(const OptionsMap* options) {
  if (options != nullptr && options != &Options) Options = *options;
  if (!Language.empty()) Options["Language"] = Language;
  ResourceConfigPath = ResourcePath + "resources.cfg";
  return Initialise();
}

bool BaseApplication::RenderWindowFrame(bool first) {
  if (CurrentWindow == nullptr) return false;
  Ogre::RenderWindow* window = CurrentWindow->RenderWindow;
  // Before the engine runs there is nothing to draw into.
  if (Root == nullptr || window == nullptr) return false;
  // Each step stands on its own: a scene update that throws still leaves a picture, a
  // draw that throws still leaves the scene running.
  if (first && !RunFrameStep("the frame's start", [this] { return Root->_fireFrameStarted(); })) return false;
  RunFrameStep("drawing the window", [window] {
    window->update(false);
    return true;
  });
  RunFrameStep("the queued frame", [this] { return Root->_fireFrameRenderingQueued(); });
  RunFrameStep("showing the window", [window] {
    window->swapBuffers();
    return true;
  });
  if (first) return RunFrameStep("the frame's end", [this] { return Root->_fireFrameEnded(); });
  return true;
}

bool BaseApplication::RunFrameStep(const char* step, const std::function<bool()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    m_FrameFailures.Log(FormatString("Frame: %s failed: %s; the frames go on.", step, ExceptionText(e).c_str()));
  } catch (...) {
    m_FrameFailures.Log(FormatString("Frame: %s failed with an error of unknown kind; the frames go on.", step));
  }
  return true;
}

void BaseApplication::DeleteResources() { destroyScene(); }

void BaseApplication::SetResourcePath(const std::string& path) { ResourcePath = path + "/"; }

void BaseApplication::SetLanguage(const std::string& language) { Language = language; }

bool BaseApplication::IsSoundEnabled() { return SoundManager != nullptr && SoundManager->IsOutputRunning(); }

void BaseApplication::PauseSound() {
  if (SoundManager != nullptr) SoundManager->PauseOutput();
}

void BaseApplication::ResumeSound() {
  if (SoundManager != nullptr) SoundManager->ResumeOutput();
}

void BaseApplication::SetVolume(int percent) {
  if (SoundManager == nullptr) return;
  Volume = percent;
  // During the fade-in the scene root applies the volume itself.
  if (!FadingIn) SoundManager->SetVolume(percent);
}

int BaseApplication::GetVolume() { return Volume; }

void BaseApplication::RefreshTime() {
  FrameTime = 0.1f;
  // The engine's timer was reset: a running fade-in counts as finished.
  if (FadeInStart > Time) FadeInStart = Time - 10.0f;
}

void BaseApplication::AddFrameCallback(void* argument, CFrameCallback* callback) {
  FrameCallbacks.emplace_back(argument, callback);
}

void BaseApplication::RemoveFrameCallback(CFrameCallback* callback) {
  FrameCallbacks.remove_if([callback](const std::pair<void*, CFrameCallback*>& entry) { return entry.second == callback; });
}

bool BaseApplication::keyPressed(const OIS::KeyEvent&) {
  if (CGlobalTimer* timer = CGlobalTimer::getSingletonPtr()) timer->Update();
  return true;
}
bool BaseApplication::keyReleased(const OIS::KeyEvent&) { return true; }
bool BaseApplication::keyRepeated(const OIS::KeyEvent&) { return true; }

void BaseApplication::EngineFailure() { std::exit(kEngineFailureExitCode); }

void BaseApplication::UnreadableResources(const std::string& archive, const std::exception& error) {
  // The engine's description in one printable line, without its source location.
  std::string reason = ExceptionText(error);
  if (reason.empty()) reason = "no reason given";
  LogMessage("Can't open resources.");
  LogError(FormatString("The resource archive %s cannot be read: %s", PrintableText(archive, 400).c_str(),
                        reason.c_str()));
  if (OnUnreadableResources) OnUnreadableResources(archive, reason);
  EngineFailure();
}

bool BaseApplication::Initialise() {
  // 1. The log manager and its default log (the renderer made both already).
  Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr();
  if (logs == nullptr) {
    m_OwnLogManager = std::make_unique<Ogre::LogManager>();
    logs = m_OwnLogManager.get();
  }
  if (logs->getDefaultLog() == nullptr) logs->createLog("", true, false, true);

  // 2. to 4. No plug-in, configuration or log file.
  Root = new Ogre::Root("", "", "");
  // The renderer gives the engine no background work: its work queue starts no threads,
  // so that only the renderer's own threads write to the log.
  if (auto* queue = dynamic_cast<Ogre::DefaultWorkQueueBase*>(Root->getWorkQueue())) queue->setWorkerThreadCount(0);
  {
    std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
    logs->getDefaultLog()->addListener(&LogListener);
  }
  OverlaySystem = new Ogre::OverlaySystem();

  // 5. to 7. The image codec and the render system, loaded as plug-ins by their path.
  Ogre::RenderSystemList renderers;
  try {
    Root->loadPlugin(PluginPath("Codec_STBI"));
    LogMessage("Initializing render system.");
    // Before the engine loads the GL (the renderer has set them already, before its first
    // question to the GL): the software GL reads its options once, as it starts.
    const std::string softwareGl = platform::PrepareSoftwareGl();
    LogMessage(FormatString("Software GL options: %s", softwareGl.empty() ? "none" : softwareGl.c_str()));
    Root->loadPlugin(PluginPath("RenderSystem_GL3Plus"));
    renderers = Root->getAvailableRenderers();
  } catch (const std::exception& e) {
    LogError(FormatString("%s", e.what()));
    EngineFailure();
  }
  if (renderers.empty()) {
    LogError("No render system available.");
    EngineFailure();
  }
  Root->setRenderSystem(renderers.front());

  // 8. and 9. The resource archive.
  const std::string path = ResourcePath + kResourceArchive;
  LogMessage(FormatString("Adding resources from %s", path.c_str()));
  char cwd[261] = {};
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  LogMessage(FormatString("CWD: %s", cwd));
  try {
    // The engine's archive manager loses the archive it makes when opening it throws (a
    // missing, cut or foreign file): the file is opened first by an archive of our own,
    // destroyed either way, so that such a file fails here without a leak.
    {
      Ogre::ZipArchiveFactory zips;
      std::unique_ptr<Ogre::Archive, std::function<void(Ogre::Archive*)>> probe(
          zips.createInstance(path, true), [&zips](Ogre::Archive* a) { zips.destroyInstance(a); });
      probe->load();
    }
    Ogre::Archive* archive = Ogre::ArchiveManager::getSingleton().load(path, "Zip", true);
    LogMessage(FormatString("Archive: %lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(archive))));
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
        path, "Zip", Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, false, true);
  } catch (const std::exception& e) {
    UnreadableResources(path, e);
  }

  // 10. to 13. The render windows, the scene manager, default visibility and mipmaps, the clock.
  if (!Configure()) return false;
  createSceneManager();
  Ogre::MovableObject::setDefaultVisibilityFlags(1);
  Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(Ogre::MIP_UNLIMITED);
  Timer = Root->getTimer();
  Timer->reset();

  // 14. and 15. The engine-wide singletons.
  if (CGlobalTimer::getSingletonPtr() == nullptr) new CGlobalTimer(Timer);
  if (CSkeletonManager::getSingletonPtr() == nullptr) new CSkeletonManager();
  if (CSplineManager::getSingletonPtr() == nullptr) new CSplineManager();

  // 16. The archive's scripts are parsed here: an entry that cannot be read (a damaged
  // archive whose directory still opened) ends the start-up as an unreadable archive does.
  RefreshTime();
  LoadResources();
  try {
    InitialiseResourceGroups();
  } catch (const std::exception& e) {
    UnreadableResources(path, e);
  }

  // The stand-in for materials the render system cannot draw, and the report of them.
  InstallFallbackMaterial();
  if (SceneManager != nullptr) m_FallbackReport = std::make_unique<CFallbackMaterialReport>(SceneManager);

  // 17. to 19. The camera, the program's random generator seeded, the fader.
  CreateCamera();
  std::random_device device;
  const unsigned long seed = StartupSeed(std::getenv("ORBIQUA_SEED"), [&device] { return device(); });
  LogMessage(FormatString("Seeding random number generator with value of %lu", seed));
  ProgramRandom().seed(static_cast<std::mt19937::result_type>(seed));
  Fader = new CFader(SceneManager);

  // 20. to 22. The scene, its frame listener, the fog of its materials.
  createScene();
  RegisterFrameListener();
  UpdateMaterialsFogParams();
  return true;
}

bool BaseApplication::Configure() {
  if (Root == nullptr || !Root->restoreConfig()) return false;
  if (!Root->isInitialised()) Root->initialise(false, "OGRE Render Window");
  CreateRenderWindows();
  return true;
}

void BaseApplication::createSceneManager() {
  if (Root != nullptr) SceneManager = Root->createSceneManager("DefaultSceneManager", "");
}

void BaseApplication::RegisterFrameListener() {
  if (Root == nullptr) return;
  Root->addFrameListener(this);
  if (SceneManager != nullptr && OverlaySystem != nullptr) SceneManager->addRenderQueueListener(OverlaySystem);
  // After the scene's own listeners, so that it sees the groups they skip.
  if (!m_FrameBudget) {
    m_FrameBudget = CFrameBudget::FromEnvironment(std::getenv("ORBIQUA_FRAME_BUDGET"), SceneManager);
    const char* trace = std::getenv("ORBIQUA_FRAME_TRACE");
    if (m_FrameBudget && trace != nullptr && trace[0] != '\0') {
      TagFrames(*m_FrameBudget);
      const char* layers = std::getenv("ORBIQUA_FRAME_TRACE_LAYERS");
      m_FrameBudget->TraceFrames(trace, layers != nullptr ? layers : "");
    }
  }
}

void BaseApplication::TagFrames(CFrameBudget&) {}

void BaseApplication::destroyScene() {}

void BaseApplication::CreateCamera() {
  if (Root == nullptr || !Root->isInitialised() || SceneManager == nullptr) return;
  if (Camera == nullptr) {
    Camera = SceneManager->createCamera("DefaultCamera");
    Camera->setNearClipDistance(1000.0f);
    Camera->setFarClipDistance(100000.0f);
  }
  const float b = ReadTuning(Tuning, "BackgroundColor.b");
  const float g = ReadTuning(Tuning, "BackgroundColor.g");
  const float r = ReadTuning(Tuning, "BackgroundColor.r");
  const Ogre::ColourValue background(r, g, b, 1.0f);
  for (TWindowInfo& info : Windows) {
    if (info.Viewport != nullptr || info.RenderWindow == nullptr) continue;
    info.Viewport = info.RenderWindow->addViewport(Camera, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    info.Viewport->setVisibilityMask(3);
    info.Viewport->setClearEveryFrame(true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH | Ogre::FBT_STENCIL);
    info.Viewport->setBackgroundColour(background);
    info.RenderWindow->setAutoUpdated(false);
  }
}

void BaseApplication::LoadResourceConfig() {
  Ogre::ConfigFile config;
  config.load(ResourceConfigPath, "\t:=", true);
  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  for (const auto& section : config.getSettingsBySection()) {
    for (const auto& entry : section.second) {
      groups.addResourceLocation(entry.second, entry.first, section.first, false, true);
    }
  }
}

void BaseApplication::LoadResources() {}

void BaseApplication::InitialiseResourceGroups() {
  if (Root != nullptr) Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
}

bool BaseApplication::RunFrameCallbacks(const Ogre::FrameEvent&) {
  // A callback may add and remove callbacks: one removed during the frame runs no more,
  // one added runs from the next frame on.
  const auto callbacks = FrameCallbacks;
  for (const auto& entry : callbacks) {
    if (std::find(FrameCallbacks.begin(), FrameCallbacks.end(), entry) == FrameCallbacks.end()) continue;
    entry.second->OnFrame(entry.first);
  }
  return true;
}

void BaseApplication::UpdateAnimations() {
  for (const auto& entry : AnimationStates) {
    if (entry.second > 0.0f) entry.first->addTime(entry.first->getLength() * FrameTime / entry.second);
  }
  RunFrameCallbacks(Ogre::FrameEvent{});
}

bool BaseApplication::CreateSoundManager() {
  SoundManager = new OgreBASS::CBASSSoundManager();
  if (SoundManager->Init()) {
    Volume = 100;
    SoundManager->SetVolume(100);
    return true;
  }
  delete SoundManager;
  SoundManager = nullptr;
  return false;
}

void BaseApplication::CreateRenderWindows() {
  if (Root == nullptr || !Root->isInitialised()) return;
  Ogre::NameValuePairList params;
  const auto fsaa = Options.find("FSAA");
  params["FSAA"] = fsaa != Options.end() ? fsaa->second : "0";
  params["macAPI"] = "cocoa";
  params["macAPICocoaUseNSView"] = "true";
  params["RTT Preferred Mode"] = "FBO";
  params["vsync"] = "True";
  params["vsyncInterval"] = "1";
  for (TWindowInfo& info : Windows) {
    if (info.RenderWindow != nullptr) continue;
    params["contentScalingFactor"] = FormatString("%f", info.ContentScale);
    params["externalWindowHandle"] = std::to_string(static_cast<unsigned long>(info.Handle));
    const std::string name = FormatString("window %i", NextUniqueNameNumber());
    // Our own window already covers its monitor; the engine's full-screen flag would switch
    // the display mode, so the render window always lives inside it as a plain window.
    info.RenderWindow = Root->createRenderWindow(name, info.Width, info.Height, false, &params);
  }
}

void BaseApplication::UpdateFrame(const Ogre::FrameEvent& evt) {
  // 1. and 2. The scene clock; a stall or a clock jump does not advance it.
  if (CGlobalTimer* timer = CGlobalTimer::getSingletonPtr()) {
    timer->Update();
    if (timer->Delta < 0.0f || timer->Delta > 1.0f) {
      timer->Time -= timer->Delta;
      timer->Delta = 0.0f;
      timer->Last = timer->Now();
    }
  }
  // 3. and 4. The application clock.
  if (Timer != nullptr) Time = static_cast<float>(Timer->getMilliseconds()) / 1000.0f;
  FrameTime = evt.timeSinceLastFrame;
  if (FrameTime > 1.0f) RefreshTime();
  // 5. The brightness overlay.
  if (Fader != nullptr) Fader->ApplyBrightness(Brightness);
  // 6. The material reloader, while switched on.
  if (ReadTuning(Tuning, "Debug.UpdateMaterials") != 0.0f && m_MaterialReloader) m_MaterialReloader->Check();
  // 7. The frame budget: the frame before this one has ended, drawn into every window.
  if (m_FrameBudget) {
    uint64_t pixels = 0;
    for (const TWindowInfo& info : Windows) {
      if (info.RenderWindow != nullptr) {
        pixels += static_cast<uint64_t>(info.RenderWindow->getWidth()) * info.RenderWindow->getHeight();
      }
    }
    m_FrameBudget->FrameEnded(pixels);
  }
}

void BaseApplication::OnParameterChanged(TuningControl*, const std::string&, float*) {}
