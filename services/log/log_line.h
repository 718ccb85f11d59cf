// Log lines of the renderer: printf-style formatting and writing one line to the program
// log. Includes no engine header, so any file can build and write log lines cheaply.
#pragma once

#include <string>

// printf-style formatting; the result holds at most 2047 characters (longer output is cut).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs one line at the normal level; skipped when no log manager exists.
void LogMessage(const std::string& text);

// Logs one line that says why the program ends, which a user who started it from a terminal
// must see: the log holds it as any other, and standard error shows it too, after
// "Orbiqua: " (once, when standard error is the log).
void LogError(const std::string& text);
