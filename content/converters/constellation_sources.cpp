#include "content/converters/constellation_sources.h"

#include "content/converters/text_fields.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace content {
namespace {

// Calls `line` for every line of the text, without its line end.
template <class F>
void ForEachLine(const std::string& text, F&& line) {
  for (const std::string& l : SplitLines(text)) line(l);
}

bool IsBlankOrComment(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[first] == '#';
}

// A whole-token unsigned number that fits in 32 bits.
bool ParseU32(const std::string& token, uint32_t& value) {
  if (token.empty() || token.size() > 10 || token.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long v = std::strtoull(token.c_str(), nullptr, 10);
  if (v > 0xffffffffull) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

bool ParseFloat(const std::string& token, float& value) {
  if (token.empty()) return false;
  char* end = nullptr;
  const float v = std::strtof(token.c_str(), &end);
  if (end != token.c_str() + token.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::vector<std::string> SplitWhitespace(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> tokens;
  std::string token;
  while (in >> token) tokens.push_back(token);
  return tokens;
}

}  // namespace

TParsed<std::vector<TFigure>> ParseFigures(const std::string& text) {
  TParsed<std::vector<TFigure>> result;
  std::map<std::string, std::size_t> byName;
  ForEachLine(text, [&](const std::string& line) {
    if (IsBlankOrComment(line)) return;
    const std::vector<std::string> tokens = SplitWhitespace(line);
    uint32_t count = 0;
    if (tokens.size() < 2 || !ParseU32(tokens[1], count) || tokens.size() != 2 + 2 * static_cast<std::size_t>(count)) {
      ++result.Skipped;
      return;
    }
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t a = 0, b = 0;
      if (!ParseU32(tokens[2 + 2 * i], a) || !ParseU32(tokens[3 + 2 * i], b)) {
        ++result.Skipped;
        return;
      }
      pairs.emplace_back(a, b);
    }
    auto found = byName.find(tokens[0]);
    if (found == byName.end()) {
      byName.emplace(tokens[0], result.Value.size());
      result.Value.push_back(TFigure{tokens[0], std::move(pairs)});
    } else {
      auto& target = result.Value[found->second].Pairs;
      target.insert(target.end(), pairs.begin(), pairs.end());
    }
  });
  return result;
}

TParsed<std::map<std::string, std::string>> ParseConstellationNames(const std::string& text) {
  TParsed<std::map<std::string, std::string>> result;
  ForEachLine(text, [&](const std::string& line) {
    if (IsBlankOrComment(line)) return;
    const std::size_t open = line.find('"');
    const std::size_t close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
    const std::vector<std::string> tokens = SplitWhitespace(line.substr(0, open));
    if (close == std::string::npos || tokens.size() != 1 || close == open + 1) {
      ++result.Skipped;
      return;
    }
    result.Value.emplace(tokens[0], line.substr(open + 1, close - open - 1));
  });
  return result;
}

TParsed<std::map<uint32_t, uint32_t>> ParseCrossIdentification(const std::string& text) {
  TParsed<std::map<uint32_t, uint32_t>> result;
  ForEachLine(text, [&](const std::string& line) {
    if (IsBlankOrComment(line)) return;
    const std::vector<std::string> fields = SplitFields(line, '\t');
    uint32_t hip = 0, hd = 0;
    if (fields.size() < 4 || !ParseU32(fields[0], hip)) {
      ++result.Skipped;
      return;
    }
    if (fields[3].empty()) return;  // a star without HD number
    if (!ParseU32(fields[3], hd)) {
      ++result.Skipped;
      return;
    }
    result.Value.emplace(hip, hd);
  });
  return result;
}

TParsed<std::vector<TBoundary>> ParseBoundaries(const std::string& text) {
  TParsed<std::vector<TBoundary>> result;
  ForEachLine(text, [&](const std::string& line) {
    if (IsBlankOrComment(line)) return;
    if (line[0] == ':') {
      std::string name = line.substr(1);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      if (name.empty()) {
        ++result.Skipped;
        return;
      }
      result.Value.push_back(TBoundary{name, {}});
      return;
    }
    const std::vector<std::string> tokens = SplitWhitespace(line);
    float hours = 0, dec = 0;
    if (result.Value.empty() || tokens.size() < 2 || tokens.size() > 3 || !ParseFloat(tokens[0], hours) ||
        !ParseFloat(tokens[1], dec) || std::fabs(hours) > 48.0f || std::fabs(dec) > 90.0f) {
      ++result.Skipped;
      return;
    }
    float ra = std::fmod(hours * 15.0f, 360.0f);
    if (ra < 0) ra += 360.0f;
    // An angle a hair below 0 comes back as 360 itself in single precision: that is 0.
    if (ra >= 360.0f) ra = 0.0f;
    result.Value.back().Points.emplace_back(ra, dec);
  });
  return result;
}

}  // namespace content
