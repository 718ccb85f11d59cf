#include "shell/instance/single_instance.h"

#include "platform/folders.h"
#include "platform/process.h"
#include "services/log/log_line.h"

#include <chrono>
#include <thread>

const char kScreensaverMutexName[] = "Tolvane Screensaver mutex";
const char kScreensaverEventName[] = "Tolvane Screensaver event";
const char kWallpaperMutexName[] = "Tolvane Animated Wallpaper mutex";
const char kWallpaperEventName[] = "Tolvane Animated Wallpaper event";
const char kWallpaperPauseEventName[] = "Tolvane Animated Wallpaper pause event";

namespace {

constexpr int kQuitWaitMs = 1000;
constexpr int kRetries = 10;
constexpr int kRetryPauseMs = 500;
constexpr std::uint32_t kPauseCheckPeriodMs = 1000;

std::string FileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

CSingleInstance::CSingleInstance(bool wallpaperMode)
    : m_Wallpaper(wallpaperMode),
      m_MutexName(wallpaperMode ? kWallpaperMutexName : kScreensaverMutexName),
      m_EventName(wallpaperMode ? kWallpaperEventName : kScreensaverEventName) {}

CSingleInstance::~CSingleInstance() { Release(); }

HRESULT CSingleInstance::Acquire() {
  bool existed = false;
  std::string error;
  m_Mutex = platform::NamedMutex::Create(m_MutexName, &existed, &error);
  if (!m_Mutex.Valid()) {
    LogMessage(FormatString("Can't create %s: %s", m_MutexName, error.c_str()));
    return E_FAIL;
  }
  if (existed) {
    // Ask the running renderer to quit; it releases the mutex as it closes.
    platform::NamedEvent quit = platform::NamedEvent::Open(m_EventName);
    if (quit.Valid()) quit.Set();
    quit.Close();
    if (!m_Mutex.Wait(kQuitWaitMs)) {
      m_Mutex.Close();
      EndHolder();
      for (int attempt = 0; attempt < kRetries; ++attempt) {
        m_Mutex = platform::NamedMutex::Create(m_MutexName, &existed);
        if (m_Mutex.Valid() && !existed) break;
        m_Mutex.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
      }
      if (!m_Mutex.Owned()) {
        m_Mutex.Close();
        return E_FAIL;
      }
    }
  }

  m_QuitEvent = platform::NamedEvent::Create(m_EventName, false, false, nullptr, &error);
  if (!m_QuitEvent.Valid()) {
    LogMessage(FormatString("Can't create %s: %s", m_EventName, error.c_str()));
    Release();
    return E_FAIL;
  }
  if (m_Wallpaper) {
    m_PauseEvent = platform::NamedEvent::Create(kWallpaperPauseEventName, false, false, nullptr, &error);
    if (!m_PauseEvent.Valid()) {
      LogMessage(FormatString("Can't create %s: %s", kWallpaperPauseEventName, error.c_str()));
      Release();
      return E_FAIL;
    }
  } else {
    // A running wallpaper stops drawing while the screensaver runs.
    platform::NamedEvent pause = platform::NamedEvent::Open(kWallpaperPauseEventName);
    if (pause.Valid()) pause.Set();
  }
  return S_OK;
}

void CSingleInstance::EndHolder() {
  const platform::ProcessId holder = platform::NamedMutex::HolderPid(m_MutexName);
  if (holder <= 0 || holder == platform::CurrentProcessId()) return;
  // The other mode runs from the same program file, so the program's name alone does not
  // tell which renderer blocks this one: only the owner of this mode's mutex is ended.
  const std::string ownName = FileName(platform::ProgramPath());
  for (const platform::ProcessInfo& process : platform::ListProcesses()) {
    if (process.pid != holder) continue;
    if (process.exe_name != ownName) {
      LogMessage(FormatString("%s is held by process %d (%s), which is left alone", m_MutexName, holder,
                              process.exe_name.c_str()));
      return;
    }
    // Check once more that it still owns the mutex before it is ended.
    if (platform::NamedMutex::HolderPid(m_MutexName) == holder && platform::EndProcess(holder)) {
      LogMessage(FormatString("Ended process %d, which did not quit", holder));
    }
    return;
  }
}

bool CSingleInstance::CheckQuitEvents(bool& active, std::uint32_t nowMs) {
  if (m_QuitEvent.Valid() && m_QuitEvent.Wait(0)) {
    active = false;
    return true;
  }
  if (!m_Wallpaper) return false;
  if (!m_PollStarted) {
    m_PollStarted = true;
    m_LastPauseCheck = nowMs;
    return false;
  }
  if (static_cast<std::uint32_t>(nowMs - m_LastPauseCheck) <= kPauseCheckPeriodMs) return false;
  if (m_PausedByScreensaver && !active && !platform::NamedMutex::Exists(kScreensaverMutexName)) {
    active = true;
    m_PausedByScreensaver = false;
  }
  // The zero wait also consumes a request that arrives while the wallpaper is stopped.
  if (m_PauseEvent.Valid() && m_PauseEvent.Wait(0) && active) {
    active = false;
    m_PausedByScreensaver = true;
  }
  m_LastPauseCheck = nowMs;
  return false;
}

void CSingleInstance::Release() {
  m_Mutex.Close();
  m_QuitEvent.Close();
  m_PauseEvent.Close();
}
