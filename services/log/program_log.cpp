#include "services/log/program_log.h"

#include "platform/folders.h"
#include "platform/store.h"

#include <OgreLogManager.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

template <>
OgreLogListener* Ogre::Singleton<OgreLogListener>::msSingleton = nullptr;

namespace {
const char kProductName[] = "Orbiqua";

std::unique_ptr<OgreLogListener>& ListenerSlot() {
  static std::unique_ptr<OgreLogListener> slot;
  return slot;
}

// "HH:MM:SS: " of the local time.
void WriteTimeOfDay(std::FILE* out) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::fprintf(out, "%02d:%02d:%02d: ", local.tm_hour, local.tm_min, local.tm_sec);
}

double SteadySeconds() {
  using namespace std::chrono;
  return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

// Opens (and empties) the log file for writing, readable by its owner only: a file left
// with wider rights by an older version is narrowed too. Null on failure, errno set.
std::FILE* OpenPrivateFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (fchmod(fd, 0600) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}
}  // namespace

std::recursive_mutex& ProgramLogMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

OgreLogListener::OgreLogListener(const std::string& path)
    : m_Path(path), m_LogManager(std::make_unique<Ogre::LogManager>()) {
  std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
  if (!path.empty()) {
    m_File = OpenPrivateFile(path);
    if (m_File == nullptr) {
      const int error = errno;
      std::fprintf(stderr, "%s: the log file %s cannot be opened (%s); the log goes to standard error\n",
                   kProductName, path.c_str(), std::strerror(error));
      std::fflush(stderr);
    }
  }
  // The engine's log writes nothing itself: this listener writes the file, under the lock.
  // The terminal stays quiet: only LogError's lines reach it.
  Ogre::Log* log = m_LogManager->createLog(path.empty() ? std::string(kProductName) + ".log" : path,
                                           /*defaultLog=*/true, /*debuggerOutput=*/false,
                                           /*suppressFileOutput=*/true);
  log->setLogDetail(Ogre::LL_NORMAL);
  log->addListener(this);
}

OgreLogListener::~OgreLogListener() {
  std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
  // The repeats still counted are told before the file closes.
  for (const std::string& line : m_Repeats.Flush()) Write(line);
  if (Ogre::Log* log = m_LogManager->getDefaultLog()) log->removeListener(this);
  m_LogManager.reset();
  if (m_File != nullptr) std::fclose(m_File);
  m_File = nullptr;
}

void OgreLogListener::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                                    bool&) {
  std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
  for (const std::string& line : m_Repeats.Take(message, SteadySeconds())) Write(line);
}

void OgreLogListener::Write(const std::string& line) {
  if (m_File == nullptr) {
    // Standard error is the log.
    WriteTimeOfDay(stderr);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return;
  }
  WriteTimeOfDay(m_File);
  std::fprintf(m_File, "%s\n", line.c_str());
  std::fflush(m_File);
}

std::string ProgramLogPath() {
  const std::string folder = platform::LogFolder();
  if (folder.empty()) return {};
  return platform::JoinPath(folder, std::string(kProductName) + ".log");
}

std::string CreateProgramLog() {
  std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
  auto& slot = ListenerSlot();
  slot.reset();
  const std::string path = ProgramLogPath();
  if (path.empty()) {
    // Never the current folder: the log holds system details and paths.
    std::fprintf(stderr,
                 "%s: the private log folder %s cannot be made (or others may enter it); the log goes to "
                 "standard error\n",
                 kProductName, platform::LogFolderPath().c_str());
    std::fflush(stderr);
  }
  slot = std::make_unique<OgreLogListener>(path);
  // Faults of the settings store (a corrupt or foreign hive file) belong in this log.
  platform::Store::SetErrorReporter([](const std::string& text) { LogMessage(text); });
  return slot->HasFile() ? path : std::string();
}

void DestroyProgramLog() {
  std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
  ListenerSlot().reset();
}

void LogError(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
  LogMessage(text);
  // Standard error has the line already when it is the log.
  const OgreLogListener* log = OgreLogListener::getSingletonPtr();
  if (log != nullptr && !log->HasFile()) return;
  std::fprintf(stderr, "%s: %s\n", kProductName, text.c_str());
  std::fflush(stderr);
}

void LogMessage(const std::string& text) {
  // The whole line under the lock: the listeners of the default log run one at a time.
  std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
  if (Ogre::LogManager* mgr = Ogre::LogManager::getSingletonPtr()) {
    mgr->logMessage(text, Ogre::LML_NORMAL, false);
  }
}
