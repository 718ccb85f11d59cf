// Where the renderer finds its start-up archive "StartupResources.dat": beside the
// program, in the current folder, in the folder the installer recorded, or in the
// program's folder under the install prefix; and the picture files of its icon.
#pragma once

#include <functional>
#include <string>
#include <vector>

// What the search looks at, gathered from the machine and the settings store.
struct TResourceSearch {
  std::string ProgramFolder;
  std::string CurrentFolder;
  std::string AppPath;                        // "AppPath" of the settings key
  std::vector<std::string> InstallLocations;  // the installer's entries, asked only without AppPath
  std::string ProgramFiles;                   // the install prefix
};

// The folders to look in, in order, each without a trailing "/"; empty entries left out.
std::vector<std::string> ResourceFolderCandidates(const TResourceSearch& search, const std::string& screensaverTitle);

// The first candidate whose folder holds "StartupResources.dat"; empty when none does.
std::string FindResourceFolder(const std::vector<std::string>& candidates,
                               const std::function<bool(const std::string&)>& fileExists);

// The search's sources on this machine for the given screensaver title.
TResourceSearch GatherResourceSearch(const std::string& screensaverTitle);

// The folder that holds the start-up archive. When no folder holds it, logs "Can't find
// SSS file", starts this program again with "/SHOWNORES" (which tells the user) and ends
// the process with exit code 1; when even that start fails, the result is empty.
std::string LocateResourceFolder(const std::string& screensaverTitle);

// The picture files of the program's icon (the globe drawn at packaging), smallest first:
// for each size the first that exists of <prefix>/share/icons/hicolor/<size>/apps/orbiqua.png
// of the install (<prefix> the install prefix of the program's folder, platform::InstallPrefix:
// the programs live in <prefix>/lib/orbiqua) and packaging/icons/<size>/apps/orbiqua.png of
// the build tree (the programs in bin/, the tests in tests/). `programFolder` defaults to the
// running program's folder.
std::vector<std::string> ProgramIconFiles(const std::string& programFolder = std::string());
