// Start-at-logon values: one XDG autostart entry per value,
// $XDG_CONFIG_HOME/autostart/<value name>.desktop.
//
// A value's data is a command, kept as an argument vector (the program's path first) in the
// entry's Exec line with the desktop-entry quoting, so that no character of a path (blank,
// quote, backslash, '$', '%', ...) can change the command that runs. The empty value is
// written as an entry with "Hidden=true" (the desktop does not start it); an entry is never
// deleted.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The file of the value `name`: <ConfigHome()>/autostart/<name>.desktop.
std::string AutostartEntryPath(const std::string& name);

// Reads the value `name`. False when its entry does not exist or cannot be read; true with
// `command` empty for a hidden entry or one without an Exec line.
bool ReadAutostartValue(const std::string& name, std::vector<std::string>& command);

// Writes the value `name` (the folder is made when missing, the entry replaced as a whole):
// `command` empty writes the empty value ("Hidden=true"). `title` becomes the entry's Name
// (the value's name when empty). False when the entry cannot be written, or when an
// argument holds a character that an Exec line cannot carry (a control character such as a
// line break); the entry is then left as it was.
bool WriteAutostartValue(const std::string& name, const std::vector<std::string>& command,
                         const std::string& title = std::string());

// The value held by an entry's text: the command of its Exec line in the group
// "[Desktop Entry]"; empty when the entry is hidden ("Hidden=true"), has no Exec line or one
// with broken quoting.
void ParseAutostartEntry(const std::string& text, std::vector<std::string>& command);

// The Exec line's text for an argument vector (desktop-entry quoting and string escapes);
// false when an argument holds a control character.
bool FormatExecLine(const std::vector<std::string>& command, std::string& line);

// The argument vector of an Exec line's text as written in the file; false when its quoting
// is broken (an unclosed quote, a stray character after a closing quote).
bool ParseExecLine(const std::string& line, std::vector<std::string>& command);

}  // namespace platform
