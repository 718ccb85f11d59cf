#include "shell/instance/resource_path.h"

#include "platform/folders.h"
#include "platform/process.h"
#include "services/log/log_line.h"
#include "shell/settings/registry_helpers.h"
#include "shell/settings/settings_reader.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

const char kStartupArchive[] = "StartupResources.dat";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string ReadStoreText(const std::string& key, const char16_t* name, bool view64) {
  std::u16string text;
  if (FAILED(ReadRegistryString(platform::RootKey::kLocalMachine, Utf8ToWide(key), name, text, view64))) return {};
  return WideToUtf8(text);
}

bool RegularFileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::vector<std::string> ResourceFolderCandidates(const TResourceSearch& search, const std::string& screensaverTitle) {
  std::vector<std::string> folders = {search.ProgramFolder, search.CurrentFolder};
  if (!search.AppPath.empty()) {
    folders.push_back(search.AppPath);
  } else {
    folders.insert(folders.end(), search.InstallLocations.begin(), search.InstallLocations.end());
  }
  if (!search.ProgramFiles.empty()) folders.push_back(platform::JoinPath(search.ProgramFiles, screensaverTitle));
  std::vector<std::string> result;
  for (const std::string& folder : folders) {
    if (!folder.empty()) result.push_back(WithoutTrailingSlash(folder));
  }
  return result;
}

std::string FindResourceFolder(const std::vector<std::string>& candidates,
                               const std::function<bool(const std::string&)>& fileExists) {
  for (const std::string& folder : candidates) {
    if (fileExists(platform::JoinPath(folder, kStartupArchive))) return folder;
  }
  return {};
}

TResourceSearch GatherResourceSearch(const std::string& screensaverTitle) {
  TResourceSearch search;
  search.ProgramFolder = platform::ProgramFolder();
  std::error_code error;
  search.CurrentFolder = std::filesystem::current_path(error).string();
  search.AppPath = ReadStoreText(SettingsStoreKey(screensaverTitle), u"AppPath", true);
  if (search.AppPath.empty()) {
    for (const std::string& entry : {screensaverTitle + "_is1", screensaverTitle + " and Animated Wallpaper_is1"}) {
      search.InstallLocations.push_back(ReadStoreText(kUninstallKey + entry, u"InstallLocation", false));
    }
  }
  search.ProgramFiles = platform::InstallPrefix();
  return search;
}

std::string LocateResourceFolder(const std::string& screensaverTitle) {
  const std::string folder = FindResourceFolder(
      ResourceFolderCandidates(GatherResourceSearch(screensaverTitle), screensaverTitle), RegularFileExists);
  if (!folder.empty()) return folder;

  LogMessage("Can't find SSS file");
  const std::string program = platform::ProgramPath();
  platform::Process restarted = platform::Process::Start(program, {program, "/SHOWNORES"}, "");
  if (!restarted.Valid()) return {};
  restarted.Close();
  std::exit(1);
}

std::vector<std::string> ProgramIconFiles(const std::string& programFolder) {
  const std::string folder = programFolder.empty() ? platform::ProgramFolder() : programFolder;
  const std::string installed = platform::JoinPath(platform::InstallPrefix(folder), "share/icons/hicolor");
  const std::string built = platform::JoinPath(std::filesystem::path(folder).parent_path().string(), "packaging/icons");
  std::vector<std::string> files;
  // 48 and 128 pixels serve the window managers' title bars and switchers; the larger
  // picture would only make every window's property bigger.
  for (const char* size : {"48x48", "128x128"}) {
    const std::string theme = std::string(size) + "/apps/orbiqua.png";
    for (const std::string& candidate : {platform::JoinPath(installed, theme), platform::JoinPath(built, theme)}) {
      if (RegularFileExists(candidate)) {
        files.push_back(candidate);
        break;
      }
    }
  }
  return files;
}
