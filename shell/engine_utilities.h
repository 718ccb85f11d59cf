// Free helpers of the renderer: formatting, resource text files, scene queries, noise displacement.
#pragma once

#include <string>

// printf-style formatting; the result holds at most 2047 characters (longer output is cut).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
