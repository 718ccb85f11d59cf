// The screensaver layer of the application: the mode, the settings, the hot keys, the
// tray and the launch of the front end, between the windows and loop below it and the
// concrete application above it.
#pragma once

#include "shell/d3d_application.h"
#include "shell/help_overlay.h"
#include "shell/settings_node.h"
#include "shell/settings_reader.h"
#include "shell/single_instance.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One entry of the hot-key table.
struct THotkey {
  int KeyCode = 0;
  int Message = 0;
  std::function<bool(std::uintptr_t)> Action;
  std::string Label;
  std::string Description;
  std::uintptr_t Argument = 0;
};

class CScreensaverApp : public CD3DApplication {
 public:
  // `arguments`: the command line without the program's path.
  explicit CScreensaverApp(const std::string& arguments);
  ~CScreensaverApp() override;

  // Overrides of the base's operations.
  HRESULT OnDeviceCreated() override;
  HRESULT InitDeviceObjects() override;
  HRESULT FrameMove() override;
  HRESULT DeleteResources() override;
  void CheckQuitEvents() override;
  void LoadDisplayModeSettings(unsigned monitor) override;
  HRESULT Create(void* instance) override;  // Initialise
  int Run() override;                        // RunAndLaunch
  platform::LRESULT WindowProc(platform::WindowHandle window, unsigned message, platform::WPARAM wParam,
                               platform::LPARAM lParam) override;
  std::string Translate(const std::string& text) override;
  std::string GetAppName() override;
  std::string GetAppVersion() override;
  std::string GetBuildHash() override;

  // Operations this layer adds, in the order of their slots.
  virtual void ToggleMusicInWallpaper();
  virtual void ShowHelp();
  virtual std::string GetResourcePath();
  virtual bool OnKeyDown(platform::WindowHandle window, unsigned message, platform::WPARAM wParam,
                         platform::LPARAM lParam);
  virtual bool OnMouseMove(platform::WindowHandle window, unsigned message, platform::WPARAM wParam,
                           platform::LPARAM lParam);
  virtual bool OnUserMessage(platform::WindowHandle window, unsigned message, platform::WPARAM wParam,
                             platform::LPARAM lParam);
  virtual void StartScene() = 0;
  virtual HRESULT LoadSettings();
  virtual void SetDefaultSettings();
  virtual void DeleteSceneResources() = 0;
  virtual void RenderFrame() = 0;
  virtual bool OnHotkey(int key);
  virtual void AddHotkey(int key, int message, const std::string& label, const std::string& description,
                         std::function<bool(std::uintptr_t)> action, std::uintptr_t argument);
  virtual std::string GetLanguage();

  // Start-up: the override of Create that the entry point calls. Negative: start-up failed.
  HRESULT Initialise(void* instance);
  // The loop and what follows it.
  int RunAndLaunch();

  // The int setting of that name (0 when absent or not an int).
  int GetIntSetting(const std::string& name);
  Node& Settings() { return m_Settings; }

  bool IsFirstFrameDone() const { return m_bFirstFrame; }

 protected:
  // The title of the mode the program runs in.
  const std::string& ModeTitle() const { return m_bWallpaperMode ? m_WallpaperTitle : m_ScreensaverTitle; }

  std::string m_AppName;
  std::string m_ScreensaverTitle;
  std::string m_WallpaperTitle;
  std::string m_Version;
  std::string m_BuildHash;

  Node m_Settings;
  CSettingsReader m_SettingsReader{m_Settings};  // loads, reads and writes m_Settings
  std::unique_ptr<CSingleInstance> m_Instance;   // the mode's named objects
  std::vector<THotkey> m_Hotkeys;
  bool m_bFirstFrame = false;
  int m_iMouseRefX = -1;
  int m_iMouseRefY = -1;
  bool m_bSettingsOnExit = false;
  unsigned m_uReloadMessage = 0;
  CHelpOverlay m_Help;  // the help text style and layout state
};

// Whether music plays in wallpaper mode ("MusicInWallpaper" above 0).
bool IsMusicInWallpaper(CScreensaverApp& application);
