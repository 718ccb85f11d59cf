// Text that came from a file (a name or a message read from a scene pack, an engine
// message that quotes one) made safe to write to the log: one line of printable text of a
// bounded length, whatever bytes it held.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>

// `bytes` with every byte that is not printable ASCII or part of a well-formed UTF-8
// character written as "\xNN" (a backslash as "\\"), cut after `limit` bytes of the input
// (never inside a character) with "..." appended when anything was left out.
std::string PrintableText(const std::string& bytes, size_t limit = 160);

// Remembers the lines it wrote: the same failure met again (every frame, by every object
// that loads the same file) is logged only the first time. After `Limit` different lines
// it writes one last line saying so and then stays silent.
class COnceLog {
 public:
  // Writes `line` to the program log unless it was written before; true when written.
  bool Log(const std::string& line);
  // Whether `line` was written before.
  bool Logged(const std::string& line) const;

  size_t Limit = 64;

 private:
  mutable std::mutex m_Mutex;
  std::unordered_set<std::string> m_Written;
  bool m_Full = false;
};
