#include "shell/settings/registry_helpers.h"

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::RootKey;
using platform::Store;
using platform::StoreValue;
using platform::ValueType;

namespace {

struct ConversionCase {
  const char* label;
  std::string utf8;
  std::u16string utf16;
};

TEST(TextConversion, WellFormedTextSurvivesBothWays) {
  const std::vector<ConversionCase> cases = {
      {"empty", "", u""},
      {"ascii", "abc", u"abc"},
      {"two-byte", "Gr\xc3\xbc\xc3\x9f" "e", u"Gr\u00fc\u00dfe"},
      {"three-byte", "\xe6\x97\xa5\xe6\x9c\xac", u"\u65e5\u672c"},
      {"outside the BMP", "\xf0\x9f\x8c\x8d", std::u16string{0xD83C, 0xDF0D}},
      {"highest code point", "\xf4\x8f\xbf\xbf", std::u16string{0xDBFF, 0xDFFF}},
      {"mixed", "a\xf0\x90\x80\x80z\xef\xbf\xbd", std::u16string{u'a', 0xD800, 0xDC00, u'z', 0xFFFD}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToWide(c.utf8), c.utf16) << c.label;
    EXPECT_EQ(WideToUtf8(c.utf16), c.utf8) << c.label;
  }
}

TEST(TextConversion, MalformedUtf8BecomesReplacementCharacters) {
  const std::u16string r(1, 0xFFFD);
  const std::vector<ConversionCase> cases = {
      {"stray continuation", "a\x80z", u"a" + r + u"z"},
      {"byte that never starts a sequence", "\xff", r},
      {"cut two-byte", "a\xc3", u"a" + r},
      {"cut three-byte counts once", "\xe2\x82z", r + u"z"},
      {"cut four-byte counts once", "\xf0\x9f\x8c", r},
      {"overlong", "\xc0\xaf", r + r},
      {"overlong three-byte", "\xe0\x80\xaf", r + r + r},
      {"encoded surrogate", "\xed\xa0\x80", r + r + r},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.utf16) << c.label;
}

TEST(TextConversion, LoneSurrogatesBecomeReplacementCharacters) {
  const std::string r = "\xef\xbf\xbd";
  EXPECT_EQ(WideToUtf8(std::u16string{u'a', 0xD800}), "a" + r);
  EXPECT_EQ(WideToUtf8(std::u16string{0xD800, u'b'}), r + "b");
  EXPECT_EQ(WideToUtf8(std::u16string{0xDC00, 0xD800}), r + r);
  EXPECT_EQ(WideToUtf8(std::u16string{0xDC00}), r);
}

TEST(TextConversion, InputEndsAtItsFirstZero) {
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), u"ab");
  EXPECT_EQ(WideToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(FormatWideString, FormatsLikePrintfWithWideTexts) {
  EXPECT_EQ(FormatWideString(u"%s=%d", u"count", 42), u"count=42");
  EXPECT_EQ(FormatWideString(u"%ls|%hs|%S", u"w", "n\xc3\xa9", "N"), u"w|n\u00e9|N");
  EXPECT_EQ(FormatWideString(u"[%5s][%-4s][%.2s]", u"ab", u"c", u"xyz"), u"[   ab][c   ][xy]");
  EXPECT_EQ(FormatWideString(u"%c%c%hc", u'\u00e9', u'x', 'y'), u"\u00e9xy");
  EXPECT_EQ(FormatWideString(u"%05.1f %x %X %o %u %i", 3.14159, 255u, 255u, 8u, 4000000000u, -7),
            u"003.1 ff FF 10 4000000000 -7");
  EXPECT_EQ(FormatWideString(u"%lld %zu %ld %hd %hhu", -9000000000LL, static_cast<size_t>(12), -5L, 70000, 300),
            u"-9000000000 12 -5 4464 44");
  EXPECT_EQ(FormatWideString(u"%*d|%-*d|%.*f", 4, 1, 3, 2, 1, 2.25), u"   1|2  |2.2");
  EXPECT_EQ(FormatWideString(u"100%% %s", static_cast<const char16_t*>(nullptr)), u"100% (null)");
  EXPECT_EQ(FormatWideString(u"%s", u"\U0001F30D"), u"\U0001F30D");
  EXPECT_EQ(FormatWideString(u"%y stays"), u"%y stays");
  EXPECT_EQ(FormatWideString(u"cut %"), u"cut %");
}

TEST(FormatWideString, LongResultsAreCutTo2047UnitsButNeverInsideAPair) {
  const std::u16string long_text(3000, u'x');
  EXPECT_EQ(FormatWideString(u"%s", long_text.c_str()), std::u16string(2047, u'x'));
  EXPECT_EQ(FormatWideString(u"%5000d", 1).size(), 2047u);

  std::u16string pairs = std::u16string(2046, u'a');
  pairs += u"\U0001F30D";  // units 2047 and 2048
  const std::u16string cut = FormatWideString(u"%s", pairs.c_str());
  EXPECT_EQ(cut, std::u16string(2046, u'a'));
}

TEST(IsWow64, IsFalseForTheRenderer) { EXPECT_FALSE(IsWow64()); }

class RegistryStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = test_support::TemporaryPath("orbiqua-registry-XXXXXX");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    const char* old = std::getenv("ORBIQUA_STORE_DIR");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    ::setenv("ORBIQUA_STORE_DIR", (base_ / "store").c_str(), 1);
  }
  void TearDown() override {
    if (had_old_) {
      ::setenv("ORBIQUA_STORE_DIR", old_.c_str(), 1);
    } else {
      ::unsetenv("ORBIQUA_STORE_DIR");
    }
    fs::remove_all(base_);
  }
  void Put(const std::string& name, const StoreValue& value) {
    Store store;
    ASSERT_TRUE(store.WriteValue(RootKey::kLocalMachine, "Software\\Tolvane", name, value));
  }

  fs::path base_;
  bool had_old_ = false;
  std::string old_;
};

TEST_F(RegistryStringTest, AWrittenTextReadsBackUnchanged) {
  const std::u16string texts[] = {u"", u"{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}", u"Gr\u00fc\u00dfe \U0001F30D",
                                  u"\"C:\\Orbiqua\\Orbiqua 3D Screensaver.exe\" /w"};
  for (const auto& text : texts) {
    ASSERT_EQ(WriteRegistryString(RootKey::kCurrentUser, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                  u"TolvaneAnimatedWallpaper", text),
              S_OK);
    std::u16string read = u"before";
    ASSERT_EQ(ReadRegistryString(RootKey::kCurrentUser, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                 u"TolvaneAnimatedWallpaper", read, true),
              S_OK);
    EXPECT_EQ(read, text);
  }
  // Stored as a string with its terminating zero.
  StoreValue stored;
  ASSERT_TRUE(Store().ReadValue(RootKey::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                "TolvaneAnimatedWallpaper", &stored));
  EXPECT_EQ(stored.type, ValueType::kString);
  EXPECT_EQ(stored.data, WideToUtf8(texts[3]) + std::string(1, '\0'));
}

TEST_F(RegistryStringTest, WhatIsNotANonEmptyStringFailsAndLeavesTheTextAlone) {
  Put("Number", StoreValue::Dword(1));
  Put("Expandable", StoreValue::ExpandString("x"));
  Put("Binary", StoreValue::Binary("x"));
  Put("NoData", StoreValue{ValueType::kString, ""});
  for (const char16_t* name : {u"Number", u"Expandable", u"Binary", u"NoData", u"Missing"}) {
    std::u16string out = u"unchanged";
    EXPECT_EQ(ReadRegistryString(RootKey::kLocalMachine, u"Software\\Tolvane", name, out, true), E_FAIL);
    EXPECT_EQ(out, u"unchanged");
  }
  std::u16string out = u"unchanged";
  EXPECT_EQ(ReadRegistryString(RootKey::kLocalMachine, u"Software\\Missing", u"Number", out, false), E_FAIL);
  EXPECT_EQ(out, u"unchanged");
}

TEST_F(RegistryStringTest, DataWithoutATerminatingZeroReadsExactly) {
  Put("Bare", StoreValue{ValueType::kString, "abc"});
  Put("Inner", StoreValue{ValueType::kString, std::string("ab\0cd\0", 6)});
  std::u16string out;
  ASSERT_EQ(ReadRegistryString(RootKey::kLocalMachine, u"software\\tolvane", u"bare", out, true), S_OK);
  EXPECT_EQ(out, u"abc");
  ASSERT_EQ(ReadRegistryString(RootKey::kLocalMachine, u"Software\\Tolvane", u"Inner", out, true), S_OK);
  EXPECT_EQ(out, u"ab");
}

TEST_F(RegistryStringTest, ABadStoreFileFailsAndIsKept) {
  fs::create_directories(base_ / "store");
  fs::permissions(base_ / "store", fs::perms::owner_all);
  const fs::path file = base_ / "store" / "machine.json";
  std::ofstream(file) << "{broken";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  std::u16string out = u"unchanged";
  EXPECT_EQ(ReadRegistryString(RootKey::kLocalMachine, u"Software\\Tolvane", u"ClientGuid", out, true), E_FAIL);
  EXPECT_EQ(out, u"unchanged");
  EXPECT_EQ(WriteRegistryString(RootKey::kLocalMachine, u"Software\\Tolvane", u"ClientGuid", u"x"), E_FAIL);
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "{broken");
}

}  // namespace
