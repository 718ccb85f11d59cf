// Log lines of the renderer: printf-style formatting and writing one line to the program
// log. Includes no engine header, so any file can build and write log lines cheaply.
#pragma once

#include <string>

// printf-style formatting; the result holds at most 2047 characters (longer output is cut).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs one line at the normal level; skipped when no log manager exists.
void LogMessage(const std::string& text);
