#include "services/text/printable_text.h"

#include <cstdint>
#include <string>

namespace {

// The length of the well-formed, printable UTF-8 character at `p` (at most `left` bytes
// available), or 0 when the bytes there are no such character. C1 controls and the line
// and paragraph separators count as unprintable.
size_t Utf8Length(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  if (c == 0xC2 && p[1] <= 0x9F) return 0;                        // U+0080..U+009F
  if (c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) return 0;  // U+2028, U+2029
  return length;
}

}  // namespace

std::string PrintableText(const std::string& bytes, size_t limit) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() < limit ? bytes.size() : limit);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char c = p[i];
    size_t length = 1;
    if (c >= 0x80) length = Utf8Length(p + i, size - i);
    if (length == 0) length = 1;
    if (i + length > limit) break;
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c >= 0x80 && length > 1) {
      out.append(bytes, i, length);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    i += length;
  }
  if (i < size) out += "...";
  return out;
}
