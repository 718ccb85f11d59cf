// The renderer's application object: the screensaver layer with the scene root, the
// start-up archive, the splash screen and the rendering of every window per frame.
//
// CEarthWallpaperApplication lives in earth_wallpaper_application.cpp, except InitHelp,
// which shell/desktop/help_overlay.cpp holds beside the help lines it sets up.
#pragma once

#include "scene/root/earth.h"
#include "shell/desktop/help_text_painter.h"
#include "shell/app/screensaver_app.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Ogre {
class Archive;
}
class SplashScreen;

class CEarthWallpaperApplication : public CScreensaverApp {
 public:
  explicit CEarthWallpaperApplication(const std::string& arguments);
  ~CEarthWallpaperApplication() override;

  platform::LRESULT WindowProc(platform::WindowHandle window, unsigned message, platform::WPARAM wParam,
                               platform::LPARAM lParam) override;
  void ToggleMusicInWallpaper() override;
  void StartScene() override;
  void DeleteSceneResources() override;
  void RenderFrame() override;

  // Shows the splash screen while the scene loads.
  void ShowSplash();
  // The resource archive cannot be read: the splash stops, the windows go and the user
  // is told; the engine then ends the process.
  void ShowUnreadableResources();
  // Prepares the hot-key help lines.
  void InitHelp();
  // Fills the options that the scene root reads.
  void BuildOptions(std::map<std::string, std::string>& options);

  CEarth& Earth() { return m_Earth; }
  bool IsSceneStarted() const { return m_bSceneStarted; }

 protected:
  CEarth m_Earth;
  std::mutex m_RenderMutex;
  std::mutex m_SplashMutex;
  std::shared_ptr<Ogre::Archive> m_StartupArchive;
  std::shared_ptr<SplashScreen> m_Splash;
  unsigned m_uChangeWallpaperMessage = 0;
  bool m_bSceneStarted = false;
  // Draws the help lines in every frame once help was asked for; goes before the scene.
  CHelpTextFontPainter m_HelpPainter;
};
