// The program log's collapse of repeated lines: which lines are written, and the summary
// that counts the ones left out.
#include "services/log/log_repeats.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::string> TLines;

// One line arriving at a time, in seconds.
struct TArrival {
  std::string Line;
  double Seconds;
};

// `count` arrivals cycling through `lines`, `step` seconds apart from `start`.
std::vector<TArrival> Cycle(const TLines& lines, int count, double start = 0.0, double step = 0.01) {
  std::vector<TArrival> out;
  for (int i = 0; i < count; ++i) out.push_back({lines[i % lines.size()], start + step * i});
  return out;
}

std::vector<TArrival> Join(std::vector<TArrival> a, const std::vector<TArrival>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the filter writes for the arrivals, then at the close.
TLines Written(const std::vector<TArrival>& arrivals) {
  LogRepeatFilter filter;
  TLines out;
  for (const TArrival& a : arrivals) {
    for (std::string& line : filter.Take(a.Line, a.Seconds)) out.push_back(std::move(line));
  }
  for (std::string& line : filter.Flush()) out.push_back(std::move(line));
  return out;
}

TEST(LogRepeatFilter, WritesEachLineOnceAndCountsItsRepeats) {
  const struct {
    const char* Name;
    std::vector<TArrival> Arrivals;
    TLines Expected;
  } cases[] = {
      {"one line repeated, told at the close",
       Cycle({"A"}, 74),
       {"A", "(the line above repeated 73 more times)"}},
      {"a single repeat",
       Cycle({"A"}, 2),
       {"A", "(the line above repeated 1 more time)"}},
      {"three lines alternating (a damaged texture, every frame)",
       Cycle({"A", "B", "C"}, 3 * 74),
       {"A", "B", "C", "(219 more lines repeating the 3 lines above)"}},
      {"distinct lines are untouched",
       Cycle({"A", "B", "C", "D", "E"}, 5),
       {"A", "B", "C", "D", "E"}},
      {"a different line ends the repetition; what follows is written in full",
       Join(Cycle({"A", "B"}, 6), Cycle({"X", "A", "B"}, 3, 1.0)),
       {"A", "B", "(4 more lines repeating the 2 lines above)", "X", "A", "B"}},
      {"only some of the remembered lines repeat",
       Join(Cycle({"A", "B", "C"}, 3), Cycle({"A"}, 3, 1.0)),
       {"A", "B", "C", "(a line above repeated 3 more times)"}},
      {"two of three remembered lines repeat, not the last ones",
       Join(Cycle({"A", "B", "C"}, 3), Cycle({"A", "B"}, 4, 1.0)),
       {"A", "B", "C", "(4 more lines repeating 2 of the lines above)"}},
      {"a line seen long ago is no repeat",
       Join(Cycle({"A"}, 1), Cycle({"A"}, 1, 60.0)),
       {"A", "A"}},
      {"a cycle longer than the lines remembered is written in full",
       Cycle({"A", "B", "C", "D", "E"}, 10),
       {"A", "B", "C", "D", "E", "A", "B", "C", "D", "E"}},
      {"a repetition that goes on is told every few seconds, its lines shown again",
       Cycle({"A", "B"}, 14, 0.0, 1.0),
       // A, B at 0 and 1; repeats from 2 on; at 7 (5 s after the first left out) the
       // summary, then B and A written again at 7 and 8; repeats at 9 to 13, told at the close.
       {"A", "B", "(5 more lines repeating the 2 lines above)", "B", "A",
        "(5 more lines repeating the 2 lines above)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written(c.Arrivals), c.Expected) << c.Name;
  }
}

TEST(LogRepeatFilter, FlushTellsTheRepeatsOnceAndForgetsTheLines) {
  LogRepeatFilter filter;
  EXPECT_EQ(filter.Take("A", 0.0), TLines{"A"});
  EXPECT_TRUE(filter.Take("A", 0.1).empty());
  EXPECT_EQ(filter.Flush(), TLines{"(the line above repeated 1 more time)"});
  EXPECT_TRUE(filter.Flush().empty()) << "nothing more to tell";
  EXPECT_EQ(filter.Take("A", 0.2), TLines{"A"}) << "after a summary the line is written again";
}

}  // namespace
