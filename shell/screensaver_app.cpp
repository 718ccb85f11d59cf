#include "shell/screensaver_app.h"

#include "platform/folders.h"
#include "platform/messages.h"
#include "shell/engine_utilities.h"
#include "shell/input_handler.h"
#include "shell/language_table.h"
#include "shell/program_log.h"

using namespace platform;

namespace {
const char kReloadMessageName[] = "TolvaneReloadRegInfoMessage";
}

bool IsMusicInWallpaper(CScreensaverApp& application) { return application.GetIntSetting("MusicInWallpaper") > 0; }

CScreensaverApp::CScreensaverApp(const std::string& arguments) {
  m_bWallpaperMode = arguments.find("/w") != std::string::npos;
}

CScreensaverApp::~CScreensaverApp() = default;

int CScreensaverApp::GetIntSetting(const std::string& name) { return m_Settings.GetInt(name); }

HRESULT CScreensaverApp::Initialise(void* instance) {
  CreateProgramLog();
  LogMessage(FormatString("%s %s (%s %s)", ModeTitle().c_str(), m_Version.c_str(), __DATE__, __TIME__));
  LoadSettings();
  CurMonitor = GetIntSetting("CurMonitor");
  EnableMultiMonitorMode = GetIntSetting("EnableMultiMonitorMode");
  ShowBlackScreens = GetIntSetting("ShowBlackScreens");
  m_uReloadMessage = RegisterWindowMessage(kReloadMessageName);
  m_strWindowTitle = ModeTitle();
  const HRESULT hr = CD3DApplication::Create(instance);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CScreensaverApp::Create(void* instance) { return Initialise(instance); }

int CScreensaverApp::RunAndLaunch() { return CD3DApplication::Run(); }

int CScreensaverApp::Run() { return RunAndLaunch(); }

HRESULT CScreensaverApp::OnDeviceCreated() {
  LoadSettings();
  return S_OK;
}

HRESULT CScreensaverApp::InitDeviceObjects() {
  AddStandardHotkeys(*this);
  StartScene();
  return S_OK;
}

HRESULT CScreensaverApp::FrameMove() {
  m_bFirstFrame = true;
  RenderFrame();
  return S_OK;
}

HRESULT CScreensaverApp::DeleteResources() {
  LogMessage("Deleting resources...");
  DeleteSceneResources();
  LogMessage("Deleting resources completed");
  return S_OK;
}

void CScreensaverApp::CheckQuitEvents() {}

void CScreensaverApp::LoadDisplayModeSettings(unsigned) {}

LRESULT CScreensaverApp::WindowProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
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
std::string CScreensaverApp::GetBuildHash() { return m_BuildHash; }

void CScreensaverApp::ToggleMusicInWallpaper() {
  const int value = GetIntSetting("MusicInWallpaper");
  m_Settings.GetValue("MusicInWallpaper") = Node::Value::FromInt(value <= 0 ? 1 : 0);
}

std::string CScreensaverApp::GetResourcePath() { return ProgramFolder(); }

bool CScreensaverApp::OnUserMessage(WindowHandle, unsigned, WPARAM, LPARAM) { return false; }

HRESULT CScreensaverApp::LoadSettings() {
  LogMessage("Reading m_Settings");
  SetDefaultSettings();
  return S_OK;
}

void CScreensaverApp::SetDefaultSettings() {
  m_Settings.GetValue("EnableMultiMonitorMode") = Node::Value::FromInt(1);
  m_Settings.GetValue("ShowBlackScreens") = Node::Value::FromInt(1);
  m_Settings.GetValue("DisableOnMouseActivate") = Node::Value::FromInt(1);
  m_Settings.GetValue("MusicVolumePercentage") = Node::Value::FromInt(100);
  m_Settings.GetValue("DisableMusic") = Node::Value::FromInt(0);
  m_Settings.GetValue("SwitchView") = Node::Value::FromInt(1);
  m_Settings.GetValue("ShowRirodoz") = Node::Value::FromInt(1);
}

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

std::string CScreensaverApp::GetLanguage() { return "en"; }
