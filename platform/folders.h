// Where the programs keep their files on a Linux desktop.
#pragma once

#include <string>

namespace platform {

// The folder that holds "Orbiqua.log": $XDG_STATE_HOME/tolvane, else ~/.local/state/tolvane.
// Created (0700) when missing; empty on failure (it cannot be made, or it is not a folder
// of ours that only we can enter).
std::string LogFolder();
// The path LogFolder makes, whether or not it can be made; nothing is created.
std::string LogFolderPath();

// The folder of the settings store: $ORBIQUA_STORE_DIR, else $XDG_CONFIG_HOME/tolvane,
// else ~/.config/tolvane. Not created here.
std::string StoreFolder();

// The per-user folder of named objects: $XDG_RUNTIME_DIR/tolvane, else /tmp/tolvane-<uid>.
// Created (0700) when missing; refused (empty result) when it is not a folder of ours
// that only we can enter.
std::string RuntimeFolder();

// The folder of the running program (where both programs and the archives live).
std::string ProgramFolder();

// The full path of the running program.
std::string ProgramPath();

// The install prefix: <prefix> when the program folder is <prefix>/bin or
// <prefix>/lib/orbiqua (where the installed programs live), otherwise the program folder
// itself. `programFolder` defaults to the running program's folder.
std::string InstallPrefix(const std::string& programFolder = std::string());

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
std::string ConfigHome();

// The user's home folder.
std::string HomeFolder();

// Creates a folder and its parents with the given mode; true when it exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode);

// The whole content of a (small) file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Joins two path pieces with one '/'.
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace platform
