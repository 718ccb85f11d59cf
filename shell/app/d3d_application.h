// The base of the renderer's application object: the monitors and the windows on them,
// the message loop with its idle work, the monitor's power state and the idle suspend.
//
// CD3DApplication is spread over two files: d3d_application.cpp holds construction,
// Create with the monitors, adapters and windows, and the window procedure that forwards
// to the application; main_loop.cpp holds Run with its idle pass, the base WindowProc
// (activity, power broadcasts, WM_CLOSE), the monitor's power and the idle suspend.
#pragma once

#include "platform/display.h"
#include "platform/hresult.h"
#include "platform/messages.h"
#include "platform/named_objects.h"
#include "platform/power.h"
#include "platform/window.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One monitor attached to the desktop.
struct TMonitorInfo {
  std::string DeviceName;              // the display device's name (at most 32 characters)
  platform::MonitorHandle Monitor = 0;  // 0 when no monitor covers the rectangle
  platform::Rect Rect;                 // in screen coordinates
  int AdapterIndex = -1;               // position of the adapter of the same device; -1 none
  platform::WindowHandle Window = 0;   // the window made on this monitor
  unsigned RefreshRate = 0;            // Hz
};

// One adapter that can show the scene.
struct TAdapterInfo {
  std::string DeviceName;
  platform::DisplayMode DesktopMode;
  std::vector<platform::DisplayMode> Modes;  // accepted modes, sorted with CompareDisplayModes
};

constexpr unsigned kMaxMonitors = 9;
constexpr unsigned kMaxAdapters = 10;

// The frame-rate cap for a monitor's refresh rate: 25 when the rate is a multiple of 25
// (0 counts as one), else 30.
float FrameRateCapForRefreshRate(unsigned refreshRate);

// Orders display modes: by width, then height (both ascending), then depth (descending).
bool CompareDisplayModes(const platform::DisplayMode& a, const platform::DisplayMode& b);

class CD3DApplication {
 public:
  CD3DApplication();

  // Virtual operations, in the order of their slots.
  virtual HRESULT AcceptDeviceMode(const platform::DisplayMode& mode, unsigned vertexProcessing, unsigned format);
  virtual HRESULT OnDeviceCreated();
  virtual HRESULT InitDeviceObjects();
  virtual HRESULT FrameMove();
  virtual HRESULT DeleteResources();
  virtual HRESULT FinalCleanup();
  virtual bool IsMonitorOn();
  virtual bool ShouldRender();
  virtual void PollMonitorPower();
  virtual void CheckQuitEvents();
  virtual void LoadDisplayModeSettings(unsigned monitor);
  virtual HRESULT Create(void* instance);
  virtual int Run();
  virtual platform::LRESULT WindowProc(platform::WindowHandle window, unsigned message, platform::WPARAM wParam,
                                       platform::LPARAM lParam);
  virtual ~CD3DApplication();
  virtual std::string Translate(const std::string& text);
  virtual void OnMonitorPower(bool on);
  virtual void OnResume();
  virtual std::string GetAppName();
  virtual std::string GetAppVersion();
  virtual std::string GetBuildHash();

  CD3DApplication(const CD3DApplication&) = delete;
  CD3DApplication& operator=(const CD3DApplication&) = delete;

  // The one application object of the process (null when none exists).
  static CD3DApplication* Instance();

  // Replaces the machine's power (tests hand in a fake); call before Create.
  void SetPower(std::unique_ptr<platform::Power> power);
  // Replaces the loop's waits (which end early when a message arrives); for tests.
  void SetIdleWait(std::function<void(unsigned ms)> wait);

  platform::WindowHandle MainWindow() const { return m_hWnd; }
  bool IsActive() const { return m_bActive; }
  bool IsReady() const { return m_bReady; }
  bool IsWallpaperMode() const { return m_bWallpaperMode; }
  float FrameRateCap() const { return m_fFrameRateCap; }
  unsigned MonitorCount() const { return m_dwNumMonitors; }
  const TMonitorInfo& Monitor(unsigned index) const { return m_Monitors[index]; }

 protected:
  // Steps of Create.
  void MeasureIdleTime();
  void EnumerateMonitors();
  HRESULT ProbeAdapters();
  HRESULT CreateSecondaryWindows();
  void AttachToDesktop();
  HRESULT ShowWallpaperError();
  void LogSystemInfo();
  void CheckClientIdentifier();
  void SetUpMonitorPower();
  void SetUpIdleSuspend();

  // One pass of the loop when no message waits.
  void IdlePass();
  // User activity in screensaver mode.
  void OnActivity(platform::WindowHandle window);
  platform::LRESULT OnPowerBroadcast(platform::WindowHandle window, unsigned message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);
  platform::LRESULT OnClose(platform::WindowHandle window);
  void IdleSuspend();
  // The monitor's state changes: off pauses what runs, waking resumes only that.
  void MonitorWentOff();
  void MonitorWoke();
  // Waits up to `ms` (a message ends the wait early).
  void Wait(unsigned ms);
  // Ends the process.
  [[noreturn]] void ExitProcess(int code);

  // Whether the record is the chosen monitor's.
  bool IsChosenMonitor(const TMonitorInfo& record) const { return record.AdapterIndex == CurMonitor; }

  // Mode flags.
  bool m_bWallpaperMode = false;
  bool m_bAttached = false;
  bool m_bCompositionAvailable = false;
  bool m_bLayeredChild = false;
  platform::WindowHandle m_hDesktopParent = 0;

  // Frame pacing.
  float m_fFrameRateCap = 100000.0f;

  // States.
  bool m_bActive = false;
  bool m_bReady = false;
  bool m_bMonitorOn = true;
  bool m_bPausedByMonitorOff = false;  // active was cleared because the monitor went off
  bool m_bRenderAllowed = true;

  // Monitors and adapters.
  std::array<TMonitorInfo, kMaxMonitors> m_Monitors{};
  unsigned m_dwNumMonitors = 0;
  int CurMonitor = 0;
  int ShowBlackScreens = 0;
  int EnableMultiMonitorMode = 0;
  std::array<TAdapterInfo, kMaxAdapters> m_Adapters{};
  unsigned m_dwNumAdapters = 0;

  // Windows.
  platform::WindowHandle m_hWnd = 0;
  unsigned m_dwWindowStyle = 0;
  std::string m_strWindowTitle = "D3D9 Application";
  // The program's icon, which every window of the renderer's class carries (read from the
  // packaged icon files at window creation; empty when none is found).
  platform::Icon m_Icon;
  float m_fInterfaceScaleX = 1.0f;
  float m_fInterfaceScaleY = 1.0f;

  // Power.
  platform::NamedEvent m_hMonitorPowerTimerStopEvent;
  platform::NamedEvent m_hMonitorPowerTimerStartEvent;
  platform::NamedEvent m_hMonitorPowerTimerRestartEvent;
  platform::NamedEvent m_hMonitorPowerOffEvent;
  bool m_bPowerNotification = false;
  bool m_bMonitorDevice = false;
  unsigned m_dwIdleTimeout = 0;
  float m_fIdleCountdown = 0.0f;
  double m_fIdleSeconds = 0.0;
  unsigned m_uTimerResolution = 0;
  bool m_bCountdownClockStarted = false;
  std::uint32_t m_dwLastCountdownTime = 0;
  std::unique_ptr<platform::Power> m_Power;

  // The last mouse position seen (one for all windows).
  bool m_bMousePositionKnown = false;
  int m_iMouseX = 0;
  int m_iMouseY = 0;

 private:
  std::function<void(unsigned)> m_Wait;
};

// The window procedure of the class "Direct3D Window": hands every message to the
// application object.
platform::LRESULT ApplicationWindowProcedure(platform::WindowHandle window, unsigned message, platform::WPARAM wParam,
                                             platform::LPARAM lParam);

// The class name of the renderer's windows.
constexpr const char kRendererWindowClass[] = "Direct3D Window";
