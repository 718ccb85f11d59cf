// Text that came from a file (a name or a message read from a scene pack, an engine
// message that quotes one) made safe to write to the log: one line of printable text of a
// bounded length, whatever bytes it held.
#pragma once

#include <cstddef>
#include <string>

// `bytes` with every byte that is not printable ASCII or part of a well-formed UTF-8
// character written as "\xNN" (a backslash as "\\"), cut after `limit` bytes of the input
// (never inside a character) with "..." appended when anything was left out.
std::string PrintableText(const std::string& bytes, size_t limit = 160);
