#include "frontend/text/localization.h"

#include "frontend/log/front_end_log.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <regex>
#include <set>
#include <string>

namespace {

using frontend::CLocalization;

const char kDialogBlock[] = "Screensaver Settings Dialog";

// What the front-end log gained while the object lived, without the stamps.
class LogWatch {
 public:
  LogWatch() : start_(frontend::FrontEndLog().GetText().size()) {}
  std::string Added() const {
    return std::regex_replace(frontend::FrontEndLog().GetText().substr(start_),
                              std::regex(R"(\d\d:\d\d:\d\d:\d\d\d\d - )"), "");
  }

 private:
  size_t start_;
};

CLocalization& Table(CLocalization& table, const std::string& xml) {
  table.LoadFromMemory(xml.data(), xml.size());
  return table;
}

TEST(FrontEndLocalizationTest, TheBuiltInTableStartsInEnglishWithTheDialogBlock) {
  CLocalization table(std::string(), frontend::kLanguageTableResource);
  EXPECT_EQ(table.GetLanguageTag(), "en");
  EXPECT_EQ(table.GetLanguageName(), "English");
  EXPECT_EQ(table.GetCodepage(), 1252u);
  EXPECT_EQ(table.GetTextBlockTag(), kDialogBlock);
  EXPECT_EQ(table.TranslateOrKeep("Error!"), "Error!");
  EXPECT_FALSE(table.SelectLanguage("xx"));
  EXPECT_EQ(table.GetLanguageTag(), "en");
}

TEST(FrontEndLocalizationTest, TextsComeBackInEachLanguage) {
  CLocalization table(std::string(), frontend::kLanguageTableResource);
  const struct {
    const char* language;
    const char* key;
    const char* text;
  } cases[] = {
      {"de", "Error!", "Fehler!"},
      {"fr", "Error!", "Erreur !"},
      {"ru", "Error!", "Ошибка!"},
      {"en", "Run at Windows startup", "Start when I log in"},
      {"de", "Add...", "Hinzufügen..."},
      {"ru", "Cancel", "Отмена"},
      {"fr", "Playlist", "Liste"},
      {"de", "Can't start the screensaver! Error code: %u. Please try to restart your computer.",
       "Der Bildschirmschoner kann nicht gestartet werden! Fehlercode: %u. Bitte starten Sie den Computer neu."},
      {"fr", "4:3 (CRT, most LCDs 15, 20-21\")", "4:3 (CRT, la plupart des LCD 15, 20-21\")"},
      // The first of two variables of one key decides.
      {"ru", "Name", "Имя"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(table.SelectLanguage(c.language));
    std::string out;
    EXPECT_TRUE(table.Translate(c.key, out)) << c.language << " " << c.key;
    EXPECT_EQ(out, c.text) << c.language << " " << c.key;
  }
  table.SelectLanguage("ru");
  EXPECT_EQ(table.GetCodepage(), 1251u);
  EXPECT_EQ(table.GetLanguageName(), "Русский");
}

// Every variable of the built-in table has a non-empty text in each of the four languages.
TEST(FrontEndLocalizationTest, EveryBuiltInTextIsTranslatedIntoEveryLanguage) {
  const std::string* resource = frontend::FindResource(frontend::kLanguageTableResource);
  ASSERT_NE(resource, nullptr);
  TiXmlDocument document;
  document.Parse(resource->c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  ASSERT_FALSE(document.Error()) << document.ErrorDesc();
  const TiXmlElement* root = document.FirstChildElement("Root");
  ASSERT_NE(root, nullptr);
  int variables = 0;
  for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block != nullptr;
       block = block->NextSiblingElement("TextBlock")) {
    for (const TiXmlElement* var = block->FirstChildElement("Var"); var != nullptr;
         var = var->NextSiblingElement("Var")) {
      ++variables;
      std::set<std::string> languages;
      for (const TiXmlElement* text = var->FirstChildElement("String"); text != nullptr;
           text = text->NextSiblingElement("String")) {
        ASSERT_NE(text->Attribute("Lang"), nullptr);
        ASSERT_NE(text->Attribute("Text"), nullptr);
        EXPECT_STRNE(text->Attribute("Text"), "") << var->Attribute("Tag");
        languages.insert(text->Attribute("Lang"));
      }
      EXPECT_EQ(languages, (std::set<std::string>{"en", "de", "fr", "ru"})) << var->Attribute("Tag");
      // Texts of this system name no other system.
      for (const TiXmlElement* text = var->FirstChildElement("String"); text != nullptr;
           text = text->NextSiblingElement("String")) {
        EXPECT_EQ(std::string(text->Attribute("Text")).find("Windows"), std::string::npos) << text->Attribute("Text");
      }
    }
  }
  EXPECT_GT(variables, 30);
}

TEST(FrontEndLocalizationTest, AKeyWithoutAVariableIsLoggedAndKept) {
  CLocalization table(std::string(), frontend::kLanguageTableResource);
  table.SelectLanguage("de");
  const LogWatch watch;
  std::string out;
  EXPECT_FALSE(table.Translate("ok", out));
  EXPECT_EQ(out, "ok");
  EXPECT_EQ(table.TranslateOrKeep("OK "), "OK ");
  EXPECT_EQ(table.TranslateOrKeep(""), "");
  ASSERT_TRUE(table.SelectTextBlock("Screensaver"));
  EXPECT_EQ(table.TranslateOrKeep("Error!"), "Error!");
  EXPECT_EQ(watch.Added(),
            "Can't translate string \"ok\"\nCan't translate string \"OK \"\nCan't translate string \"\"\n"
            "Can't translate string \"Error!\"\n");
  EXPECT_FALSE(table.SelectTextBlock("Nowhere"));
  EXPECT_EQ(table.GetTextBlockTag(), "Screensaver");
}

TEST(FrontEndLocalizationTest, FaultyTablesLoadNothingOrEndTheLookupQuietly) {
  const std::string languages =
      "<Root><Languages><Language Tag='en' Name='English' Codepage='x'/>"
      "<Language Tag='de' Name='Deutsch' Codepage='1252'/></Languages>";
  const LogWatch watch;
  {
    // No languages, no root, no parse: nothing is loaded, every key comes back.
    for (const std::string& xml : {std::string("<Root><TextBlock Tag='a'/></Root>"), std::string("<Other/>"),
                                  std::string("<Root><Languages>"), std::string("")}) {
      CLocalization table;
      Table(table, xml);
      EXPECT_EQ(table.GetLanguageTag(), "") << xml;
      EXPECT_EQ(table.GetCodepage(), 0u) << xml;
      EXPECT_EQ(table.TranslateOrKeep("A"), "A") << xml;
      EXPECT_FALSE(table.SelectLanguage("en")) << xml;
    }
  }
  {
    // Languages without a block.
    CLocalization table;
    Table(table, languages + "</Root>");
    EXPECT_EQ(table.GetLanguageTag(), "en");
    EXPECT_EQ(table.GetCodepage(), 0u);
    EXPECT_EQ(table.TranslateOrKeep("A"), "A");
  }
  {
    CLocalization table;
    Table(table, languages +
                     "<TextBlock Tag='b'>"
                     "<Var Tag='A'><String Lang='en' Text='first'/><String Lang='en' Text='later'/></Var>"
                     "<Var Tag='B'><String Lang='de' Text='nur'/></Var>"
                     "<Var Tag='C'><String Lang='en'/></Var>"
                     "<Var><String Lang='en' Text='no tag'/></Var>"
                     "<Var Tag='D'><String Lang='en' Text='after the fault'/></Var>"
                     "</TextBlock></Root>");
    std::string out;
    EXPECT_TRUE(table.Translate("A", out));
    EXPECT_EQ(out, "later");
    EXPECT_FALSE(table.Translate("B", out));
    EXPECT_EQ(out, "B");
    EXPECT_FALSE(table.Translate("C", out));
    EXPECT_EQ(out, "C");
    // A variable without its tag ends every lookup that reaches it.
    EXPECT_FALSE(table.Translate("D", out));
    EXPECT_EQ(out, "D");
    table.SelectLanguage("de");
    EXPECT_TRUE(table.Translate("B", out));
    EXPECT_EQ(out, "nur");
  }
  EXPECT_EQ(watch.Added(), "");
}

TEST(FrontEndLocalizationTest, AFileThatDoesNotParseGivesWayToTheBuiltInTable) {
  std::string path = test_support::TemporaryPath("orbiqua-fe-languages-XXXXXX");
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "<Root>", 6), 6);
  close(fd);
  CLocalization broken(path, frontend::kLanguageTableResource);
  EXPECT_EQ(broken.GetLanguageTag(), "en");
  EXPECT_EQ(broken.GetTextBlockTag(), kDialogBlock);
  std::remove(path.c_str());
  CLocalization none("", 12);
  EXPECT_EQ(none.GetLanguageTag(), "");
}

}  // namespace
