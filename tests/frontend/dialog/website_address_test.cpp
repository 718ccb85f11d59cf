#include "frontend/dialog/settings_dialog.h"
#include "frontend/log/front_end_log.h"

#include <gtest/gtest.h>

namespace {

using frontend::Node;

TEST(WebsiteAddressTest, TheLanguagesOwnSiteWhenThereIsOneElseTheGeneralOne) {
  Node settings;
  EXPECT_EQ(frontend::WebsiteAddress(settings, "en"), "");
  EXPECT_TRUE(settings.Entries().empty());  // reading creates nothing that would be saved

  settings.GetValue("SiteOrigin") = Node::Value::FromString("https://site.example");
  settings.GetValue("SiteOriginByLanguage/de") = Node::Value::FromString("https://site.example.de");
  settings.GetValue("SiteOriginByLanguage/ru") = Node::Value::FromInt(3);  // not text: ignored
  settings.GetValue("SiteOriginByLanguage/en") = Node::Value::FromString("https://never.example");
  const struct {
    const char* tag;
    const char* address;
  } cases[] = {
      {"de", "https://site.example.de?source=orbiqua&url=settings_more"},
      {"fr", "https://site.example?source=orbiqua&url=settings_more"},
      {"ru", "https://site.example?source=orbiqua&url=settings_more"},
      {"en", "https://site.example?source=orbiqua&url=settings_more"},
      {"DE", "https://site.example?source=orbiqua&url=settings_more"},
  };
  for (const auto& c : cases) EXPECT_EQ(frontend::WebsiteAddress(settings, c.tag), c.address) << c.tag;
}

// The desktop opens whatever address it is handed: only an http or https origin is handed
// on; anything else gives no address and one log line.
TEST(WebsiteAddressTest, OnlyAWebOriginBecomesAnAddress) {
  const struct {
    const char* origin;
    bool taken;
  } cases[] = {
      {"https://site.example", true},
      {"http://site.example", true},
      {"HTTPS://Site.Example", true},
      {"https://site.example:8443", true},
      {"https://192.0.2.7", true},
      {"https://[2001:db8::1]:443", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://site.example", false},
      {"smb://site.example", false},
      {"site.example", false},
      {"//site.example", false},
      {"https://", false},
      {"https://site.example/path", false},
      {"https://site.example/", false},
      {"https://site.example?x=1", false},
      {"https://site.example#top", false},
      {"https://user@site.example", false},
      {"https://site.example:0", false},
      {"https://site.example:65536", false},
      {"https://site.example:", false},
      {"https://site example", false},
      {"https://site.example\nX-Injected: 1", false},
      {"https://site.example\r\n", false},
      {"https://site.example\t", false},
      {"https://site.\x7f" "example", false},
      {"https://s\xc3\xaf" "te.example", false},
      {" https://site.example", false},
  };
  for (const auto& c : cases) {
    Node settings;
    settings.GetValue("SiteOrigin") = Node::Value::FromString(c.origin);
    const size_t logStart = frontend::FrontEndLog().GetText().size();
    const std::string address = frontend::WebsiteAddress(settings, "en");
    const std::string logged = frontend::FrontEndLog().GetText().substr(logStart);
    if (c.taken) {
      EXPECT_EQ(address, std::string(c.origin) + "?source=orbiqua&url=settings_more") << c.origin;
      EXPECT_EQ(logged, "") << c.origin;
    } else {
      EXPECT_EQ(address, "") << c.origin;
      EXPECT_NE(logged.find("The web site address is not an http or https origin; nothing is opened"),
                std::string::npos)
          << c.origin;
    }
  }
  // The language's own origin is checked as well.
  Node settings;
  settings.GetValue("SiteOrigin") = Node::Value::FromString("https://site.example");
  settings.GetValue("SiteOriginByLanguage/fr") = Node::Value::FromString("file:///home");
  EXPECT_EQ(frontend::WebsiteAddress(settings, "fr"), "");
  EXPECT_EQ(frontend::WebsiteAddress(settings, "de"), "https://site.example?source=orbiqua&url=settings_more");
}

}  // namespace
