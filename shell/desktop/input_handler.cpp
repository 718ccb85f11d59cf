#include "shell/desktop/input_handler.h"

#include "platform/messages.h"
#include "platform/window.h"
#include "services/log/log_line.h"
#include "shell/app/screensaver_app.h"

#include <OgreLogManager.h>

using namespace platform;

namespace {
// Room for a window title in the log line.
constexpr std::size_t kMaxTitleLength = 4095;
}  // namespace

void AddStandardHotkeys(CScreensaverApp& application) {
  auto action = [&application](std::uintptr_t key) { return application.OnHotkey(static_cast<int>(key)); };
  // The "0" key closes the screensaver like any other key; its help line says so.
  application.AddHotkey(kCloseHotkey, WM_KEYDOWN, "0", application.Translate("- Close the screensaver"), action,
                        kCloseHotkey);
  application.AddHotkey(kMuteHotkey, WM_KEYDOWN, "M", application.Translate("- Mute"), action, kMuteHotkey);
  if (!application.IsWallpaperMode()) {
    application.AddHotkey(kSettingsHotkey, WM_KEYDOWN, "S", application.Translate("- Open settings"), action,
                          kSettingsHotkey);
  }
}

bool IsControlKeyDown() { return IsKeyDown(VK_LCONTROL) || IsKeyDown(VK_RCONTROL); }

void LogNewForegroundWindow() {
  const WindowHandle foreground = GetForegroundWindow();
  if (foreground == 0 || Ogre::LogManager::getSingletonPtr() == nullptr) return;
  std::string title = GetWindowText(foreground);
  if (title.empty()) return;
  if (title.size() > kMaxTitleLength) title.resize(kMaxTitleLength);
  LogMessage(FormatString("WM_ACTIVATE received. New foreground window: %s", title.c_str()));
}

bool CScreensaverApp::OnHotkey(int key) {
  if (key == kMuteHotkey) return true;
  if (key == kSettingsHotkey) m_bSettingsOnExit = true;
  return false;
}

bool CScreensaverApp::OnKeyDown(WindowHandle window, unsigned message, WPARAM wParam, LPARAM) {
  const int code = static_cast<int>(wParam);
  if (!IsControlKeyDown()) {
    for (const THotkey& hotkey : m_Hotkeys) {
      if (hotkey.KeyCode != code || hotkey.Message != static_cast<int>(message) || !hotkey.Action) continue;
      if (hotkey.Action(hotkey.Argument)) return true;
    }
  }
  if (wParam == VK_F1) {
    ShowHelp();
    return true;
  }
  if (!m_bFirstFrame) return true;
  if (wParam == VK_SNAPSHOT) return false;
  m_bActive = false;
  PostMessage(window, WM_CLOSE, 0, 0);
  return false;
}

bool CScreensaverApp::OnMouseMove(WindowHandle window, unsigned, WPARAM, LPARAM lParam) {
  if (!m_bFirstFrame) return false;
  if (GetIntSetting("DisableOnMouseActivate") != 0) return false;
  const int x = PointParamX(lParam);
  const int y = PointParamY(lParam);
  if (m_iMouseRefX == -1) m_iMouseRefX = x;
  if (m_iMouseRefY == -1) m_iMouseRefY = y;
  if (x == m_iMouseRefX && y == m_iMouseRefY) return false;
  m_bActive = false;
  PostMessage(window, WM_CLOSE, 0, 0);
  return false;
}
