// Log lines that start with the signature of the function writing them (__PRETTY_FUNCTION__),
// as the compiler building the tests writes that signature. Header only.
#pragma once

#include <string>

namespace test_support {

// `gcc` is the signature as gcc writes it ("void F(const std::string&, Ogre::Node*)"). Clang
// puts a space before each run of '*' and '&', none between a '*' and a following "const",
// and a space before the parameters of a function type ("std::function<void ()>").
inline std::string PrettyFunction(const std::string& gcc) {
#if defined(__clang__)
  std::string out;
  int templateDepth = 0;
  for (size_t i = 0; i < gcc.size(); ++i) {
    const char c = gcc[i];
    const char before = out.empty() ? ' ' : out.back();
    if ((c == '*' || c == '&') && before != ' ' && before != '*' && before != '&') out += ' ';
    if (c == '(' && templateDepth > 0 && before != ' ') out += ' ';
    if (c == ' ' && before == '*' && gcc.compare(i + 1, 5, "const") == 0) continue;
    templateDepth += c == '<' ? 1 : c == '>' ? -1 : 0;
    out += c;
  }
  return out;
#else
  return gcc;
#endif
}

}  // namespace test_support
