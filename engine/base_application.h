// The engine-facing base of the scene root: the options, the windows it renders into,
// the per-frame housekeeping and the sound; the engine itself is started by Setup.
#pragma once

#include "platform/messages.h"

#include <OgreFrameListener.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Ogre {
class Camera;
class RenderWindow;
class Root;
class SceneManager;
class Viewport;
}  // namespace Ogre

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

class BaseApplication : public Ogre::FrameListener {
 public:
  using OptionsMap = std::map<std::string, std::string>;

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

  // The housekeeping at the start of every frame.
  void UpdateFrame(const Ogre::FrameEvent& evt);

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

  Ogre::Root* Root = nullptr;
  Ogre::SceneManager* SceneManager = nullptr;
  Ogre::Camera* Camera = nullptr;
};
