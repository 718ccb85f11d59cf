// A failure that recurs (every frame, in every object that loads the same file) logged once.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>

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
