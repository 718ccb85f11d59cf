// Steps of the renderer's start-up before its windows exist: the two reporting
// switches, the window title, the build identifier and the pause after a logon start.
#pragma once

#include <string>

// Tells the user that a resource archive is missing or cannot be read: a message box with
// the error mark and no owner. Returns once it is closed.
void ShowResourcesError(const std::string& text, const std::string& caption);

// "/SHOWNORES": ShowResourcesError, then the process ends with exit code 0.
[[noreturn]] void ShowMissingResourcesAndExit(const std::string& text, const std::string& caption);

// "/SHOWEXCEPTION": the program log read line by line into one text.
std::string ReadProgramLogText();

// The title of every window: the mode's title followed by a short notice.
std::string BuildWindowTitle(const std::string& modeTitle);

// The build identifier compiled into the program: the commit of the checkout it was built
// from, "unknown" when it was built outside a checkout.
std::string BuildHashText();

// In wallpaper mode at logon the desktop is still starting: when the desktop session
// started this process, logs "Autorun" and waits five seconds. True when it waited.
bool WaitWhenStartedAtLogon();
