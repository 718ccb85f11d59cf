#include "shell/desktop/wallpaper_tray.h"

#include "platform/autostart.h"
#include "platform/folders.h"
#include "platform/window.h"
#include "services/log/log_line.h"
#include "shell/app/screensaver_app.h"

using namespace platform;

namespace {

// The Name of the start-at-logon entry.
const char kAutostartEntryTitle[] = "Orbiqua 3D Animated Wallpaper";

// The wParam of WM_SETTINGCHANGE that tells of a new desktop background.
constexpr WPARAM kSetDesktopWallpaper = 20;

}  // namespace

std::vector<std::string> AutostartCommand() { return {ProgramPath(), "/w"}; }

std::vector<MenuItem> BuildTrayMenu(const TTrayMenuState& state,
                                    const std::function<std::string(const std::string&)>& translate) {
  auto item = [&](unsigned id, const char* text, bool grayed, bool checked) {
    MenuItem m;
    m.id = id;
    m.text = translate(text);
    m.grayed = grayed;
    m.checked = checked;
    return m;
  };
  MenuItem separator;
  separator.separator = true;
  return {item(kTrayCommandStart, "Start", state.Active, false),
          item(kTrayCommandStop, "Stop", !state.Active, false),
          separator,
          item(kTrayCommandRestart, "Restart", false, false),
          separator,
          item(kTrayCommandMusic, "Enable music", false, state.Music),
          separator,
          item(kTrayCommandSettings, "Settings...", false, false),
          separator,
          item(kTrayCommandAutostart, "Run at Windows startup", false, state.Autostart),
          separator,
          item(kTrayCommandExit, "Exit", false, false)};
}

unsigned TrayMenuThread(std::vector<MenuItem> items, WindowHandle menuWindow, const std::atomic<bool>* cancel) {
  unsigned chosen = 0;
  if (!TrackPopupMenu(items, chosen, cancel)) return 0;
  // A menu ended because its application is closing sends nothing.
  if (cancel != nullptr && cancel->load()) return 0;
  PostMessage(menuWindow, WM_COMMAND, chosen, 0);
  return 0;
}

void CScreensaverApp::SetNotifications(std::unique_ptr<Notifications> notifications) {
  m_Notifications = std::move(notifications);
}

void CScreensaverApp::SetUpWallpaperTray() {
  // 1. The start-at-logon mark as the stored value has it.
  ReadAutostart();
  // 2. The icon; without a tray host the wallpaper runs on without it.
  m_IconData = TrayIconData();
  m_IconData.owner = m_hWnd;
  m_IconData.id = kTrayIconId;
  m_IconData.callbackMessage = kTrayCallbackMessage;
  m_IconData.tip = m_WallpaperTitle;
  if (!m_TrayIcon) m_TrayIcon = std::make_unique<TrayIcon>();
  if (!m_TrayIcon->Add(m_IconData)) LogMessage("No notification area found: the tray icon shows when one starts");
  if (!m_Notifications) m_Notifications = std::make_unique<DesktopNotifications>(m_WallpaperTitle);
  // 3. The message that tells of a (re)started tray host.
  m_uTaskbarMessage = RegisterWindowMessage(kTaskbarCreatedMessage);
  // 4. and 5. The watch first, so that no change falls between reading and watching.
  m_DesktopWatch = std::make_unique<DesktopBackgroundWatch>();
  if (!m_DesktopWatch->Open()) LogMessage("Can't watch the desktop background");
  m_DesktopWallpaper = m_DesktopWatch->CurrentBackground();
}

bool CScreensaverApp::OnWallpaperMessage(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DWMCOMPOSITIONCHANGED) {
    LogMessage("WM_DWMCOMPOSITIONCHANGED");
    ShowBalloon(kWallpaperStoppedText, kWallpaperStoppedSeconds);
    m_bActive = false;
    ShowWindow(m_hWnd, SW_HIDE);
    StopWallpaper();
  } else if (message == WM_COMMAND && ((wParam >> 16) & 0xFFFF) == 0) {
    OnTrayCommand(window, static_cast<unsigned>(wParam & 0xFFFF));
    return true;
  }
  return OnTrayMessage(window, message, wParam, lParam) == 0;
}

void CScreensaverApp::OnTrayCommand(WindowHandle window, unsigned id) {
  switch (id) {
    case kTrayCommandExit:
      m_bActive = false;
      PostMessage(window, WM_CLOSE, 0, 0);
      break;
    case kTrayCommandStart:
      StartWallpaper();
      break;
    case kTrayCommandStop:
      StopWallpaper();
      break;
    case kTrayCommandSettings:
      OpenSettings();
      break;
    case kTrayCommandAutostart:
      // Written at once: a renderer ended by the session's end or a lost display keeps it.
      m_bAutostartChanged = true;
      m_bAutostart = !m_bAutostart;
      WriteAutostart();
      break;
    case kTrayCommandRestart:
      Restart();
      break;
    case kTrayCommandMusic:
      ToggleMusicInWallpaper();
      break;
    default:
      break;  // a dismissed menu (0) or an id of no command
  }
}

int CScreensaverApp::OnTrayMessage(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTINGCHANGE) {
    if (wParam == kSetDesktopWallpaper) {
      const bool changed = HasWallpaperChanged();
      if (m_bActive && changed) {
        StopWallpaper();
        ShowBalloon(kWallpaperStoppedText, kWallpaperStoppedSeconds);
      }
    }
    return 0;
  }
  if (message == WM_DISPLAYCHANGE) return 1;
  if (message == kTrayCallbackMessage) {
    if (lParam == static_cast<LPARAM>(WM_RBUTTONUP)) {
      m_hMenuWindow = window;
      // The menu shows the states as they are now; its thread only posts the command back.
      TTrayMenuState state;
      state.Active = m_bActive;
      state.Autostart = m_bAutostart;
      state.Music = IsMusicInWallpaper(*this);
      std::vector<MenuItem> items = BuildTrayMenu(state, [this](const std::string& text) { return Translate(text); });
      m_MenuThreads.remove_if([](const TTrayMenuThread& t) { return t.Done->load(); });
      m_MenuThreads.emplace_back();
      TTrayMenuThread& thread = m_MenuThreads.back();
      thread.Thread = std::thread([items = std::move(items), target = m_hMenuWindow, done = thread.Done,
                                   cancel = thread.Cancel] {
        TrayMenuThread(items, target, cancel.get());
        done->store(true);
      });
    }
    return 0;
  }
  if (m_uTaskbarMessage != 0 && message == m_uTaskbarMessage) {
    // A tray host (re)started: the icon goes back to it.
    if (m_TrayIcon && !m_TrayIcon->Modify(m_IconData)) m_TrayIcon->Add(m_IconData);
    return 1;
  }
  return 1;
}

void CScreensaverApp::ShowBalloon(const std::string& text, unsigned seconds) {
  const std::string title = m_WallpaperTitle.substr(0, 63);
  std::string body = Translate(text);
  if (body.size() > 255) body.resize(255);
  // Without a notification service the balloon's text goes to the log.
  if (!m_Notifications || !m_Notifications->Show(title, body, static_cast<int>(seconds * 1000))) {
    LogMessage(FormatString("%s: %s", title.c_str(), body.c_str()));
  }
}

void CScreensaverApp::StopWallpaper() {
  m_bActive = false;
  m_bPausedByMonitorOff = false;  // stays stopped when the monitor wakes
  if (m_bAttached) ShowWindow(m_hWnd, SW_HIDE);
}

void CScreensaverApp::StartWallpaper() {
  LogMessage(FormatString("Start wallpaper: composition %s", IsDesktopCompositionAvailable() ? "Enabled" : "Disabled"));
  // A background set while the wallpaper was stopped is the one it now runs over.
  HasWallpaperChanged();
  m_bActive = true;
  ShowWindow(m_hWnd, SW_SHOWNA);
}

bool CScreensaverApp::HasWallpaperChanged() {
  if (!m_DesktopWatch || !m_DesktopWatch->Signalled()) return false;
  const std::string current = m_DesktopWatch->CurrentBackground();
  const bool changed = current != m_DesktopWallpaper;
  m_DesktopWallpaper = current;
  return changed;
}

void CScreensaverApp::ReadAutostart() {
  std::vector<std::string> command;
  m_bAutostart = ReadAutostartValue(kAutostartValueName, command) && !command.empty() && command == AutostartCommand();
}

void CScreensaverApp::WriteAutostart() {
  if (!m_bAutostartChanged) return;
  WriteAutostartValue(kAutostartValueName, m_bAutostart ? AutostartCommand() : std::vector<std::string>(),
                      kAutostartEntryTitle);
}

void CScreensaverApp::WriteAutostartNow() {
  m_bAutostart = true;
  m_bAutostartChanged = true;
  WriteAutostart();
  m_bAutostart = false;
  m_bAutostartChanged = false;
}

void CScreensaverApp::CloseWallpaperTray() {
  WriteAutostart();
  m_MenuThreads.clear();
  m_TrayIcon.reset();
}
