// The program log's collapse of repeated lines. A fault that recurs every frame (a texture
// that fails to load, a value out of range) would otherwise write the same few lines
// dozens of times a second and bury everything else.
//
// The rule: the last kRemembered distinct lines written are remembered, each with the time
// it was last seen. A line equal to one of them, seen again within kWindowSeconds, is left
// out and counted. The count is written as one summary line, and the remembered lines are
// forgotten (so what follows is written in full again), when
//   - a line arrives that is none of the remembered ones,
//   - a repeat arrives kWindowSeconds or more after the first line left out (a fault that
//     keeps recurring so shows its lines and a summary every few seconds), or
//   - the log is closed (Flush).
// The summary reads "(the line above repeated N more times)" when only the last line
// written repeated ("(a line above ...)" for an earlier one), "(N more lines repeating the
// M lines above)" when the last M lines written repeated, and "(N more lines repeating M
// of the lines above)" otherwise.
//
// Not thread-safe: the program log calls it under its lock.
#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <vector>

class LogRepeatFilter {
 public:
  static constexpr std::size_t kRemembered = 4;
  static constexpr double kWindowSeconds = 5.0;

  // The lines to write for `line`, arriving at `seconds` (of a steady clock, never
  // decreasing): nothing for a repeat; else the summary of the repeats left out, if any,
  // then the line itself.
  std::vector<std::string> Take(const std::string& line, double seconds);

  // The summary of the repeats left out so far, if any; the remembered lines are forgotten.
  std::vector<std::string> Flush();

 private:
  struct TSeen {
    std::string Text;
    double Seconds = 0.0;
  };

  std::string Summary() const;
  void Forget();

  std::deque<TSeen> m_Written;  // oldest first, each text once
  std::size_t m_LeftOut = 0;
  std::set<std::string> m_Repeated;
  double m_FirstLeftOut = 0.0;
};
