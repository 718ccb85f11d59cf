// The engine-facing base of the scene root: it starts the 3D engine on the resource
// archive with one render window inside each native window, renders one window at a time,
// fires the engine's frame events once per frame, keeps the application clock, and holds
// the options, the tuning tree and the sound.
#pragma once

#include "engine/tuning/tuning_control.h"
#include "engine/tuning/tuning_listener.h"
#include "platform/messages.h"
#include "services/log/log_once.h"

#include <OgreFrameListener.h>
#include <OgreLog.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace Ogre {
class AnimationState;
class Camera;
class LogManager;
class OverlaySystem;
class RenderWindow;
class Root;
class SceneManager;
class Timer;
class Viewport;
}  // namespace Ogre

class CFader;
class CFallbackMaterialReport;
class CFrameBudget;
class MaterialReloader;

namespace OIS {
class KeyEvent;
}

namespace OgreBASS {
class CBASSSoundManager;
}

// One native window that shows the scene.
struct TWindowInfo {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  float ContentScale = 1.0f;
  bool FullScreen = false;
  platform::WindowHandle Handle = 0;
  Ogre::RenderWindow* RenderWindow = nullptr;  // made by the engine inside Handle
  Ogre::Viewport* Viewport = nullptr;
};

// Something called once per frame with its argument.
class CFrameCallback {
 public:
  virtual ~CFrameCallback() = default;
  virtual void OnFrame(void* argument) = 0;
};

// The user-interface scale of the window being rendered; text reads it.
extern float GlobalUIScale;

// The program-wide random generator, seeded once at engine start-up from the system's
// random device (or from $ORBIQUA_SEED, see StartupSeed); the camera, star and other scene
// code draw from it.
std::mt19937& ProgramRandom();
// The seed of the start-up: the whole number in `fixedSeed` (the text of $ORBIQUA_SEED, null
// when unset) when it is one below 2^32, so that runs repeat the camera's path; else a draw
// of `randomDevice`, a text that is set but no such number being logged. With a fixed seed
// the C library's generator is seeded with it as well.
unsigned long StartupSeed(const char* fixedSeed, const std::function<unsigned long()>& randomDevice);
// The next draw of ProgramRandom as a number in [0, 1): the draw divided by 2^32.
float RandomUnit();

// Keeps the newest lines of the engine's default log (at most MaxLines + 1).
class CLogListener : public Ogre::LogListener {
 public:
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool maskDebug,
                     const Ogre::String& logName, bool& skipThisMessage) override;

  std::size_t MaxLines = 1000;
  std::list<std::string> Lines;
};

class BaseApplication : public Ogre::FrameListener,
                        public TuningControl::CChangeHandler,
                        public CTuningControlListener {
 public:
  using OptionsMap = std::map<std::string, std::string>;

  // Exit code of the process when the render system or the resource archive fails.
  static constexpr int kEngineFailureExitCode = -1;

  BaseApplication();

  // Virtual operations, in the order of their slots.
  bool frameStarted(const Ogre::FrameEvent& evt) override;
  bool frameRenderingQueued(const Ogre::FrameEvent& evt) override;
  bool frameEnded(const Ogre::FrameEvent& evt) override;
  ~BaseApplication() override;
  virtual bool Setup(const OptionsMap* options);
  virtual bool RenderWindowFrame(bool first);
  virtual void DeleteResources();
  virtual void SetResourcePath(const std::string& path);
  virtual bool SetCurrentWindow(platform::WindowHandle handle) = 0;
  virtual void SetLanguage(const std::string& language);
  virtual bool IsSoundEnabled();
  virtual void PauseSound();
  virtual void ResumeSound();
  virtual void SetVolume(int percent);
  virtual int GetVolume();
  virtual void RefreshTime();
  virtual void AddFrameCallback(void* argument, CFrameCallback* callback);
  virtual void RemoveFrameCallback(CFrameCallback* callback);
  virtual bool keyPressed(const OIS::KeyEvent& keyEvent);
  virtual bool keyReleased(const OIS::KeyEvent& keyEvent);
  virtual bool keyRepeated(const OIS::KeyEvent& keyEvent);
  virtual void createScene() = 0;
  virtual bool Initialise();
  virtual bool Configure();
  virtual void createSceneManager();
  virtual void RegisterFrameListener();
  // Gives the frame budget's trace ($ORBIQUA_FRAME_TRACE) the application's tag of each
  // frame; nothing here.
  virtual void TagFrames(CFrameBudget& budget);
  virtual void destroyScene();
  virtual void CreateCamera();
  virtual void LoadResourceConfig();
  virtual void LoadResources();
  virtual void InitialiseResourceGroups();
  virtual bool RunFrameCallbacks(const Ogre::FrameEvent& evt);
  virtual bool CreateSoundManager();

  BaseApplication(const BaseApplication&) = delete;
  BaseApplication& operator=(const BaseApplication&) = delete;

  // Creates the render windows that are missing (nothing before the engine runs).
  void CreateRenderWindows();

  // The housekeeping at the start of every frame: the scene clock, the application clock,
  // the brightness overlay, while "Debug.UpdateMaterials" is on the material reloader, and
  // the frame budget when one is kept.
  void UpdateFrame(const Ogre::FrameEvent& evt);

  // The per-frame animation step that ends the scene update: every registered animation
  // state advances by its length times the frame time over its cycle time, then every
  // per-frame callback runs.
  void UpdateAnimations();

  // Tuning changes pass unchanged.
  void OnParameterChanged(TuningControl* control, const std::string& name, float* value) override;

  // Members the scene root and the shell read and write directly.
  OptionsMap Options;
  std::string ResourcePath;
  std::string ResourceConfigPath;
  std::list<TWindowInfo> Windows;  // a list, so that CurrentWindow stays valid as windows are added
  TWindowInfo* CurrentWindow = nullptr;
  std::string Language;
  float Time = 0.0f;
  float FrameTime = 0.0f;
  float Brightness = 1.0f;
  float FadeInStart = 0.0f;
  bool FadingIn = true;
  OgreBASS::CBASSSoundManager* SoundManager = nullptr;
  int Volume = 0;
  std::list<std::pair<void*, CFrameCallback*>> FrameCallbacks;
  std::map<Ogre::AnimationState*, float> AnimationStates;  // each with its cycle time, seconds

  Ogre::Root* Root = nullptr;
  Ogre::SceneManager* SceneManager = nullptr;
  Ogre::Camera* Camera = nullptr;
  Ogre::Timer* Timer = nullptr;  // the root's timer
  Ogre::OverlaySystem* OverlaySystem = nullptr;
  TuningControl Tuning;
  CFader* Fader = nullptr;
  CLogListener LogListener;

  // Called when the resource archive cannot be opened or one of its scripts cannot be
  // read, with the archive's path and the engine's reason, after both are logged and before
  // the process ends with kEngineFailureExitCode: the application tells the user here.
  std::function<void(const std::string& archive, const std::string& reason)> OnUnreadableResources;

 protected:
  // Ends the process after a failure of the render system or of the resource archive.
  [[noreturn]] static void EngineFailure();
  // Logs "Can't open resources." and why, tells OnUnreadableResources, and ends the process.
  [[noreturn]] void UnreadableResources(const std::string& archive, const std::exception& error);

  // Runs one step of a frame. Whatever it throws is logged (each different failure once:
  // a step that fails every frame does not fill the log) and the frame goes on; the step's
  // result, or true after a failure.
  bool RunFrameStep(const char* step, const std::function<bool()>& body);

 private:
  std::unique_ptr<Ogre::LogManager> m_OwnLogManager;  // when the application had to make one
  std::unique_ptr<MaterialReloader> m_MaterialReloader;
  std::unique_ptr<CFallbackMaterialReport> m_FallbackReport;
  // What each render-queue group costs per frame, kept while $ORBIQUA_FRAME_BUDGET names the
  // file of its table (engine/diagnostics/frame_budget.h); null otherwise.
  std::unique_ptr<CFrameBudget> m_FrameBudget;
  COnceLog m_FrameFailures;
};
