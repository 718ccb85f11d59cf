#include "platform/folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  if (v != nullptr && v[0] == '/') return v;  // XDG asks for absolute paths only
  return fallback;
}

// A private folder: made 0700 when missing, accepted only when it is a real folder
// (no link) owned by us with no access for group or others.
std::string PrivateFolder(const std::string& path) {
  if (path.empty() || !MakeFolders(path, 0700)) return {};
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  if ((st.st_mode & 077) != 0) return {};
  return path;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid())) {
    if (pw->pw_dir != nullptr) return pw->pw_dir;
  }
  return "/tmp";
}

std::string ConfigHome() { return EnvOr("XDG_CONFIG_HOME", JoinPath(HomeFolder(), ".config")); }

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == '/') return b.front() == '/' ? a + b.substr(1) : a + b;
  return b.front() == '/' ? a + b : a + "/" + b;
}

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (!MakeFolders(path.substr(0, slash), 0700)) return false;
  }
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string LogFolderPath() {
  const std::string state = EnvOr("XDG_STATE_HOME", JoinPath(HomeFolder(), ".local/state"));
  return JoinPath(state, "tolvane");
}

std::string LogFolder() { return PrivateFolder(LogFolderPath()); }

std::string StoreFolder() {
  const char* dir = std::getenv("ORBIQUA_STORE_DIR");
  if (dir != nullptr && dir[0] != '\0') return dir;
  return JoinPath(ConfigHome(), "tolvane");
}

std::string RuntimeFolder() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run != nullptr && run[0] == '/') return PrivateFolder(JoinPath(run, "tolvane"));
  return PrivateFolder("/tmp/tolvane-" + std::to_string(getuid()));
}

std::string ProgramPath() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string InstallPrefix(const std::string& programFolder) {
  const std::string folder = programFolder.empty() ? ProgramFolder() : programFolder;
  // The installed programs live in <prefix>/lib/orbiqua, tools and builds in <prefix>/bin.
  for (const std::string tail : {"/bin", "/lib/orbiqua"}) {
    if (folder.size() > tail.size() && folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0) {
      return folder.substr(0, folder.size() - tail.size());
    }
    if (folder == tail) return "/";
  }
  return folder;
}

}  // namespace platform
