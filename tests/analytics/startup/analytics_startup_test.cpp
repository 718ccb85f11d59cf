/*
 * Runs StartAnalytics and ShutdownAnalytics against a loopback HTTPS collector and a scratch
 * store, and checks both the hits that arrive and the values that are stored. A test takes
 * settings from SettingsFor, starts the client, waits for the hits and reads them with QueryOf.
 * ClientGuid and SessionCount in the store carry over from one run to the next, so runs within a
 * test build on each other unless the store folder is wiped between them. The client is shared by
 * the whole program, so each run is shut down before the next start. The last test checks the
 * parsing of version and locale text without network or store.
 */
#include "analytics/startup/analytics_startup.h"

#include "analytics/http/http_client.h"

#include "analytics/support/loopback_collector.h"
#include "platform/client_identity.h"
#include "platform/store.h"
#include "support/scratch_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace {

using analytics::AnalyticsClient;
using analytics::ShutdownAnalytics;
using analytics::StartAnalytics;
using analytics::TAnalyticsEnvironment;
using analytics::TCollectorSettings;
using analytics_test::CaughtLog;
using analytics_test::LoopbackCollector;
using analytics_test::TestCertificates;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The query of a collected hit, key to value.
std::map<std::string, std::string> QueryOf(const analytics_test::TCollectedRequest& request) {
  // A map loses the order of the fields, and a repeated key keeps its last value. Values stay
  // percent-encoded.
  std::map<std::string, std::string> fields;
  const std::string prefix = "/g/collect?";
  EXPECT_EQ(request.Target.compare(0, prefix.size(), prefix), 0) << request.Target;
  std::string query = request.Target.substr(prefix.size());
  size_t at = 0;
  // For "v=2&seg=1" the fields end at 3 and 9; `at` then becomes 10, past the size of 9, and the
  // loop stops.
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string field = query.substr(at, end - at);
    const size_t equals = field.find('=');
    // The test for npos matters: npos + 1 wraps to 0, and a field without '=' would get its own
    // name as value.
    fields[field.substr(0, equals)] = equals == std::string::npos ? "" : field.substr(equals + 1);
    at = end + 1;
  }
  return fields;
}

class AnalyticsStartupTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so tests can rely on the certificates
  // and the scratch folder.
  void SetUp() override {
    ASSERT_TRUE(TestCertificates::Get().Ok());
    ASSERT_FALSE(scratch_.Path().empty());
    // Has to come before a test touches the store, so that reads and writes land in the scratch
    // folder.
    scratch_.Set("ORBIQUA_STORE_DIR", scratch_.Folder("store").string());
    // The country "AT" expected in the hits comes from here; the environment's language has no
    // country part.
    scratch_.Set("LC_ALL", "de_AT.UTF-8");
    environment_.ScreenWidth = 1920;
    environment_.ScreenHeight = 1080;
    environment_.Language = "de";
    // Each entry is left, top, right, bottom. The second is 3200 - 1920 = 1280 wide and 1024 high,
    // the third 0 - (-800) = 800 wide and 600 high, which gives the sizes "1280x1024" and
    // "800x600" expected in the hits.
    environment_.Monitors = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {-800, 0, 0, 600}};
  }
  // Also ends the client when an ASSERT leaves a test early. Many tests have shut down by then, so
  // this is often a second call. A collector local to the test body is already gone here.
  void TearDown() override { ShutdownAnalytics(); }

  // An empty host stands for no collector. The authority's file lets the client accept the
  // certificate the loopback server shows.
  TCollectorSettings SettingsFor(const std::string& host) {
    TCollectorSettings settings;
    settings.CollectorHost = host;
    settings.MeasurementId = "G-LOOPBACK";
    settings.SiteOrigin = "https://site.example";
    settings.CaFile = TestCertificates::Get().CaFile();
    return settings;
  }
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
  // on.
  void Put(const std::string& name, const platform::StoreValue& value) {
    ASSERT_TRUE(platform::Store().WriteValue(platform::RootKey::kLocalMachine, platform::kMakerKey, name, value));
  }
  std::string Stored(const std::string& name) {
    platform::StoreValue value;
    if (!platform::Store().ReadValue(platform::RootKey::kLocalMachine, platform::kMakerKey, name, &value)) {
      return "<none>";
    }
    return value.Text();
  }

  test_support::ScratchEnvironment scratch_{"orbiqua-analytics"};
  TAnalyticsEnvironment environment_;
  CaughtLog log_;
};

TEST_F(AnalyticsStartupTest, OpeningTheDialogSendsThePageViewAndTheScreenView) {
  LoopbackCollector collector;
  ASSERT_TRUE(collector.Ok());
  ASSERT_TRUE(StartAnalytics(SettingsFor(collector.Host()), environment_));
  ASSERT_TRUE(AnalyticsClient());
  const std::string guid = Stored("ClientGuid");
  EXPECT_EQ(guid.size(), 36u);
  EXPECT_EQ(Stored("SessionCount"), "1");
  // Hits arrive on the collector's thread, so the list may be read only after this wait.
  ASSERT_TRUE(collector.WaitForRequests(2, 5s));

  // A copy in order of arrival; the page view is expected first, the screen view second.
  const auto requests = collector.Requests();
  const auto pageView = QueryOf(requests[0]);
  const auto screenView = QueryOf(requests[1]);
  for (const auto& hit : {pageView, screenView}) {
    EXPECT_EQ(hit.at("v"), "2");
    EXPECT_EQ(hit.at("tid"), "G-LOOPBACK");
    EXPECT_EQ(hit.at("cid"), guid);
    EXPECT_EQ(hit.at("seg"), "1");
    EXPECT_EQ(hit.at("sr"), "1920x1080");
    EXPECT_EQ(hit.at("ul"), "de");
    EXPECT_EQ(hit.at("sct"), "1");
    EXPECT_EQ(hit.at("dl"), "Orbiqua%2FSettings");
    EXPECT_EQ(hit.at("dt"), "Orbiqua%2FSettings");
    EXPECT_EQ(hit.at("up.app_name"), "Orbiqua");
    EXPECT_EQ(hit.at("up.app_version"), "1.0.3");
    EXPECT_EQ(hit.at("up.language"), "de");
    EXPECT_EQ(hit.at("upn.screen_count"), "3");
    EXPECT_EQ(hit.at("up.screen_size"), "1920x1080");
    EXPECT_EQ(hit.at("up.screen_size2"), "1280x1024");
    EXPECT_EQ(hit.at("up.screen_size3"), "800x600");
    EXPECT_EQ(hit.at("up.country"), "AT");
    EXPECT_EQ(hit.at("up.os_language"), "de");
    EXPECT_EQ(hit.count("up.os_version"), 1u);
    EXPECT_EQ(hit.count("_p"), 1u);
  }
  EXPECT_EQ(pageView.at("en"), "page_view");
  EXPECT_EQ(pageView.at("_fv"), "1");
  EXPECT_EQ(pageView.at("_ss"), "1");
  EXPECT_EQ(pageView.at("_s"), "1");
  EXPECT_EQ(pageView.count("sid"), 0u);
  EXPECT_EQ(pageView.count("_et"), 0u);
  EXPECT_EQ(screenView.at("en"), "ScreenView");
  EXPECT_EQ(screenView.at("_s"), "2");
  EXPECT_EQ(screenView.count("_fv"), 0u);
  // Unlike the page view, this event sends the page as parameters too, besides "dl" and "dt".
  EXPECT_EQ(screenView.at("ep.page_location"), "Orbiqua%2FSettings");
  EXPECT_EQ(screenView.at("ep.page_title"), "Orbiqua%2FSettings");
  // Has to be compared before the shutdown, after which AnalyticsClient() is empty.
  EXPECT_EQ(screenView.at("sid"), std::to_string(AnalyticsClient()->SessionId()));
  // The collector stores header names in lower case, so they are looked up that way.
  EXPECT_EQ(requests[0].Headers.at("origin"), "https://site.example");
  EXPECT_EQ(requests[0].Headers.at("user-agent"), "Orbiqua/1.0.3");

  // The end of the program sends "end".
  ShutdownAnalytics();
  EXPECT_FALSE(AnalyticsClient());
  ASSERT_TRUE(collector.WaitForRequests(3, 5s));
  EXPECT_EQ(QueryOf(collector.Requests()[2]).at("en"), "end");

  // A second run keeps the identifier and counts on.
  ASSERT_TRUE(StartAnalytics(SettingsFor(collector.Host()), environment_));
  // The collector still holds the three hits of the first run, so the page view of the second run
  // is the fourth, at index 3.
  ASSERT_TRUE(collector.WaitForRequests(4, 5s));
  const auto again = QueryOf(collector.Requests()[3]);
  EXPECT_EQ(again.at("cid"), guid);
  EXPECT_EQ(again.at("sct"), "2");
  EXPECT_EQ(again.count("_fv"), 0u);
  EXPECT_EQ(Stored("SessionCount"), "2");

  // The identifier never shows in the log.
  for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find(guid), std::string::npos) << line;
}

// The type of the stored value decides, not its content: text opts out even when it is "0" or
// empty, while the number 1 does not.
TEST_F(AnalyticsStartupTest, OptingOutStopsEverything) {
  struct {
    const char* what;
    platform::StoreValue value;
    bool optedOut;
  } const cases[] = {
      {"text", platform::StoreValue::String("1"), true},
      {"the digit 0", platform::StoreValue::String("0"), true},
      {"empty text", platform::StoreValue::String(""), true},
      {"number", platform::StoreValue::Dword(1), false},
  };
  LoopbackCollector collector;
  ASSERT_TRUE(collector.Ok());
  // One collector serves all the cases, so the expected count adds up over them.
  size_t expectedRequests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Wiped for each case, or an identifier and count from an earlier one would hide whether this
    // start wrote them.
    std::filesystem::remove_all(scratch_.Path() / "store");
    scratch_.Folder("store");
    Put("DisableAnalytics", c.value);
    EXPECT_EQ(StartAnalytics(SettingsFor(collector.Host()), environment_), !c.optedOut);
    EXPECT_EQ(static_cast<bool>(AnalyticsClient()), !c.optedOut);
    EXPECT_EQ(Stored("ClientGuid") == "<none>", c.optedOut);
    EXPECT_EQ(Stored("SessionCount") == "<none>", c.optedOut);
    ShutdownAnalytics();
    if (!c.optedOut) expectedRequests += 3;  // page view, screen view, end
  }
  // Asks for one hit more than expected, so a correct run waits the full 300 ms, which gives a
  // stray hit time to arrive. The three expected ones have to arrive within that time as well.
  collector.WaitForRequests(expectedRequests + 1, 300ms);
  EXPECT_EQ(collector.Requests().size(), expectedRequests);
}

// Without a collector the identity is still read or made and the sessions counted, as with
// one; nothing is sent, the end of the program included.
TEST_F(AnalyticsStartupTest, WithoutACollectorTheIdentityIsKeptAndNothingIsSent) {
  LoopbackCollector collector;
  ASSERT_TRUE(collector.Ok());
  // Two ways to have no collector: no host, or a host without a measurement ID. The second still
  // names the running server, so a hit sent by mistake would be seen.
  TCollectorSettings noHost = SettingsFor("");
  TCollectorSettings noId = SettingsFor(collector.Host());
  noId.MeasurementId.clear();
  std::string guid;
  int run = 0;
  for (const auto& settings : {noHost, noId, noHost}) {
    SCOPED_TRACE(++run);
    EXPECT_TRUE(StartAnalytics(settings, environment_));
    EXPECT_TRUE(AnalyticsClient());
    // The first run makes the identifier, and the later runs must find the same one.
    if (run == 1) guid = Stored("ClientGuid");
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_EQ(Stored("ClientGuid"), guid);
    EXPECT_EQ(Stored("SessionCount"), std::to_string(run));
    ShutdownAnalytics();
  }
  collector.WaitForRequests(1, 200ms);
  EXPECT_TRUE(collector.Requests().empty());

  // A collector configured later goes on with the same identity and count.
  ASSERT_TRUE(StartAnalytics(SettingsFor(collector.Host()), environment_));
  ASSERT_TRUE(collector.WaitForRequests(2, 5s));
  const auto hit = QueryOf(collector.Requests()[0]);
  EXPECT_EQ(hit.at("en"), "page_view");
  EXPECT_EQ(hit.at("cid"), guid);
  // Three runs without a collector were counted, so this one is the fourth. "_fv" is missing
  // because the identifier was already stored.
  EXPECT_EQ(hit.at("sct"), "4");
  EXPECT_EQ(hit.count("_fv"), 0u);
}

TEST_F(AnalyticsStartupTest, AStoredEmptyIdentifierMeansNoClient) {
  LoopbackCollector collector;
  ASSERT_TRUE(collector.Ok());
  // A stored empty identifier: no client, and the count is left alone.
  Put("ClientGuid", platform::StoreValue::String(""));
  Put("SessionCount", platform::StoreValue::String("5"));
  // A missing identifier is made anew, but an empty one is left as it is and stops the start
  // before the session is counted.
  EXPECT_FALSE(StartAnalytics(SettingsFor(collector.Host()), environment_));
  EXPECT_EQ(Stored("SessionCount"), "5");
  collector.WaitForRequests(1, 200ms);
  EXPECT_TRUE(collector.Requests().empty());
}

TEST_F(AnalyticsStartupTest, SessionCountRestartsWhenTheStoredTextIsNoCount) {
  // Text with anything but digits starts again at 1, and so does a number too large for an int.
  // 2147483647 fits but has no successor, so it restarts too, while 2147483646 can still be raised
  // by one.
  struct {
    const char* stored;
    int next;
  } const cases[] = {
      {nullptr, 1}, {"", 1}, {"12a", 1}, {"-3", 1}, {"41", 42}, {"99999999999", 1}, {"2147483647", 1},
      {"2147483646", 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "missing");
    std::filesystem::remove_all(scratch_.Path() / "store");
    scratch_.Folder("store");
    if (c.stored != nullptr) Put("SessionCount", platform::StoreValue::String(c.stored));
    // The returned count and the stored text have to agree, as the next run goes on from the text.
    EXPECT_EQ(analytics::IncrementSessionCount(), c.next);
    EXPECT_EQ(Stored("SessionCount"), std::to_string(c.next));
  }
}

// The program's end does not wait on a collector that is down or never answers: the silent
// collector's request is dropped at the end, not waited for. Waiting would take the request's
// own time-out (10 s) or, for the start, the connection's (5 s); the bounds lie well below those
// and far above what a loaded machine needs, so that they tell waiting from slowness.
TEST_F(AnalyticsStartupTest, TheEndDoesNotWaitOnTheCollectorWhateverItDoes) {
  LoopbackCollector silent(LoopbackCollector::Mode::kSilent);
  ASSERT_TRUE(silent.Ok());
  // The first host refuses the connection at once; the second accepts it but leaves the TLS
  // handshake unanswered, so the client would have to run into a time-out.
  const std::string hosts[] = {"localhost:" + std::to_string(analytics_test::ClosedLoopbackPort()), silent.Host()};
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    // One starting point serves both bounds, so the second covers the start and the shutdown
    // together.
    const auto start = Clock::now();
    ASSERT_TRUE(StartAnalytics(SettingsFor(host), environment_));
    EXPECT_LT(Clock::now() - start, analytics::CHttpClient::kConnectTimeout / 2);  // the dialog never waits on the network
    ShutdownAnalytics();
    EXPECT_LT(Clock::now() - start, analytics::CHttpClient::kRequestTimeout / 2);
  }
  // The silent host comes last in the loop; its unfinished request has to leave a line in the log.
  EXPECT_TRUE(log_.WaitFor("dropped", analytics::CHttpClient::kRequestTimeout / 2));
}

TEST(AnalyticsEnvironmentTest, OsVersionAndLocaleParts) {
  struct {
    const char* release;
    bool ok;
    int major, minor, build;
  } const versions[] = {
      {"6.1.0-18-amd64", true, 6, 1, 0}, {"5.15.133.1-microsoft", true, 5, 15, 133}, {"6.8", true, 6, 8, 0},
      {"", false, 0, 0, 0},              {"x6.1", false, 0, 0, 0},
  };
  for (const auto& v : versions) {
    analytics::TOsVersion version;
    EXPECT_EQ(analytics::ParseOsVersion(v.release, version), v.ok) << v.release;
    if (v.ok) {
      EXPECT_EQ(version.Major, v.major);
      EXPECT_EQ(version.Minor, v.minor);
      EXPECT_EQ(version.Build, v.build);
    }
  }
  // The language stands before '_', the country after it up to '.' or '@', raised to capitals:
  // "en_us.utf8" gives "en" and "US". "C" and "POSIX" name no language, with or without an
  // encoding.
  struct {
    const char* locale;
    const char* language;
    const char* country;
  } const locales[] = {
      {"de_AT.UTF-8@euro", "de", "AT"}, {"fr_FR", "fr", "FR"}, {"ru", "ru", ""}, {"C", "", ""},
      {"POSIX", "", ""},                {"C.UTF-8", "", ""},   {"", "", ""},     {"en_us.utf8", "en", "US"},
  };
  for (const auto& l : locales) {
    EXPECT_EQ(analytics::LanguageOfLocale(l.locale), l.language) << l.locale;
    EXPECT_EQ(analytics::CountryOfLocale(l.locale), l.country) << l.locale;
  }
  EXPECT_EQ(analytics::ApplicationName(), "Orbiqua");
}

}  // namespace
