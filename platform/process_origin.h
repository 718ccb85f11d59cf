// How this process was started: its whole command line, and whether the desktop
// session started it at logon.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments this process was started with, the program's name first; empty when
// they cannot be read.
std::vector<std::string> ProcessArguments();

// Whether the desktop session started this process from its autostart entries: the
// parent is a session manager, or the process runs in a unit that the session made from
// an autostart entry.
bool StartedBySessionAutostart();

// The decision itself, from the parent's program name and this process's control-group
// lines (/proc/self/cgroup).
bool IsSessionAutostart(const std::string& parentName, const std::string& controlGroups);

}  // namespace platform
