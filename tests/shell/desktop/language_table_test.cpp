// The language table: the built-in texts in every language, the lookup rules, and a
// "Languages.xml" in the current folder that wins over the built-in table or, when broken,
// is ignored with a log line.
#include "shell/desktop/language_table.h"
#include "tests/engine/tuning/tuning_test_log.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh empty current folder with no process-wide table loaded.
class LanguageTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = test_support::TemporaryPath("orbiqua-languages-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    CLocalization::Reset();
  }
  void TearDown() override {
    CLocalization::Reset();
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  void WriteTableFile(const std::string& text) { std::ofstream(dir_ / kLanguageTableFileName) << text; }
  static std::string Translated(const std::string& language, const std::string& text) {
    CLocalization::Reset();
    return TranslateText(text, [&] { return language; });
  }

  fs::path previous_;
  fs::path dir_;
};

struct TCase {
  const char* language;
  const char* text;
  const char* expected;
};

TEST_F(LanguageTableTest, BuiltInTableTranslatesTheRenderersTexts) {
  const TCase cases[] = {
      {"en", "Interactive mode", "Interactive mode"},
      {"de", "Interactive mode", "Interaktiver Modus"},
      {"fr", "Interactive mode", "Mode Interactif"},
      {"ru", "Interactive mode", "Интерактивный режим"},
      {"de", "- Open settings", "- Einstellungen öffnen"},
      {"fr", "- Open settings", "- Ouvrir les paramètres"},
      {"ru", "- Mute", "- Отключение звука"},
      {"de", "- Close the screensaver", "- Bildschirmschoner beenden"},
      {"fr", "Enable music", "Valider la musique"},
      {"ru", "This screensaver will now exit.", "Скринсейвер завершит работу."},
      {"fr", "Wallpaper has been stopped.", "Wallpaper a été suspendu."},
      // Tags that name no language of the table fall back to English.
      {"xx", "Stop", "Stop"},
      {"", "Settings...", "Settings..."},
      // Texts without an entry stay as they are, in every language.
      {"de", "Error!", "Error!"},
      {"ru", "Can't find the resource file! Please reinstall screensaver.",
       "Can't find the resource file! Please reinstall screensaver."},
      // The match is exact and case-sensitive.
      {"de", "stop", "stop"},
      {"de", "Stop ", "Stop "},
      {"de", "", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Translated(c.language, c.text), c.expected) << c.language << " / " << c.text;
  }
}

TEST_F(LanguageTableTest, GermanTrayMenu) {
  const char* const english[] = {"Start", "Stop", "Restart", "Enable music", "Settings...", "Run at Windows startup",
                                 "Exit"};
  const char* const german[] = {"Start", "Stopp", "Restart", "Musik aktivieren", "Einstellungen...",
                                "Bei der Anmeldung starten", "Exit"};
  for (std::size_t i = 0; i < std::size(english); ++i) {
    EXPECT_EQ(TranslateText(english[i], [] { return std::string("de"); }), german[i]);
  }
}

TEST_F(LanguageTableTest, TextsThatNameAnotherSystemShowThisDesktopsWordingInEveryLanguage) {
  const TCase cases[] = {
      {"en", "Run at Windows startup", "Run at login"},
      {"de", "Run at Windows startup", "Bei der Anmeldung starten"},
      {"fr", "Run at Windows startup", "Lancer à l'ouverture de session"},
      {"ru", "Run at Windows startup", "Запускать при входе в систему"},
      {"xx", "Run at Windows startup", "Run at login"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Translated(c.language, c.text), c.expected) << c.language;
  }
  // No text of the built-in table names Windows (the tags may).
  const std::string& table = BuiltInLanguageTable();
  std::smatch m;
  EXPECT_FALSE(std::regex_search(table, m, std::regex(R"(Text="[^"]*Windows)"))) << m.str();
}

TEST_F(LanguageTableTest, TheLanguageIsChosenOnceAtTheFirstLookup) {
  int asked = 0;
  auto german = [&] {
    ++asked;
    return std::string("de");
  };
  EXPECT_EQ(TranslateText("Stop", german), "Stopp");
  EXPECT_EQ(TranslateText("Stop", [] { return std::string("fr"); }), "Stopp");
  EXPECT_EQ(asked, 1);
}

TEST_F(LanguageTableTest, LookupRulesOfOneVar) {
  const char table[] =
      "<Root><Languages><Language Tag='ru'/><Language Tag='en'/><Language Tag='de'/></Languages>"
      "<TextBlock Tag='Other'><Var Tag='Exit'><String Lang='de' Text='Anderer Block'/></Var></TextBlock>"
      "<TextBlock Tag='Screensaver'>"
      "<Var Tag='Twice'><String Lang='de' Text='first'/><String Lang='de' Text='last'/></Var>"
      "<Var Tag='No German'><String Lang='en' Text='No German'/></Var>"
      "<Var Tag='No Text'><String Lang='de'/></Var>"
      "<Var Tag='Dup'><String Lang='de' Text='one'/></Var><Var Tag='Dup'><String Lang='de' Text='two'/></Var>"
      "</TextBlock></Root>";
  CLocalization l;
  ASSERT_TRUE(l.LoadFromMemory(table, sizeof table - 1));
  EXPECT_EQ(l.CurrentLanguage(), "ru");  // the first language until another is chosen
  std::string out;
  // The first block is current at first.
  EXPECT_TRUE(l.Translate("Exit", out));
  EXPECT_FALSE(l.SelectLanguage("fr"));
  EXPECT_EQ(l.CurrentLanguage(), "ru");
  EXPECT_TRUE(l.SelectLanguage("de"));
  l.SelectTextBlock("Missing");
  EXPECT_TRUE(l.Translate("Exit", out));
  EXPECT_EQ(out, "Anderer Block");
  l.SelectTextBlock("Screensaver");
  EXPECT_FALSE(l.Translate("Exit", out));
  EXPECT_EQ(out, "Exit");
  EXPECT_TRUE(l.Translate("Twice", out));
  EXPECT_EQ(out, "last");
  EXPECT_TRUE(l.Translate("Dup", out));
  EXPECT_EQ(out, "one");
  // An entry without the language, or without text, translates to an empty text.
  EXPECT_TRUE(l.Translate("No German", out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(l.Translate("No Text", out));
  EXPECT_EQ(out, "");
}

TEST_F(LanguageTableTest, TablesWithoutLanguagesAreEmpty) {
  const char* const tables[] = {
      "<Other/>",
      "<Root><TextBlock Tag='Screensaver'><Var Tag='Stop'><String Lang='en' Text='X'/></Var></TextBlock></Root>",
      "<Root><Languages/><TextBlock Tag='Screensaver'/></Root>",
  };
  for (const char* table : tables) {
    CLocalization l;
    EXPECT_FALSE(l.LoadFromMemory(table, std::strlen(table))) << table;
    std::string out;
    EXPECT_FALSE(l.Translate("Stop", out));
    EXPECT_EQ(out, "Stop");
  }
}

TEST_F(LanguageTableTest, TableFileInTheCurrentFolderWins) {
  WriteTableFile(
      "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><Root><Languages><Language Tag='en'/>"
      "<Language Tag='de'/></Languages><TextBlock Tag='Screensaver'><Var Tag='Stop'>"
      "<String Lang='de' Text='Halt'/></Var></TextBlock></Root>");
  EXPECT_EQ(Translated("de", "Stop"), "Halt");
  EXPECT_EQ(Translated("de", "Exit"), "Exit");  // not in the file; the built-in table is not asked
}

TEST_F(LanguageTableTest, WellFormedFileWithoutLanguagesLeavesEverythingInEnglish) {
  WriteTableFile("<Root><TextBlock Tag='Screensaver'/></Root>");
  EXPECT_EQ(Translated("de", "Stop"), "Stop");
  EXPECT_EQ(Translated("ru", "Exit"), "Exit");
}

TEST_F(LanguageTableTest, BrokenFileIsLoggedAndTheBuiltInTableUsed) {
  const char* const broken[] = {"", "<Root><Languages><Language Tag='de'/>", "not xml at all", "\xFF\xFE<\x00"};
  for (const char* text : broken) {
    TuningLogCapture log;
    WriteTableFile(text);
    EXPECT_EQ(Translated("de", "Stop"), "Stopp") << text;
    EXPECT_EQ(log.CountContaining("Language table \"Languages.xml\" is not valid XML"), 1) << text;
  }
}

TEST_F(LanguageTableTest, AFolderNamedLikeTheFileIsIgnored) {
  fs::create_directory(dir_ / kLanguageTableFileName);
  EXPECT_EQ(Translated("fr", "Start"), "Démarrer");
}

TEST(LanguageTableResource, IsTheShippedForm) {
  const std::string& table = BuiltInLanguageTable();
  ASSERT_GT(table.size(), 3u);
  EXPECT_EQ(table.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(table.back(), '\n');
  CLocalization l;
  ASSERT_TRUE(l.LoadFromMemory(table.data(), table.size() - 1));
  EXPECT_EQ(l.LanguageCount(), 4u);
  EXPECT_EQ(l.CurrentLanguage(), "ru");
}

}  // namespace
