// Text from files made safe for the log.
#include "services/text/printable_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(PrintableText, EscapesWhatIsNotPrintableAndKeepsWhatIs) {
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Expected;
  } cases[] = {
      {"plain ASCII", "Earth.SSS", "Earth.SSS"},
      {"empty", "", ""},
      {"control bytes and DEL", std::string("a\0b\n\r\t\x1b\x7f", 8), "a\\x00b\\x0a\\x0d\\x09\\x1b\\x7f"},
      {"a backslash is doubled, so that an escape cannot be faked", "a\\x41", "a\\\\x41"},
      {"UTF-8 characters stay", "Gr\xc3\xb6nland \xe2\x82\xac \xf0\x9f\x8c\x8d", "Gr\xc3\xb6nland \xe2\x82\xac \xf0\x9f\x8c\x8d"},
      {"bytes of no character", "\xff\xfe\x80", "\\xff\\xfe\\x80"},
      {"a character cut short", "x\xe2\x82", "x\\xe2\\x82"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"C1 controls", "\xc2\x85\xc2\x9b", "\\xc2\\x85\\xc2\\x9b"},
      {"line and paragraph separators", "a\xe2\x80\xa8z\xe2\x80\xa9", "a\\xe2\\x80\\xa8z\\xe2\\x80\\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.Bytes), c.Expected) << c.Name;
}

TEST(PrintableText, CutsLongTextBetweenCharactersAndSaysSo) {
  EXPECT_EQ(PrintableText(std::string(10, 'a'), 10), std::string(10, 'a'));
  EXPECT_EQ(PrintableText(std::string(11, 'a'), 10), std::string(10, 'a') + "...");
  // The limit counts input bytes: an escaped byte counts once.
  EXPECT_EQ(PrintableText(std::string(4, '\x01'), 3), "\\x01\\x01\\x01...");
  // A character that would cross the limit is left out whole.
  EXPECT_EQ(PrintableText("abc\xc3\xb6", 4), "abc...");
  // A megabyte of random-looking bytes stays short.
  std::string noise;
  for (int i = 0; i < 1 << 20; ++i) noise += static_cast<char>((i * 2654435761u) >> 24);
  EXPECT_LE(PrintableText(noise).size(), 4u * 160 + 3);
}

}  // namespace
