#include "shell/app/earth_wallpaper_application.h"

#include "platform/folders.h"
#include "engine/utilities/exception_text.h"
#include "platform/window.h"
#include "services/log/log_line.h"
#include "services/log/log_once.h"
#include "shell/desktop/splash_screen.h"
#include "shell/instance/instance_startup.h"

#include <OgreArchive.h>
#include <OgreException.h>
#include <OgreZip.h>

#include <chrono>
#include <thread>

using namespace platform;

namespace {

const char kChangeWallpaperMessageName[] = "ChangeWallpaperSettingsOrbiqua";
const char kStartupArchiveName[] = "StartupResources.dat";
const char kSplashLogoName[] = "logo.jpg";

// Opens a zip file as a read-only engine archive, loaded; the shared owner closes it.
std::shared_ptr<Ogre::Archive> OpenZipArchive(const std::string& path) {
  static Ogre::ZipArchiveFactory factory;
  std::shared_ptr<Ogre::Archive> archive(factory.createInstance(path, true),
                                         [](Ogre::Archive* a) { factory.destroyInstance(a); });
  archive->load();
  return archive;
}

// Sleeps until the deadline at the clock's full precision, in whole milliseconds.
void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  for (;;) {
    const auto now = steady_clock::now();
    if (now >= deadline) return;
    auto ms = duration_cast<milliseconds>(deadline - now);
    if (ms < deadline - now) ++ms;  // rounded up
    if (ms > hours(24)) ms = milliseconds(86400000);
    std::this_thread::sleep_for(ms);
  }
}

// The loading text's style. The values are read so that they show in the tuning view.
struct TLoadingTextStyle {
  float Colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float Scale = 0.5f;
};
TLoadingTextStyle g_LoadingTextStyle;

float ReadWithDefault(TuningControl& tuning, const char* name, float defaultValue) {
  std::lock_guard<std::recursive_mutex> lock(tuning.Mutex);
  if (!tuning.HasParameter(name)) {
    TParameterValue& value = tuning.GetValue(name);
    value.Value = defaultValue;
    TuningControl::ClampValue(value);
  }
  return tuning.GetValue(name).Value;
}

// The failures of frames, each logged once.
COnceLog& FrameFailures() {
  static COnceLog log;
  return log;
}

void ReadLoadingTextStyle(TuningControl& tuning) {
  static const char* const kColour[] = {"LoadingText.Color.r", "LoadingText.Color.g", "LoadingText.Color.b",
                                        "LoadingText.Color.a"};
  for (int i = 0; i < 4; ++i) g_LoadingTextStyle.Colour[i] = ReadWithDefault(tuning, kColour[i], 1.0f);
  g_LoadingTextStyle.Scale = ReadWithDefault(tuning, "LoadingText.scale", 0.5f);
}
}  // namespace

CEarthWallpaperApplication::CEarthWallpaperApplication(const std::string& arguments) : CScreensaverApp(arguments) {
  m_AppName = "Orbiqua";
  m_ScreensaverTitle = "Orbiqua 3D Screensaver";
  m_WallpaperTitle = "Orbiqua 3D Animated Wallpaper";
  m_Version = "1.0";
}

CEarthWallpaperApplication::~CEarthWallpaperApplication() {
  m_StartupArchive.reset();
  m_Splash.reset();
  // The scene root goes with the members, then the layers below this one.
}

LRESULT CEarthWallpaperApplication::WindowProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (m_bSceneStarted && m_uChangeWallpaperMessage != 0 && message == m_uChangeWallpaperMessage) return 0;
  if (m_bSceneStarted && message == WM_KEYUP) {
    m_bActive = false;
    PostMessage(window, WM_CLOSE, 0, 0);
  }
  return CScreensaverApp::WindowProc(window, message, wParam, lParam);
}

void CEarthWallpaperApplication::ToggleMusicInWallpaper() {
  CScreensaverApp::ToggleMusicInWallpaper();
  m_Earth.PlayMusic(IsMusicInWallpaper(*this));
}

void CEarthWallpaperApplication::ShowSplash() {
  m_Splash = std::make_shared<SplashScreen>(kSplashLogoName, m_StartupArchive.get(), &m_SplashMutex);
  for (const WindowHandle window :
       CollectSplashWindows(m_Monitors.data(), m_dwNumMonitors, CurMonitor, ShowBlackScreens, EnableMultiMonitorMode)) {
    m_Splash->AddWindow(window);
  }
  m_Splash->start();
  // The messages waiting for the windows stay for the loop: handled here, a close would
  // take a window away just before the engine makes its render window in it.
}

void CEarthWallpaperApplication::ShowUnreadableResources() {
  // Nothing may cover the message: the splash stops drawing and every window goes.
  if (m_Splash) m_Splash->stop();
  for (unsigned i = 0; i < m_dwNumMonitors; ++i) {
    if (m_Monitors[i].Window != 0) ShowWindow(m_Monitors[i].Window, SW_HIDE);
  }
  ShowResourcesError(Translate("Can't open the resource file! Please reinstall screensaver."), Translate("Error!"));
}

void CEarthWallpaperApplication::BuildOptions(std::map<std::string, std::string>& options) {
  m_SettingsReader.BuildOptions(options);
}

void CEarthWallpaperApplication::StartScene() {
  // 1. and 2. The message that changes the wallpaper, and the language table loaded.
  m_uChangeWallpaperMessage = RegisterWindowMessage(kChangeWallpaperMessageName);
  Translate(std::string());

  // 3. to 5. The start-up archive, for the splash screen only.
  const std::string resourcePath = GetResourcePath();
  LogMessage(FormatString("Resources path: %s", resourcePath.c_str()));
  const std::string archivePath = resourcePath + "/" + kStartupArchiveName;
  try {
    m_StartupArchive = OpenZipArchive(archivePath);
  } catch (const Ogre::Exception& e) {
    // Without the archive the splash shows no logo; the scene starts all the same.
    m_StartupArchive.reset();
    LogMessage(FormatString("Can't open %s: %s", archivePath.c_str(), e.getDescription().c_str()));
  }

  // 6. and 7. The splash over the scene windows; the engine finds its archives here.
  ShowSplash();
  m_Earth.SetResourcePath(resourcePath);

  // 8. One record per window that shows the scene; the black-only windows get none.
  for (unsigned i = 0; i < m_dwNumMonitors; ++i) {
    const TMonitorInfo& record = m_Monitors[i];
    if (!(EnableMultiMonitorMode != 0 || IsChosenMonitor(record))) continue;
    if (record.Monitor == 0 || record.Window == 0) continue;
    TWindowInfo info;
    info.Width = static_cast<std::uint32_t>(record.Rect.Width());
    info.Height = static_cast<std::uint32_t>(record.Rect.Height());
    info.ContentScale = 1.0f;
    info.FullScreen = !m_bWallpaperMode;
    info.Handle = record.Window;
    m_Earth.Windows.push_back(info);
    m_Earth.CreateRenderWindows();
    m_Earth.CreateCamera();
  }

  // 9. The engine and the scene. An archive that cannot be read ends the start-up in the
  // engine; the user is told first. The globe loads here, the sky and the other layers one a
  // frame after the first.
  m_Earth.OnUnreadableResources = [this](const std::string&, const std::string&) { ShowUnreadableResources(); };
  std::map<std::string, std::string> options;
  BuildOptions(options);
  if (m_Earth.Setup(&options)) m_Earth.CreateLayersForFirstFrame();

  // 10. to 12. The pointer hidden over the screensaver, the help lines, the music as set.
  if (!m_bWallpaperMode) ShowCursor(false);
  InitHelp();
  if (m_bWallpaperMode && !IsMusicInWallpaper(*this)) m_Earth.PlayMusic(false);

  // 13. The style of the loading text, from the tuning values.
  ReadLoadingTextStyle(m_Earth.Tuning);

  // 14. and 15. The scene runs: the splash stops.
  m_bSceneStarted = true;
  if (m_Splash) m_Splash->stop();
}

void CEarthWallpaperApplication::DeleteSceneResources() { m_Earth.DeleteResources(); }

void CEarthWallpaperApplication::RenderFrame() {
  using namespace std::chrono;
  const auto t0 = steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(m_RenderMutex);
    // The scene root guards the steps of its frames; this catches what the frame's other
    // work throws, so that the loop, and the rest below, go on.
    try {
      m_Earth.ApplyInputCommands(-1);
      m_HelpPainter.DrawFrame(CHelpText::Get(), m_Earth.Language);
      bool first = true;
      for (unsigned i = 0; i < m_dwNumMonitors; ++i) {
        m_Earth.ApplyInputCommands(static_cast<int>(i));
        const TMonitorInfo& record = m_Monitors[i];
        if (!(EnableMultiMonitorMode != 0 || IsChosenMonitor(record))) continue;
        if (record.Monitor == 0 || record.Window == 0) continue;
        if (!m_Earth.SetCurrentWindow(record.Window)) continue;
        m_Earth.RenderWindowFrame(first);
        first = false;
      }
    } catch (const std::exception& e) {
      FrameFailures().Log(FormatString("Frame failed: %s; the frames go on.", ExceptionText(e).c_str()));
    }
  }
  // The rest of the frame time is slept away, on top of the vertical sync.
  const double rest = 1.0 / static_cast<double>(m_fFrameRateCap) -
                      duration_cast<duration<double>>(steady_clock::now() - t0).count();
  if (rest > 0.001) {
    const auto t2 = steady_clock::now();
    SleepUntil(t2 + duration_cast<steady_clock::duration>(duration<double>(rest)));
  }
}
