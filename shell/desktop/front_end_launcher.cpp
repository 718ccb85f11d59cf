#include "shell/desktop/front_end_launcher.h"

#include "platform/folders.h"
#include "platform/process.h"
#include "services/log/log_line.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

const char kDocumentSubfolder[] = "share/orbiqua";
const char kDocumentOpener[] = "xdg-open";

// The magic numbers of the two NTFS drivers (the kernel's ntfs3 and ntfs-3g through FUSE
// report their own; FUSE file systems cannot be told apart, so only the kernel ones count).
constexpr long kNtfsMagic = 0x5346544e;   // "NTFS"
constexpr long kNtfs3Magic = 0x7366746e;  // "ntfs"

std::mutex g_PlacesMutex;
TLaunchPlaces g_Places;

TLaunchPlaces Places() { return GetLaunchPlaces(); }

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsNtfsFolder(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return type == kNtfsMagic || type == kNtfs3Magic;
}

std::string FrontEndFolderOf(const TLaunchPlaces& places) {
  return places.FrontEndFolder.empty() ? platform::ProgramFolder() : places.FrontEndFolder;
}

std::string ProgramPathOf(const TLaunchPlaces& places) {
  return places.ProgramPath.empty() ? platform::ProgramPath() : places.ProgramPath;
}

// A program named without a folder, found on PATH; empty when no executable file of that
// name is there.
std::string FindOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string folder = list.substr(start, end - start);
    if (!folder.empty()) {
      const std::string candidate = platform::JoinPath(folder, name);
      if (IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// The command line as a user would type it, for the log: every argument after the first
// in double quotes when it holds a blank.
std::string CommandText(const std::vector<std::string>& argv) {
  std::string text;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) text += ' ';
    if (i == 0 || argv[i].find(' ') != std::string::npos) {
      text += '"' + argv[i] + '"';
    } else {
      text += argv[i];
    }
  }
  return text;
}

// The error code of a program that could not be started: why the file cannot be run, or
// ENOEXEC when it could be but its format was refused.
unsigned StartErrorCode(const std::string& program) {
  if (::access(program.c_str(), X_OK) != 0) return static_cast<unsigned>(errno);
  return ENOEXEC;
}

// Starts argv[0] with argv; logs "succeeded" or "failed (<code>)".
platform::Process StartLogged(TLaunchResult& result) {
  std::string error;
  platform::Process process = platform::Process::Start(result.Argv[0], result.Argv, std::string(), &error);
  if (process.Valid()) {
    result.Started = true;
    LogMessage("succeeded");
  } else {
    result.Error = StartErrorCode(result.Argv[0]);
    LogMessage(FormatString("failed (%u)", result.Error));
  }
  return process;
}

// Hands "<title>.html" from the document folder to the document opener, without waiting.
bool OpenProductPage(const TLaunchPlaces& places, const std::string& screensaverTitle) {
  const std::string folder = places.DocumentFolder.empty()
                                 ? platform::JoinPath(platform::InstallPrefix(), kDocumentSubfolder)
                                 : places.DocumentFolder;
  const std::string document = platform::JoinPath(folder, screensaverTitle + ".html");
  if (!IsRegularFile(document)) {
    LogMessage(FormatString("Can't find %s", document.c_str()));
    return false;
  }
  const std::string opener = FindOnPath(places.DocumentOpener.empty() ? kDocumentOpener : places.DocumentOpener);
  if (opener.empty()) {
    LogMessage(FormatString("Can't open %s: no %s", document.c_str(), kDocumentOpener));
    return false;
  }
  std::string error;
  platform::Process process = platform::Process::Start(opener, {opener, document}, std::string(), &error);
  if (!process.Valid()) {
    LogMessage(FormatString("Can't open %s: %s", document.c_str(), error.c_str()));
    return false;
  }
  process.Close();
  return true;
}

}  // namespace

void SetLaunchPlaces(const TLaunchPlaces& places) {
  std::lock_guard<std::mutex> lock(g_PlacesMutex);
  g_Places = places;
}

TLaunchPlaces GetLaunchPlaces() {
  std::lock_guard<std::mutex> lock(g_PlacesMutex);
  return g_Places;
}

std::string FrontEndFileName(const std::string& screensaverTitle) { return screensaverTitle + ".scr"; }

std::string FrontEndUnderscoreFileName(const std::string& screensaverTitle) {
  std::string name = FrontEndFileName(screensaverTitle);
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name;
}

std::string ChooseFrontEndPath(const std::string& folder, const std::string& screensaverTitle, bool folderIsNtfs,
                               const std::function<bool(const std::string&)>& fileExists) {
  if (folderIsNtfs) {
    const std::string underscore = platform::JoinPath(folder, FrontEndUnderscoreFileName(screensaverTitle));
    if (fileExists && fileExists(underscore)) return underscore;
  }
  return platform::JoinPath(folder, FrontEndFileName(screensaverTitle));
}

std::string FindFrontEndPath(const std::string& screensaverTitle) {
  const std::string folder = FrontEndFolderOf(Places());
  return ChooseFrontEndPath(folder, screensaverTitle, IsNtfsFolder(folder),
                            [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; });
}

TLaunchResult LaunchSettingsAfterExit(const std::string& screensaverTitle) {
  const TLaunchPlaces places = Places();
  TLaunchResult result;
  const std::string path = FindFrontEndPath(screensaverTitle);
  result.Argv = {path};
  LogMessage(FormatString("Opening settings window: %s ... ", path.c_str()));
  platform::Process process = StartLogged(result);
  if (process.Valid()) {
    // The dialog runs in the new process; the renderer ends with it, or after the wait.
    result.Waited = process.Wait(places.SettingsWaitMs);
    process.Close();
  } else {
    result.DocumentOpened = OpenProductPage(places, screensaverTitle);
  }
  return result;
}

TLaunchResult LaunchSettingsWindow(const std::string& screensaverTitle) {
  TLaunchResult result;
  result.Argv = {FindFrontEndPath(screensaverTitle), "/c"};
  LogMessage(FormatString("Opening settings window: %s ... ", CommandText(result.Argv).c_str()));
  platform::Process process = StartLogged(result);
  // The wallpaper runs on: the front end's end is collected in the background, so that it
  // leaves nothing behind.
  if (process.Valid()) std::thread([p = std::move(process)]() mutable { p.Wait(-1); }).detach();
  return result;
}

TLaunchResult LaunchRestart() {
  TLaunchResult result;
  result.Argv = {ProgramPathOf(Places()), "/w"};
  LogMessage(FormatString("Restarting %s ... ", CommandText(result.Argv).c_str()));
  platform::Process process = StartLogged(result);
  process.Close();
  return result;
}
