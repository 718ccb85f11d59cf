#include "shell/app/screensaver_app.h"

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "shell/instance/command_line.h"
#include "services/log/program_log.h"
#include "shell/desktop/front_end_launcher.h"
#include "shell/instance/instance_startup.h"
#include "shell/instance/resource_path.h"
#include "shell/desktop/input_handler.h"
#include "shell/desktop/language_table.h"

#include <csignal>
#include <cstdlib>
#include <ctime>

using namespace platform;

namespace {
const char kReloadMessageName[] = "TolvaneReloadRegInfoMessage";
}

bool IsMusicInWallpaper(CScreensaverApp& application) { return application.GetIntSetting("MusicInWallpaper") > 0; }

CScreensaverApp::CScreensaverApp(const std::string& arguments) {
  m_bWallpaperMode = arguments.find("/w") != std::string::npos;
  m_Instance = std::make_unique<CSingleInstance>(m_bWallpaperMode);
  // "/w /a": the start-at-logon value is written at once.
  if (ParseCommandLine(arguments, std::string()).WriteAutostart) WriteAutostartNow();
}

CScreensaverApp::~CScreensaverApp() {
  SetTerminationHandler(nullptr);
  SetDisplayLostHandler(nullptr);
}

void CScreensaverApp::OnTerminationSignal(int signal) {
  LogMessage(FormatString("Closing on %s", signal == SIGHUP ? "SIGHUP" : signal == SIGTERM ? "SIGTERM" : "a signal"));
  m_bActive = false;
  if (m_hWnd != 0 && IsWindow(m_hWnd)) {
    PostMessage(m_hWnd, WM_CLOSE, 0, 0);
  } else {
    PostQuitMessage(0);
  }
}

int CScreensaverApp::GetIntSetting(const std::string& name) { return m_SettingsReader.GetInt(name); }

HRESULT CScreensaverApp::Initialise(void* instance) {
  // 1. to 3. The reporting switches of the full command line.
  const TCommandLine commandLine = ParseCommandLine(std::string(), ProcessCommandLine());
  if (commandLine.ShowNoRes) {
    ShowMissingResourcesAndExit(Translate("Can't find the resource file! Please reinstall screensaver."),
                                Translate("Error!"));
  }
  if (commandLine.ShowException) {
    ReadProgramLogText();
    return E_FAIL;
  }
  // 4. to 6. One renderer per mode.
  if (FAILED(m_Instance->Acquire())) return E_FAIL;
  // 7. and 8. The C library's random numbers, seeded from the clock.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // 9. to 11. The log, opened by its header line and the build's identifier.
  CreateProgramLog();
  LogMessage(FormatString("%s %s (%s %s)", ModeTitle().c_str(), m_Version.c_str(), __DATE__, __TIME__));
  if (!GetBuildHash().empty()) LogMessage(FormatString("Build Hash: %s", GetBuildHash().c_str()));
  // The session's end (SIGTERM, SIGHUP) closes the loop as WM_CLOSE does, so that what
  // must be saved is saved; a lost display is logged before the process ends.
  SetTerminationHandler([this](int signal) { OnTerminationSignal(signal); });
  SetDisplayLostHandler([] { LogError("Lost the connection to the X server: exiting"); });
  // 13. to 15. The settings, the message that reloads them, and the window title.
  m_SettingsReader.SetScreensaverTitle(m_ScreensaverTitle);
  LoadSettings();
  CurMonitor = GetIntSetting("CurMonitor");
  EnableMultiMonitorMode = GetIntSetting("EnableMultiMonitorMode");
  ShowBlackScreens = GetIntSetting("ShowBlackScreens");
  m_uReloadMessage = RegisterWindowMessage(kReloadMessageName);
  m_strWindowTitle = BuildWindowTitle(ModeTitle());
  // 16. At logon the wallpaper gives the desktop time to start.
  if (m_bWallpaperMode) WaitWhenStartedAtLogon();
  const HRESULT hr = CD3DApplication::Create(instance);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CScreensaverApp::Create(void* instance) { return Initialise(instance); }

int CScreensaverApp::RunAndLaunch() {
  const int result = CD3DApplication::Run();
  // Nothing is left to save: from here a signal ends the process at once.
  SetTerminationHandler(nullptr);
  if (m_bWallpaperMode && m_bAttached) CloseWallpaperTray();
  // The settings dialog opens once the screensaver's windows are gone.
  if (m_bSettingsOnExit) LaunchSettingsAfterExit(m_ScreensaverTitle);
  return result;
}

void CScreensaverApp::OpenSettings() { LaunchSettingsWindow(m_ScreensaverTitle); }

void CScreensaverApp::Restart() {
  // This renderer closes even when the new one could not be started.
  LaunchRestart();
  m_bActive = false;
  PostMessage(m_hWnd, WM_CLOSE, 0, 0);
}

int CScreensaverApp::Run() { return RunAndLaunch(); }

HRESULT CScreensaverApp::OnDeviceCreated() {
  LoadSettings();
  if (m_SettingsReader.HasInt("GraphicsQuality")) {
    LogMessage(FormatString("Setting graphics quality: %i", GetIntSetting("GraphicsQuality")));
  }
  return S_OK;
}

HRESULT CScreensaverApp::InitDeviceObjects() {
  AddStandardHotkeys(*this);
  if (m_bWallpaperMode && m_bAttached) SetUpWallpaperTray();
  StartScene();
  return S_OK;
}

HRESULT CScreensaverApp::FrameMove() {
  m_bFirstFrame = true;
  RenderFrame();
  if (m_bWallpaperMode) {
    const bool changed = HasWallpaperChanged();
    if (changed && m_bActive) {
      StopWallpaper();
      ShowBalloon(kWallpaperStoppedText, kWallpaperStoppedSeconds);
    }
  }
  return S_OK;
}

HRESULT CScreensaverApp::DeleteResources() {
  LogMessage("Deleting resources...");
  DeleteSceneResources();
  LogMessage("Deleting resources completed");
  m_Instance->Release();
  m_DesktopWatch.reset();
  return S_OK;
}

void CScreensaverApp::CheckQuitEvents() {
  if (m_Instance->CheckQuitEvents(m_bActive, TickCount())) PostMessage(m_hWnd, WM_CLOSE, 0, 0);
  // While the wallpaper is stopped no frame checks the desktop: the known background is
  // kept current here, so that Start does not stop it again for a change made meanwhile.
  if (m_bWallpaperMode && !m_bActive) HasWallpaperChanged();
}

void CScreensaverApp::LoadDisplayModeSettings(unsigned) {}

LRESULT CScreensaverApp::WindowProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (m_bWallpaperMode && m_bAttached && OnWallpaperMessage(window, message, wParam, lParam)) return 0;
  if (!m_bWallpaperMode) {
    switch (message) {
      case WM_DESTROY:
        m_bActive = false;
        PostMessage(window, WM_CLOSE, 0, 0);
        break;
      case WM_ACTIVATEAPP:
        if (wParam == 0) {
          LogNewForegroundWindow();
          m_bActive = false;
          PostMessage(window, WM_CLOSE, 0, 0);
        }
        break;
      case WM_KEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        OnKeyDown(window, message, wParam, lParam);
        break;
      case WM_MOUSEMOVE:
        OnMouseMove(window, message, wParam, lParam);
        break;
      case WM_SYSCOMMAND:
        if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE) return 0;
        break;
      case WM_USER:
        OnUserMessage(window, message, wParam, lParam);
        break;
      default:
        break;
    }
  } else if (m_bAttached && message == WM_DESTROY) {
    m_bActive = false;
    PostMessage(window, WM_CLOSE, 0, 0);
  }
  if (m_uReloadMessage != 0 && message == m_uReloadMessage) LoadSettings();
  return CD3DApplication::WindowProc(window, message, wParam, lParam);
}

std::string CScreensaverApp::Translate(const std::string& text) {
  return TranslateText(text, [this] { return GetLanguage(); });
}
std::string CScreensaverApp::GetAppName() { return m_AppName; }
std::string CScreensaverApp::GetAppVersion() { return m_Version; }
std::string CScreensaverApp::GetBuildHash() {
  if (m_BuildHash.empty()) m_BuildHash = BuildHashText();
  return m_BuildHash;
}

void CScreensaverApp::ToggleMusicInWallpaper() { m_SettingsReader.ToggleMusicInWallpaper(); }

std::string CScreensaverApp::GetResourcePath() { return LocateResourceFolder(m_ScreensaverTitle); }

bool CScreensaverApp::OnUserMessage(WindowHandle, unsigned, WPARAM, LPARAM) { return false; }

// Defaults, then the settings store (the reader puts the defaults in first).
HRESULT CScreensaverApp::LoadSettings() { return m_SettingsReader.LoadSettings(); }

void CScreensaverApp::SetDefaultSettings() { m_SettingsReader.SetDefaultSettings(); }

void CScreensaverApp::AddHotkey(int key, int message, const std::string& label, const std::string& description,
                                std::function<bool(std::uintptr_t)> action, std::uintptr_t argument) {
  THotkey entry;
  entry.KeyCode = key;
  entry.Message = message;
  entry.Action = std::move(action);
  entry.Label = label;
  entry.Description = description;
  entry.Argument = argument;
  m_Hotkeys.push_back(std::move(entry));
}

std::string CScreensaverApp::GetLanguage() { return m_SettingsReader.GetLanguage(); }
