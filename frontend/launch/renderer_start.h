// The run mode: find the renderer program, start it without a switch in its installation
// folder and wait until it has ended. The renderer is looked for beside the front end's own
// program file, then in the folders the settings store names; never in the current folder.
#pragma once

#include <string>

namespace frontend {

// The renderer's file name.
extern const char kRendererFileName[];

// Where the search looks apart from the settings store. An empty field means the
// installed place: the front end's own folder, and the install prefix's
// "Orbiqua 3D Screensaver" folder in place of the program-files folder.
struct TRendererSearch {
  std::string OwnFolder;
  std::string ProgramFilesFolder;
};
// Replaces the places (tests); a default TRendererSearch returns to the installed ones.
void SetRendererSearch(const TRendererSearch& search);

// The part of a path up to and including its last '/'; empty when it holds none.
std::string GetDirectoryOfPath(const std::string& path);

// The first of these that exists (a file or a folder), or an empty text: the front end's
// own folder, the store's "AppPath", the "InstallLocation" of the two uninstall entries,
// the program-files folder; each joined with the file name by one '/'.
std::string FindRendererPath(const std::string& fileName);

// The renderer's file in the front end's own folder, with every link resolved; empty when
// it is not there.
std::string RendererBesideFrontEnd();

// The folder the renderer runs in: the store's "AppPath", else the "InstallLocation" of the
// first uninstall entry, else the renderer's own folder.
std::string ChooseRendererWorkingFolder(const std::string& rendererPath);

// Finds and starts the renderer and waits for it, on the main thread: the renderer ends
// with the front end, however the front end is ended. A missing renderer or a failed start
// is reported in a message box (in the user's language). True when the renderer ran.
bool StartRenderer();

}  // namespace frontend
