#include "frontend/launch/renderer_start.h"

#include "frontend/log/front_end_log.h"
#include "frontend/startup/ui_language.h"
#include "frontend/system/message_box.h"
#include "frontend/system/registry_helpers.h"
#include "frontend/text/localization.h"
#include "frontend/text/string_list.h"
#include "platform/folders.h"
#include "platform/process.h"

#include <filesystem>

namespace frontend {

const char kRendererFileName[] = "Orbiqua 3D Screensaver.exe";

namespace {

const char kProductTitle[] = "Orbiqua 3D Screensaver";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TRendererSearch& Search() {
  static TRendererSearch search;
  return search;
}

// A folder and a file name joined by exactly one '/'.
std::string JoinFolder(std::string folder, const std::string& name) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder + "/" + name;
}

std::string ReadStoreText(const std::string& key, const char* name, bool use64BitView) {
  std::string text;
  ReadRegistryString(platform::RootKey::kLocalMachine, key, name, text, use64BitView);
  return text;
}

std::string UninstallEntry(const char* suffix) {
  return std::string(kUninstallKey) + "\\" + kProductTitle + suffix;
}

std::string OwnFolder() { return Search().OwnFolder.empty() ? platform::ProgramFolder() : Search().OwnFolder; }

}  // namespace

void SetRendererSearch(const TRendererSearch& search) { Search() = search; }

std::string GetDirectoryOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RendererBesideFrontEnd() {
  const std::string ownFolder = OwnFolder();
  if (ownFolder.empty()) return std::string();
  std::error_code ec;
  const std::filesystem::path path =
      std::filesystem::canonical(std::filesystem::path(JoinFolder(ownFolder, kRendererFileName)), ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) return std::string();
  return path.string();
}

std::string FindRendererPath(const std::string& fileName) {
  std::vector<std::string> candidates;
  const std::string ownFolder = OwnFolder();
  if (!ownFolder.empty()) candidates.push_back(JoinFolder(ownFolder, fileName));
  const std::string appPath = ReadStoreText(kProductKey, "AppPath", true);
  if (!appPath.empty()) candidates.push_back(JoinFolder(appPath, fileName));
  for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"}) {
    const std::string location = ReadStoreText(UninstallEntry(suffix), "InstallLocation", false);
    if (!location.empty()) candidates.push_back(JoinFolder(location, fileName));
  }
  const std::string programFiles = Search().ProgramFilesFolder.empty()
                                       ? platform::JoinPath(platform::InstallPrefix(), kProductTitle)
                                       : Search().ProgramFilesFolder;
  if (!programFiles.empty()) candidates.push_back(JoinFolder(programFiles, fileName));
  // The current folder is not searched: a screensaver started from any folder must not
  // run a program that happens to lie there.
  for (const std::string& candidate : candidates) {
    if (PathExists(candidate)) return candidate;
  }
  return std::string();
}

std::string ChooseRendererWorkingFolder(const std::string& rendererPath) {
  std::string folder = ReadStoreText(kProductKey, "AppPath", true);
  if (folder.empty()) folder = ReadStoreText(UninstallEntry("_is1"), "InstallLocation", true);
  if (folder.empty()) folder = GetDirectoryOfPath(rendererPath);
  return folder;
}

bool StartRenderer() {
  // The messages appear in the language the settings chose.
  CLocalization& texts = Localization();
  texts.SelectLanguage(GetUILanguage());
  const std::string path = FindRendererPath(kRendererFileName);
  if (!PathExists(path)) {
    ShowMessageBox(texts.TranslateOrKeep("Can't find the main file! Please reinstall screensaver."),
                   texts.TranslateOrKeep("Error!"), platform::MB_ICONERROR | platform::MB_OK);
    return false;
  }
  const std::string folder = ChooseRendererWorkingFolder(path);
  int error = 0;
  // Whatever ends the front end (the session, the screen locker that started it, a user's
  // kill) ends the renderer too: the renderer closes on the SIGTERM it is then sent.
  platform::Process renderer = platform::Process::Start(path, {path}, folder, nullptr, &error,
                                                        platform::ChildLifetime::kEndsWithStarter);
  if (!renderer.Valid()) {
    const std::string format =
        texts.TranslateOrKeep("Can't start the screensaver! Error code: %u. Please try to restart your computer.");
    ShowMessageBox(FormatString(format.c_str(), static_cast<unsigned>(error)), texts.TranslateOrKeep("Error!"),
                   platform::MB_ICONERROR | platform::MB_OK);
    return false;
  }
  renderer.Wait(-1);
  return true;
}

}  // namespace frontend
