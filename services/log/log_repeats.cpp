#include "services/log/log_repeats.h"

#include <algorithm>

std::vector<std::string> LogRepeatFilter::Take(const std::string& line, double seconds) {
  auto seen = std::find_if(m_Written.begin(), m_Written.end(), [&](const TSeen& s) { return s.Text == line; });
  const bool repeat = seen != m_Written.end() && seconds - seen->Seconds <= kWindowSeconds;
  const bool expired = m_LeftOut > 0 && seconds - m_FirstLeftOut >= kWindowSeconds;
  if (repeat && !expired) {
    if (m_LeftOut == 0) m_FirstLeftOut = seconds;
    ++m_LeftOut;
    m_Repeated.insert(line);
    seen->Seconds = seconds;
    return {};
  }

  // After a summary nothing is remembered; else a stale copy of the line makes way.
  std::vector<std::string> out;
  if (m_LeftOut > 0) out = Flush();
  m_Written.erase(std::remove_if(m_Written.begin(), m_Written.end(), [&](const TSeen& s) { return s.Text == line; }),
                  m_Written.end());
  m_Written.push_back(TSeen{line, seconds});
  if (m_Written.size() > kRemembered) m_Written.pop_front();
  out.push_back(line);
  return out;
}

std::vector<std::string> LogRepeatFilter::Flush() {
  std::vector<std::string> out;
  if (m_LeftOut > 0) out.push_back(Summary());
  Forget();
  return out;
}

void LogRepeatFilter::Forget() {
  m_Written.clear();
  m_LeftOut = 0;
  m_Repeated.clear();
  m_FirstLeftOut = 0.0;
}

std::string LogRepeatFilter::Summary() const {
  const std::size_t kinds = m_Repeated.size();
  // Whether the lines that repeated are exactly the last `kinds` lines written.
  bool last = kinds <= m_Written.size();
  for (std::size_t i = 0; last && i < kinds; ++i) {
    last = m_Repeated.count(m_Written[m_Written.size() - 1 - i].Text) != 0;
  }
  const std::string count = std::to_string(m_LeftOut);
  if (kinds == 1) {
    return std::string(last ? "(the line above" : "(a line above") + " repeated " + count +
           (m_LeftOut == 1 ? " more time)" : " more times)");
  }
  const std::string lines = m_LeftOut == 1 ? " more line repeating " : " more lines repeating ";
  if (last) return "(" + count + lines + "the " + std::to_string(kinds) + " lines above)";
  return "(" + count + lines + std::to_string(kinds) + " of the lines above)";
}
