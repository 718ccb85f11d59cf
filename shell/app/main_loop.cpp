// The application base: the message loop, the base window procedure, the monitor's
// power and the idle suspend.
#include "shell/app/d3d_application.h"

#include "engine/utilities/exception_text.h"
#include "platform/window.h"
#include "services/log/log_line.h"
#include "services/log/log_once.h"

#include <exception>

using namespace platform;

// Alternates between dispatching a waiting message and running IdlePass, so frames are made only
// while the queue is empty. A WM_QUIT already found by the first peek skips the loop altogether.
int CD3DApplication::Run() {
  Message message;
  PeekMessage(message, false);
  while (message.code != WM_QUIT) {
    if (PeekMessage(message, true)) {
      if (message.code != WM_QUIT) DispatchMessage(message);
    } else {
      IdlePass();
    }
    // Runs after a dispatched message as well as after an idle pass. A new message ends the wait
    // early, so input that wakes the monitor is not held up for the full 500 ms.
    if (!m_bMonitorOn) Wait(500);
  }
  // The exit code is the wParam of WM_QUIT, which is 0 when OnClose ended the loop.
  return static_cast<int>(static_cast<std::intptr_t>(message.wParam));
}

// The order matters: the monitor's state is polled before the frame, so a monitor found off clears
// m_bActive and this pass already draws nothing.
void CD3DApplication::IdlePass() {
  CheckQuitEvents();
  PollMonitorPower();
  if (m_bActive && m_bReady) {
    if (m_bRenderAllowed) {
      // A frame that throws is logged (once for each different failure) and the loop goes
      // on with the next; only a frame that reports failure closes it.
      HRESULT result = S_OK;
      try {
        result = FrameMove();
      } catch (const std::exception& e) {
        static COnceLog failures;
        failures.Log(FormatString("Frame step failed: %s; the frames go on.", ExceptionText(e).c_str()));
        // The throw cut the frame short, so this rest keeps a frame that fails every time from
        // spinning the loop. The result is still S_OK, so the window stays open.
        Wait(10);
      }
      if (FAILED(result)) {
        // WM_CLOSE is only queued here; clearing the flag keeps further frames from running until
        // OnClose handles it.
        m_bActive = false;
        PostMessage(m_hWnd, WM_CLOSE, 0, 0);
      }
    } else {
      // Nothing may be drawn (another screensaver runs): rest instead of asking again at once.
      Wait(100);
    }
    // The answer counts for the next pass. The flag starts out true, so the first frame is drawn
    // without asking.
    m_bRenderAllowed = ShouldRender();
  } else {
    Wait(100);
  }
  // A timeout of 0 turns the idle suspend off. With a timeout set and the monitor off, a paused
  // pass can rest 100 + 500 ms here and another 500 ms in Run.
  if (m_dwIdleTimeout != 0) {
    if (!m_bMonitorOn) Wait(500);
    const std::uint32_t now = m_Power ? m_Power->Milliseconds() : 0u;
    // The first pass only sets the starting time, so it takes 0 seconds off the countdown.
    if (!m_bCountdownClockStarted) {
      m_dwLastCountdownTime = now;
      m_bCountdownClockStarted = true;
    }
    // The unsigned difference stays right when the millisecond counter wraps: from 4294967290 to 4
    // gives 10 ms, or 0.01 s.
    m_fIdleCountdown -= static_cast<float>(now - m_dwLastCountdownTime) * 0.001f;
    m_dwLastCountdownTime = now;
    if (m_fIdleCountdown < 0.0f) IdleSuspend();
  }
}

bool CD3DApplication::IsMonitorOn() { return m_bMonitorOn; }

// A screensaver may always draw. A wallpaper holds back while the monitor is off or a screensaver
// runs, and draws when that state can't be read.
bool CD3DApplication::ShouldRender() {
  if (!m_bWallpaperMode) return true;
  if (!m_bMonitorOn) return false;
  bool running = false;
  if (!m_Power || !m_Power->IsScreensaverRunning(running)) return true;
  return !running;
}

// Used only when the power notification could not be registered but the monitor device was opened.
// A failed query leaves the known state as it is.
void CD3DApplication::PollMonitorPower() {
  if (m_bPowerNotification || !m_bMonitorDevice || !m_Power) return;
  bool on = true;
  if (!m_Power->QueryMonitorPower(on)) return;
  if (on && !m_bMonitorOn) {
    MonitorWoke();
  } else if (!on && m_bMonitorOn) {
    MonitorWentOff();
  }
}

// Call this only on a change from on to off, as the callers check. A second call would save the
// already cleared m_bActive, and MonitorWoke would then resume nothing.
void CD3DApplication::MonitorWentOff() {
  m_bMonitorOn = false;
  m_bPausedByMonitorOff = m_bActive;
  m_bActive = false;
}

void CD3DApplication::MonitorWoke() {
  m_bMonitorOn = true;
  // Only what ran before the monitor went off runs again: a wallpaper stopped from the
  // tray stays stopped; one started or resumed meanwhile runs.
  if (m_bPausedByMonitorOff) m_bActive = true;
  m_bPausedByMonitorOff = false;
}

// Needs m_hWnd to exist. The notification is preferred; the monitor device is opened only if
// registering fails, and PollMonitorPower then reads it.
void CD3DApplication::SetUpMonitorPower() {
  if (!m_Power) return;
  if (m_Power->RegisterMonitorPowerNotification(m_hWnd)) {
    m_bPowerNotification = true;
    LogMessage("Register power setting notifications SUCCESSFUL");
  } else if (m_Power->OpenMonitorDevice()) {
    m_bMonitorDevice = true;
    LogMessage("Get monitor device handle SUCCESSFUL");
  }
}

void CD3DApplication::SetUpIdleSuspend() {
  if (!m_Power) return;
  // OnClose sets this back to false.
  m_Power->SetScreensaverRunning(true);
  LogMessage(FormatString("PM: current idle timeout: %f\n", m_fIdleSeconds));
  if (m_hMonitorPowerTimerStopEvent.Valid()) LogMessage("PM: Found m_hMonitorPowerTimerStopEvent");
  if (m_hMonitorPowerTimerStartEvent.Valid()) LogMessage("PM: Found m_hMonitorPowerTimerStartEvent");
  if (m_hMonitorPowerTimerRestartEvent.Valid()) LogMessage("PM: Found m_hMonitorPowerTimerRestartEvent");
  if (m_hMonitorPowerOffEvent.Valid()) LogMessage("PM: Found m_hMonitorPowerOffEvent");

  PowerPolicy policy;
  unsigned error = 0;
  if (!m_Power->GetPowerPolicy(policy, error)) {
    LogMessage(FormatString("PM: GetCurrentPowerPolicies call failed! Error code: %u", error));
    // m_dwIdleTimeout has not been set yet, so it keeps its initial 0 and no countdown runs.
    return;
  }
  LogMessage(FormatString("PM: IdleAc.Action: %u", policy.idleAcAction));
  LogMessage(FormatString("PM: IdleDc.Action: %u", policy.idleDcAction));
  LogMessage(FormatString("PM: IdleAc.Flags: %u", policy.idleAcFlags));
  LogMessage(FormatString("PM: IdleDc.Flags: %u", policy.idleDcFlags));
  LogMessage(FormatString("PM: IdleAc.EventCode: %u", policy.idleAcEventCode));
  LogMessage(FormatString("PM: IdleDc.EventCode: %u", policy.idleDcEventCode));
  LogMessage(FormatString("PM: IdleTimeoutAc: %u", policy.idleTimeoutAc));
  LogMessage(FormatString("PM: IdleTimeoutDc: %u", policy.idleTimeoutDc));
  LogMessage(FormatString("PM: VideoTimeoutAc: %u", policy.videoTimeoutAc));
  LogMessage(FormatString("PM: VideoTimeoutDc: %u", policy.videoTimeoutDc));

  // The mains timeout is the default; the battery one replaces it only when the status was read
  // and reports battery.
  m_dwIdleTimeout = policy.idleTimeoutAc;
  PowerStatus status;
  if (m_Power->GetPowerStatus(status, error)) {
    LogMessage(FormatString("PM: ACLineStatus: %u\n", status.acLineStatus));
    if (status.acLineStatus == PowerStatus::kBattery) m_dwIdleTimeout = policy.idleTimeoutDc;
  } else {
    LogMessage(FormatString("PM: GetSystemPowerStatus call failed! Error code: %u\n", error));
  }
  m_fIdleCountdown = static_cast<float>(m_dwIdleTimeout);
  // Idle time that has already passed counts: a timeout of 600 with 60 idle seconds leaves 540.
  // The subtraction is done in double, so a longer idle time gives a negative countdown, not a
  // wrapped one.
  if (m_dwIdleTimeout != 0) m_fIdleCountdown = static_cast<float>(m_dwIdleTimeout - m_fIdleSeconds);
}

// The close is queued first and handled once the loop goes on, after the suspend call returns.
// m_Power needs no check here because SetUpIdleSuspend sets a timeout only when it exists.
void CD3DApplication::IdleSuspend() {
  m_bActive = false;
  PostMessage(m_hWnd, WM_CLOSE, 0, 0);
  LogMessage("PM: executing SetSuspendState");
  unsigned error = 0;
  if (m_Power->Suspend(error)) return;
  LogMessage(FormatString("PM: SetSuspendState call failed! Error code: %u", error));
  if (m_Power->SuspendFallback(error)) return;
  LogMessage(FormatString("PM: SetSystemPowerState call failed! Error code: %u", error));
  // Both ways failed, so the countdown is turned off; otherwise it would stay below zero and ask
  // again on the next idle pass.
  m_dwIdleTimeout = 0;
}

void CD3DApplication::OnActivity(WindowHandle window) {
  // Refills the whole timeout, without the idle time that was taken off at start-up.
  m_fIdleCountdown = static_cast<float>(m_dwIdleTimeout);
  if (m_bMonitorOn) {
    if (m_hMonitorPowerTimerRestartEvent.Valid()) m_hMonitorPowerTimerRestartEvent.Set();
    return;
  }
  LogMessage("PM: monitor power on");
  MonitorWoke();
  // Sent, not posted, so the window has handled it before the start event is set. 0 stands for
  // monitor on, as in OnPowerBroadcast.
  SendMessage(window, WM_USER, 0, 0);
  if (m_hMonitorPowerTimerStartEvent.Valid()) m_hMonitorPowerTimerStartEvent.Set();
}

LRESULT CD3DApplication::OnPowerBroadcast(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
  switch (wParam) {
    case PBT_APMQUERYSUSPEND:
      return 1;
    case PBT_APMRESUMESUSPEND:
      OnResume();
      return 1;
    case PBT_POWERSETTINGCHANGE:
      // Testing the known state lets a repeated notification pass without pausing or resuming
      // twice.
      if (lParam == 0 && m_bMonitorOn) {
        LogMessage("PBT_POWERSETTINGCHANGE received: Monitor Off");
        MonitorWentOff();
        OnMonitorPower(false);
      } else if (lParam == 1 && !m_bMonitorOn) {
        LogMessage("PBT_POWERSETTINGCHANGE received: Monitor On");
        MonitorWoke();
        OnMonitorPower(true);
      }
      // Sent even when the state did not change: 0 for on, 1 for off.
      SendMessage(window, WM_USER, m_bMonitorOn ? 0 : 1, 0);
      return DefWindowProc(window, message, wParam, lParam);
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// Both flags are cleared before the resources go, so IdlePass can't start a frame on deleted ones.
// PostQuitMessage comes last and ends Run.
LRESULT CD3DApplication::OnClose(WindowHandle window) {
  m_bActive = false;
  m_bReady = false;
  DeleteResources();
  ShowWindow(m_hWnd, SW_HIDE);
  UpdateWindow(m_hWnd);
  LogMessage("FinalCleanup");
  FinalCleanup();
  if (m_Power) m_Power->SetScreensaverRunning(false);
  DestroyWindow(window);
  PostQuitMessage(0);
  return 0;
}

LRESULT CD3DApplication::WindowProc(WindowHandle window, unsigned message, WPARAM wParam, LPARAM lParam) {
  // Power and close messages are taken before the wallpaper branch, so both modes handle them
  // alike.
  if (message == WM_POWERBROADCAST) return OnPowerBroadcast(window, message, wParam, lParam);
  if (message == WM_CLOSE) return OnClose(window);

  if (m_bCompositionAvailable) {
    // The wallpaper lets clicks through and never becomes active.
    switch (message) {
      case WM_ACTIVATE:
      case WM_SETFOCUS:
      case WM_NCPAINT:
      case WM_PAINT:
      case WM_WINDOWPOSCHANGING:
        return 0;
      case WM_ERASEBKGND:
        // Nonzero tells Windows that the background is already erased.
        return 1;
      case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
      case WM_NCHITTEST:
        return HTTRANSPARENT;
      default:
        return DefWindowProc(window, message, wParam, lParam);
    }
  }

  switch (message) {
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      OnActivity(window);
      break;
    case WM_MOUSEMOVE: {
      const int x = PointParamX(lParam), y = PointParamY(lParam);
      // The first move only records the position. Windows can send WM_MOUSEMOVE without real
      // movement, so only a changed position counts: after 400,300 a second 400,300 is ignored,
      // while 401,300 calls OnActivity.
      if (!m_bMousePositionKnown) {
        m_bMousePositionKnown = true;
      } else if (x != m_iMouseX || y != m_iMouseY) {
        OnActivity(window);
      }
      m_iMouseX = x;
      m_iMouseY = y;
      break;
    }
    default:
      break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}
