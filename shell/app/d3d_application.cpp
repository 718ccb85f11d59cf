// The application base: construction, monitors, adapters and windows.
#include "shell/app/d3d_application.h"

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "services/log/log_line.h"
#include "shell/instance/resource_path.h"
#include "shell/instance/system_info.h"

#include <algorithm>
#include <cstdlib>

using namespace platform;

namespace {

CD3DApplication* g_pD3DApp = nullptr;

const char kStopEventName[] = "Tolvane screensaver manager event stop timer";
const char kStartEventName[] = "Tolvane screensaver manager event start timer";
const char kRestartEventName[] = "Tolvane screensaver manager event restart timer";
const char kPowerOffEventName[] = "Tolvane screensaver manager event monitor power off";

}  // namespace

float FrameRateCapForRefreshRate(unsigned refreshRate) { return refreshRate % 25 == 0 ? 25.0f : 30.0f; }

bool CompareDisplayModes(const DisplayMode& a, const DisplayMode& b) {
  if (a.width != b.width) return a.width < b.width;
  if (a.height != b.height) return a.height < b.height;
  return a.bitsPerPixel > b.bitsPerPixel;
}

LRESULT ApplicationWindowProcedure(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (g_pD3DApp == nullptr) return DefWindowProc(window, message, wParam, lParam);
  return g_pD3DApp->WindowProc(window, message, wParam, lParam);
}

CD3DApplication* CD3DApplication::Instance() { return g_pD3DApp; }

CD3DApplication::CD3DApplication() : m_Power(CreateSystemPower()), m_Wait([](unsigned ms) { WaitMessage(int(ms)); }) {
  g_pD3DApp = this;
  // The screensaver manager's events, when that program runs; never created here.
  m_hMonitorPowerTimerStopEvent = NamedEvent::Open(kStopEventName);
  m_hMonitorPowerTimerStartEvent = NamedEvent::Open(kStartEventName);
  m_hMonitorPowerTimerRestartEvent = NamedEvent::Open(kRestartEventName);
  m_hMonitorPowerOffEvent = NamedEvent::Open(kPowerOffEventName);
}

CD3DApplication::~CD3DApplication() {
  m_hMonitorPowerTimerStopEvent.Close();
  m_hMonitorPowerTimerStartEvent.Close();
  m_hMonitorPowerTimerRestartEvent.Close();
  m_hMonitorPowerOffEvent.Close();
  if (m_Power) {
    if (m_bPowerNotification) m_Power->UnregisterMonitorPowerNotification();
    if (m_bMonitorDevice) m_Power->CloseMonitorDevice();
  }
  if (g_pD3DApp == this) g_pD3DApp = nullptr;
}

void CD3DApplication::SetPower(std::unique_ptr<Power> power) { m_Power = std::move(power); }

void CD3DApplication::SetIdleWait(std::function<void(unsigned)> wait) { m_Wait = std::move(wait); }

void CD3DApplication::Wait(unsigned ms) {
  if (m_Wait) m_Wait(ms);
}

void CD3DApplication::ExitProcess(int code) { std::exit(code); }

HRESULT CD3DApplication::AcceptDeviceMode(const DisplayMode&, unsigned, unsigned) { return S_OK; }
HRESULT CD3DApplication::OnDeviceCreated() { return S_OK; }
HRESULT CD3DApplication::InitDeviceObjects() { return S_OK; }
HRESULT CD3DApplication::FrameMove() { return S_OK; }
HRESULT CD3DApplication::DeleteResources() { return S_OK; }
HRESULT CD3DApplication::FinalCleanup() { return S_OK; }
void CD3DApplication::CheckQuitEvents() {}
void CD3DApplication::LoadDisplayModeSettings(unsigned) {}
std::string CD3DApplication::Translate(const std::string& text) { return text; }
void CD3DApplication::OnMonitorPower(bool) {}
void CD3DApplication::OnResume() {}
std::string CD3DApplication::GetAppName() { return "Undefined"; }
std::string CD3DApplication::GetAppVersion() { return "1.0.0"; }
std::string CD3DApplication::GetBuildHash() { return std::string(); }

// The machine's description is written by the system-information step of start-up.
void CD3DApplication::LogSystemInfo() { LogSystemDescription(); }

// The anonymous client identifier is checked by the system-information step of start-up.
void CD3DApplication::CheckClientIdentifier() { CheckClientGuid(); }

HRESULT CD3DApplication::Create(void*) {
  // 1. The time since the last input.
  MeasureIdleTime();

  // 2. The timer's resolution.
  m_uTimerResolution = TimerResolutionMs();
  if (m_uTimerResolution != 0) LogMessage(FormatString("Multimedia timer resolution: %u", m_uTimerResolution));

  // 3. to 7. The machine, the adapters and the monitors.
  LogSystemInfo();
  ProbeAdapters();
  EnumerateMonitors();
  if (m_bWallpaperMode) ShowBlackScreens = 0;
  if (static_cast<unsigned>(CurMonitor) >= m_dwNumMonitors) CurMonitor = 0;

  // 8. The window class, with the program's icon.
  m_Icon = LoadIconFiles(ProgramIconFiles());
  if (!RegisterWindowClass({kRendererWindowClass, ApplicationWindowProcedure, true, m_Icon})) {
    const unsigned code = 1;
    LogMessage(FormatString("Failed to register window class (0x%X).", code));
    LogError("Cannot open the X display.");
    ExitProcess(-1);
  }

  // 9. Desktop composition, which the wallpaper needs.
  if (m_bWallpaperMode) {
    m_bCompositionAvailable = IsDesktopCompositionAvailable();
    if (!m_bCompositionAvailable) {
      MessageBox(0, "Windows Areo is required for the wallpaper!", "Error", MB_ICONERROR);
      ExitProcess(-2);
    }
  }

  // 10. The origin of the desktop's coordinates in wallpaper mode.
  int originX = 0, originY = 0;
  if (m_bWallpaperMode) {
    for (unsigned i = 0; i < m_dwNumMonitors; ++i) {
      if (m_Monitors[i].Monitor == 0) continue;
      originX = std::min(originX, m_Monitors[i].Rect.left);
      originY = std::min(originY, m_Monitors[i].Rect.top);
    }
  }

  // 11. The main window on the chosen monitor.
  for (unsigned i = 0; i < m_dwNumMonitors; ++i) {
    TMonitorInfo& record = m_Monitors[i];
    if (record.Monitor == 0 || !IsChosenMonitor(record)) continue;
    m_fFrameRateCap = FrameRateCapForRefreshRate(record.RefreshRate);
    unsigned style = 0, exStyle = 0;
    WindowHandle parent = 0;
    Rect rect = record.Rect;
    if (!m_bWallpaperMode) {
      style = WS_POPUP | WS_VISIBLE;
    } else {
      AttachToDesktop();
      if (m_hDesktopParent == 0) {
        ShowWallpaperError();
        return E_FAIL;
      }
      style = WS_CHILD | WS_VISIBLE;
      exStyle = m_bLayeredChild ? WS_EX_LAYERED : 0u;
      parent = m_hDesktopParent;
      rect = {rect.left - originX, rect.top - originY, rect.right - originX, rect.bottom - originY};
    }
    LogMessage(FormatString("Creating primary window: [l: %lu, r: %lu, t: %lu, b: %lu]",
                            static_cast<unsigned long>(rect.left), static_cast<unsigned long>(rect.right),
                            static_cast<unsigned long>(rect.top), static_cast<unsigned long>(rect.bottom)));
    const WindowHandle window = CreateWindow(exStyle, kRendererWindowClass, m_strWindowTitle, style, rect.left,
                                             rect.top, rect.Width(), rect.Height(), parent);
    record.Window = window;
    m_hWnd = window;
    // The window's own icon, as the class's.
    if (window != 0) SetWindowIcon(window, m_Icon);
  }

  // 12. Without a main window there is nothing to show.
  if (m_hWnd == 0) {
    LogMessage("Failed to create window.");
    ExitProcess(0);
  }

  // 13. to 15. The main window's style for the others, the settings, the other windows.
  m_dwWindowStyle = GetWindowStyle(m_hWnd);
  OnDeviceCreated();
  if (FAILED(CreateSecondaryWindows())) {
    CloseWindow(m_hWnd);
    ExitProcess(0);
  }

  // 16. The client identifier, the monitor's power and the idle suspend.
  CheckClientIdentifier();
  SetUpMonitorPower();
  if (!m_bWallpaperMode) SetUpIdleSuspend();

  // 17. Frames may be rendered.
  m_bReady = true;
  return S_OK;
}

void CD3DApplication::MeasureIdleTime() {
  unsigned error = 0;
  double idle = 0.0;
  if (m_Power && m_Power->IdleSeconds(idle, error)) {
    m_fIdleSeconds = idle;
  } else {
    m_fIdleSeconds = 0.0;
    LogMessage(FormatString("PM: GetLastInputInfo call failed! Error code: %u\n", error));
  }
}

HRESULT CD3DApplication::ProbeAdapters() {
  m_dwNumAdapters = 0;
  for (const MonitorDescription& monitor : ListMonitors()) {
    if (m_dwNumAdapters >= kMaxAdapters) break;
    TAdapterInfo adapter;
    adapter.DeviceName = monitor.deviceName;
    adapter.DesktopMode = monitor.currentMode;
    std::vector<DisplayMode> candidates = monitor.modes;
    if (candidates.empty()) candidates.push_back(monitor.currentMode);
    std::sort(candidates.begin(), candidates.end(), CompareDisplayModes);
    // Both vertex-processing kinds are the same to the GL; the depth is the screen's.
    for (const DisplayMode& mode : candidates) {
      if (SUCCEEDED(AcceptDeviceMode(mode, 0, mode.bitsPerPixel))) adapter.Modes.push_back(mode);
    }
    if (!adapter.Modes.empty()) m_Adapters[m_dwNumAdapters++] = std::move(adapter);
  }
  return m_dwNumAdapters > 0 ? S_OK : E_FAIL;
}

void CD3DApplication::EnumerateMonitors() {
  m_dwNumMonitors = 0;
  for (const MonitorDescription& monitor : ListMonitors()) {
    if (m_dwNumMonitors >= kMaxMonitors) break;
    TMonitorInfo record;
    record.DeviceName = monitor.deviceName.substr(0, 32);
    record.AdapterIndex = -1;
    for (unsigned a = 0; a < m_dwNumAdapters; ++a) {
      if (m_Adapters[a].DeviceName == monitor.deviceName) {
        record.AdapterIndex = static_cast<int>(a);
        break;
      }
    }
    record.Rect = monitor.rect;
    record.Monitor = monitor.handle;
    record.RefreshRate = monitor.refreshRate;
    LogMessage(FormatString("Monitor %u found. l: %i r: %i t: %i b: %i %u Hz", m_dwNumMonitors, record.Rect.left,
                            record.Rect.right, record.Rect.top, record.Rect.bottom, record.RefreshRate));
    m_Monitors[m_dwNumMonitors++] = record;
  }
}

HRESULT CD3DApplication::CreateSecondaryWindows() {
  // 1. A window on every other monitor, in screensaver mode.
  if ((ShowBlackScreens != 0 || EnableMultiMonitorMode != 0) && !m_bWallpaperMode) {
    for (unsigned i = 0; i < m_dwNumMonitors; ++i) {
      TMonitorInfo& record = m_Monitors[i];
      if (record.Monitor == 0 || IsChosenMonitor(record)) continue;
      const Rect& r = record.Rect;
      LogMessage(FormatString("Creating secondary window: [l: %lu, r: %lu, t: %lu, b: %lu]",
                              static_cast<unsigned long>(r.left), static_cast<unsigned long>(r.right),
                              static_cast<unsigned long>(r.top), static_cast<unsigned long>(r.bottom)));
      record.Window = CreateWindow(WS_EX_TOPMOST, kRendererWindowClass, m_strWindowTitle, m_dwWindowStyle, r.left,
                                   r.top, r.Width(), r.Height(), 0);
    }
  }
  // 2. The other monitors' windows shown, maximised.
  for (unsigned i = 0; i < m_dwNumMonitors; ++i) {
    if (m_Monitors[i].Window != 0 && m_Monitors[i].Window != m_hWnd) ShowWindow(m_Monitors[i].Window, SW_SHOWMAXIMIZED);
  }
  // 3. The interface scale of the help lines.
  const TMonitorInfo& chosen = m_Monitors[static_cast<unsigned>(CurMonitor) < kMaxMonitors ? CurMonitor : 0];
  m_fInterfaceScaleX = static_cast<float>(chosen.Rect.Width()) * 0.0009765625f;
  m_fInterfaceScaleY = static_cast<float>(chosen.Rect.Height()) / 768.0f;
  // 4. The wallpaper window lies on the desktop.
  if (m_bWallpaperMode && m_bCompositionAvailable) m_bAttached = true;
  // 5. The scene's device objects; then frames may run.
  const HRESULT hr = InitDeviceObjects();
  if (FAILED(hr)) {
    LogMessage("Error: InitDeviceObjects FAILED!");
    return hr;
  }
  m_bActive = true;
  return S_OK;
}

// On X11 the wallpaper is a window of the desktop's own type at the bottom of the stack;
// its parent is the desktop (the root window). No layered child is needed.
void CD3DApplication::AttachToDesktop() {
  m_bLayeredChild = false;
  m_hDesktopParent = DesktopWindow();
}

HRESULT CD3DApplication::ShowWallpaperError() {
  const std::string text =
      Translate("Could not initialize wallpaper mode. Please write to support@tolvane.example and describe your "
                "desktop.") +
      "\n\n" + Translate("This screensaver will now exit.");
  MessageBox(0, text, m_strWindowTitle, MB_ICONERROR);
  if (m_hWnd != 0) {
    m_bActive = false;
    PostMessage(m_hWnd, WM_CLOSE, 0, 0);
  }
  return E_FAIL;
}
