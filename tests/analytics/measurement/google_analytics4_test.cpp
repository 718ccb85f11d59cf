/*
 * Checks the text a GoogleAnalytics4 client builds for a hit (base query, per-hit fields, header
 * block) and a few helper functions, without using the network. Most tests make a client through
 * the fixture, move now_, call MakeHitPath and cut the result into key and value pairs with
 * HitFields. Hits depend on the ones before them: the client keeps a hit number, the time of the
 * last hit, the current page and whether the session start was already reported, so reordering
 * calls within a test changes the expected fields. Setters append to the base query, so HitFields
 * needs the base query as it stood when the hit was made.
 */
#include "analytics/measurement/google_analytics4.h"

#include "analytics/analytics_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using analytics::GoogleAnalytics4;
using analytics::TCollectorSettings;
using analytics::TParameters;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields of a hit's path after the base query, in order.
Fields HitFields(const std::string& path, const std::string& baseQuery) {
  // A mismatch is recorded and the parse goes on: ASSERT macros need a function that returns void,
  // so EXPECT is what a helper with a result can use.
  const std::string prefix = "/g/collect?" + baseQuery;
  EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
  Fields fields;
  std::string rest = path.substr(prefix.size());
  size_t at = 0;
  // Here `at` rests on the '&' that opens a field. For "&_s=1&en=x" the first pass finds the next
  // '&' at 5, takes "_s=1" and moves there; the second takes "en=x" and sets `at` to the size,
  // which ends the loop. An empty rest gives no fields.
  while (at < rest.size()) {
    EXPECT_EQ(rest[at], '&');
    size_t end = rest.find('&', at + 1);
    if (end == std::string::npos) end = rest.size();
    const std::string field = rest.substr(at + 1, end - at - 1);
    // Only the first '=' splits, so a value may hold further ones.
    const size_t equals = field.find('=');
    fields.emplace_back(field.substr(0, equals), field.substr(equals + 1));
    at = end;
  }
  return fields;
}

// Keeps order and duplicates, so comparing the result also pins the sorted order in which the
// client writes its fields.
std::vector<std::string> Keys(const Fields& fields) {
  std::vector<std::string> keys;
  for (const auto& field : fields) keys.push_back(field.first);
  return keys;
}

std::string Value(const Fields& fields, const std::string& key) {
  for (const auto& field : fields) {
    if (field.first == key) return field.second;
  }
  return "<none>";
}

// A client that sends nothing (no collector host) with a clock the test moves.
class MeasurementTest : public ::testing::Test {
 protected:
  // The clock lambda captures the fixture, so a client must not outlive it; the tests keep theirs
  // in locals. Engagement time counts from the making of the client, so a test that needs a
  // certain start sets now_ before calling this.
  std::unique_ptr<GoogleAnalytics4> MakeClient(bool firstVisit) {
    TCollectorSettings settings;
    settings.MeasurementId = "G-TEST";
    settings.SiteOrigin = "https://site.example";
    return std::make_unique<GoogleAnalytics4>(settings, "CID-1", 7, firstVisit, [this] { return now_; });
  }
  std::uint32_t now_ = 1000;
};

// "_fv" needs firstVisit and "_ss" goes with the first hit of a client, so the second hit has
// neither. The session count 7 given to the constructor comes back as "sct".
TEST_F(MeasurementTest, BaseQueryAndSessionStartOfTheFirstTwoHits) {
  auto client = MakeClient(true);
  client->SetScreenResolution("1920x1080");
  client->SetUserLanguage("de");
  EXPECT_EQ(client->BaseQuery(), "v=2&tid=G-TEST&cid=CID-1&seg=1&sr=1920x1080&ul=de");
  EXPECT_GE(client->SessionId(), 0);
  EXPECT_LE(client->SessionId(), 1000000000);

  now_ += 25;
  // The order in which the two arguments are evaluated is unspecified; this works because making a
  // hit leaves the base query as it is.
  const Fields first = HitFields(client->MakeHitPath("Clicked", TParameters()), client->BaseQuery());
  EXPECT_EQ(Keys(first), (std::vector<std::string>{"_et", "_fv", "_p", "_s", "_ss", "en", "sct", "sid"}));
  EXPECT_EQ(Value(first, "_et"), "25");
  EXPECT_EQ(Value(first, "_fv"), "1");
  EXPECT_EQ(Value(first, "_s"), "1");
  EXPECT_EQ(Value(first, "_ss"), "1");
  EXPECT_EQ(Value(first, "en"), "Clicked");
  EXPECT_EQ(Value(first, "sct"), "7");
  EXPECT_EQ(Value(first, "sid"), std::to_string(client->SessionId()));

  // The clock has not moved since the first hit, so "_et" is 0: the time runs from the previous
  // hit. Counted from the making of the client it would be 25 again.
  const Fields second = HitFields(client->MakeHitPath("Clicked", TParameters()), client->BaseQuery());
  EXPECT_EQ(Keys(second), (std::vector<std::string>{"_et", "_p", "_s", "en", "sct", "sid"}));
  EXPECT_EQ(Value(second, "_s"), "2");
  EXPECT_EQ(Value(second, "_et"), "0");

  // A returning visitor still starts a session: "_ss" belongs to the client object, "_fv" to the
  // firstVisit argument.
  auto returning = MakeClient(false);
  const Fields again = HitFields(returning->MakeHitPath("x", TParameters()), returning->BaseQuery());
  EXPECT_EQ(Value(again, "_fv"), "<none>");
  EXPECT_EQ(Value(again, "_ss"), "1");
}

// A page view also leaves out "sid" and "_et", which other events carry.
TEST_F(MeasurementTest, PageViewsCarryTheirPageButNoParameters) {
  auto client = MakeClient(false);
  client->SetUserProperty("empty", "");
  client->SetUserProperty("count", "3");
  client->SetUserProperty("with blank", "a b");
  // No page yet: no "dl" and "dt".
  Fields hit = HitFields(client->MakeHitPath("page_view", TParameters{{"page_title", "T"}}), client->BaseQuery());
  // A title alone sets no page, and "T" is dropped with it. A property of digits goes out as
  // "upn.", other text, the empty one included, as "up.". The blank stays in the name but becomes
  // %20 in the value.
  EXPECT_EQ(Keys(hit), (std::vector<std::string>{"_p", "_s", "_ss", "en", "sct", "up.empty", "up.with blank",
                                                 "upn.count"}));
  EXPECT_EQ(Value(hit, "up.empty"), "");
  EXPECT_EQ(Value(hit, "up.with blank"), "a%20b");

  // The location fills both "dl" and "dt", and the parameter "x" is left out. As the second hit of
  // this client it has no "_ss" any more.
  hit = HitFields(client->MakeHitPath("page_view", TParameters{{"page_location", "Orbiqua/Set tings"}, {"x", "1"}}),
                  client->BaseQuery());
  EXPECT_EQ(Keys(hit), (std::vector<std::string>{"_p", "_s", "dl", "dt", "en", "sct", "up.empty", "up.with blank",
                                                 "upn.count"}));
  EXPECT_EQ(Value(hit, "dl"), "Orbiqua%2FSet%20tings");
  EXPECT_EQ(Value(hit, "dt"), "Orbiqua%2FSet%20tings");

  // A later page view without a location keeps the page; other events carry it too.
  hit = HitFields(client->MakeHitPath("page_view", TParameters()), client->BaseQuery());
  EXPECT_EQ(Value(hit, "dl"), "Orbiqua%2FSet%20tings");
  hit = HitFields(client->MakeHitPath("end", TParameters()), client->BaseQuery());
  EXPECT_EQ(Value(hit, "dl"), "Orbiqua%2FSet%20tings");
  EXPECT_NE(Value(hit, "sid"), "<none>");
}

TEST_F(MeasurementTest, ParametersGoOutByTheKindOfTheirValue) {
  auto client = MakeClient(false);
  // Only values made wholly of digits become "epn.", sent as written, so "007" keeps its zeros;
  // the sign in "-3" and the point in "1.5" make them "ep.". The presence of debug_mode gives
  // "_dbg" 1 even for "0". The passed session_id and engagement_time_msec are ignored in favour of
  // the client's own values.
  const TParameters parameters{
      {"zeros", "007"},       {"negative", "-3"},    {"fraction", "1.5"},   {"empty", ""},
      {"debug_mode", "0"},    {"session_id", "999"}, {"engagement_time_msec", "999"},
      {"name with blank", "x/y"},
  };
  now_ += 40;
  const Fields hit = HitFields(client->MakeHitPath("ev", parameters), client->BaseQuery());
  EXPECT_EQ(Keys(hit), (std::vector<std::string>{"_dbg", "_et", "_p", "_s", "_ss", "en", "ep.empty", "ep.fraction",
                                                 "ep.name with blank", "ep.negative", "epn.zeros", "sct", "sid"}));
  EXPECT_EQ(Value(hit, "_dbg"), "1");
  EXPECT_EQ(Value(hit, "_et"), "40");
  EXPECT_EQ(Value(hit, "sid"), std::to_string(client->SessionId()));
  EXPECT_EQ(Value(hit, "epn.zeros"), "007");
  EXPECT_EQ(Value(hit, "ep.negative"), "-3");
  EXPECT_EQ(Value(hit, "ep.fraction"), "1.5");
  EXPECT_EQ(Value(hit, "ep.name with blank"), "x%2Fy");
}

TEST_F(MeasurementTest, EngagementTimeSurvivesTheCounterWrapping) {
  // Set before the client is made, since that is where its time starts. The unsigned 32-bit
  // difference 0x10 - 0xFFFFFFF0 wraps to 0x20, which is the 32 expected below.
  now_ = 0xFFFFFFF0u;
  auto client = MakeClient(false);
  now_ = 0x10u;
  const Fields hit = HitFields(client->MakeHitPath("ev", TParameters()), client->BaseQuery());
  EXPECT_EQ(Value(hit, "_et"), "32");
}

TEST_F(MeasurementTest, SettersBuildTheHeaderBlockAndAppendToTheBaseQuery) {
  auto client = MakeClient(false);
  // The agent is taken before the app name and version are known.
  EXPECT_EQ(client->HttpClient().Agent(), "/");
  EXPECT_EQ(client->HttpClient().Headers(), "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8");
  client->SetAppName("Orbiqua");
  client->SetAppVersion("1.0.3");
  // Setting the name and version replaces the starting headers with this block, where the last
  // line too ends in a newline.
  EXPECT_EQ(client->HttpClient().Headers(),
            "User-Agent: Orbiqua/1.0.3\nContent-Length: 0\nContent-Type: text/plain; charset=utf-8\n"
            "Origin: https://site.example\nsec-fetch-site: cross-site\nsec-fetch-mode: no-cors\n"
            "sec-fetch-dest: empty\nConnection: close\n");
  client->SetScreenResolution("800x600");
  client->SetScreenResolution("800x600");
  // A setter called twice adds its field twice; nothing already in the base query is replaced.
  EXPECT_EQ(client->BaseQuery(), "v=2&tid=G-TEST&cid=CID-1&seg=1&sr=800x600&sr=800x600");
  const Fields hit = HitFields(client->MakeHitPath("ev", TParameters()), client->BaseQuery());
  EXPECT_EQ(Value(hit, "up.app_name"), "Orbiqua");
  EXPECT_EQ(Value(hit, "up.app_version"), "1.0.3");
}

// The site origin becomes a header line: only an http or https origin is sent, anything
// else leaves the header out (one log line), so that no setting can add a header.
TEST(MeasurementOriginTest, OnlyAWebOriginGoesIntoTheOriginHeader) {
  const struct {
    const char* origin;
    bool sent;
  } cases[] = {
      {"https://site.example", true},
      {"http://site.example:8080", true},
      {"https://[2001:db8::1]", true},
      {"", false},
      {"https://site.example\nX-Injected: 1", false},
      {"https://site.example\r\nX-Injected: 1", false},
      {"https://site.example\x01", false},
      {"file:///etc/passwd", false},
      {"gopher://site.example", false},
      {"https://site.example/path", false},
      {"site.example", false},
  };
  // The sink below holds a reference to this local, so it has to be taken out again before the
  // test returns.
  std::vector<std::string> lines;
  analytics::SetLogSink([&](const std::string& line) { lines.push_back(line); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    // Cleared before the client is made, so that the count below covers this case alone, wherever
    // the line is logged.
    lines.clear();
    TCollectorSettings settings;
    settings.MeasurementId = "G-TEST";
    settings.SiteOrigin = c.origin;
    GoogleAnalytics4 client(settings, "CID", 1, false);
    client.SetAppName("Orbiqua");
    const std::string headers = client.HttpClient().Headers();
    std::vector<std::string> names;
    // Collects the header names in order, so an extra line smuggled in by the origin would show up
    // as an extra name. Without a closing newline `end` is npos, and substr then takes the rest.
    for (size_t at = 0; at < headers.size();) {
      const size_t end = headers.find('\n', at);
      const std::string line = headers.substr(at, end - at);
      names.push_back(line.substr(0, line.find(':')));
      at = end == std::string::npos ? headers.size() : end + 1;
    }
    std::vector<std::string> expected{"User-Agent", "Content-Length", "Content-Type"};
    if (c.sent) expected.push_back("Origin");
    for (const char* name : {"sec-fetch-site", "sec-fetch-mode", "sec-fetch-dest", "Connection"}) expected.push_back(name);
    EXPECT_EQ(names, expected) << headers;
    if (c.sent) {
      EXPECT_NE(headers.find(std::string("\nOrigin: ") + c.origin + "\n"), std::string::npos) << headers;
    }
    // An empty origin counts as not configured: the header is left out without a log line.
    const bool refused = *c.origin != '\0' && !c.sent;
    EXPECT_EQ(lines.size(), refused ? 1u : 0u);
    if (refused && !lines.empty()) {
      // The refused text itself must stay out of the log, where its line breaks could forge lines.
      EXPECT_EQ(lines[0].find(c.origin), std::string::npos) << "the log names no header";
    }
  }
  analytics::SetLogSink(nullptr);
}

TEST_F(MeasurementTest, AMeasurementIdCannotAddToTheQuery) {
  TCollectorSettings settings;
  // Encoding turns '&' into %26 and '=' into %3D, so the whole text stays the value of "tid" and
  // no second "cid" appears.
  settings.MeasurementId = "G-1&cid=other";
  GoogleAnalytics4 client(settings, "CID", 1, false);
  EXPECT_EQ(client.BaseQuery(), "v=2&tid=G-1%26cid%3Dother&cid=CID&seg=1");
}

// Encoding works byte by byte, with capital hex digits. The case with the zero byte passes its
// length, because a plain C string would end at that byte.
TEST(MeasurementHelpersTest, UrlEncodeKeepsOnlyUnreservedBytes) {
  struct {
    std::string in, out;
  } const cases[] = {
      {"", ""},
      {"aZ09-._~", "aZ09-._~"},
      {"a b/c+d", "a%20b%2Fc%2Bd"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\x7F", 2), "%00%7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(analytics::UrlEncode(c.in), c.out);
}

TEST(MeasurementHelpersTest, IsAllDigits) {
  EXPECT_TRUE(analytics::IsAllDigits("0"));
  EXPECT_TRUE(analytics::IsAllDigits("0123456789"));
  for (const char* text : {"", "-1", "1.5", " 1", "1a", "\xD9\xA1"}) EXPECT_FALSE(analytics::IsAllDigits(text)) << text;
}

// The "_p" range is the whole positive 32-bit range: its width does not fit 32 bits, and
// the draw neither overflows nor leaves the range.
TEST(MeasurementHelpersTest, RandomInRangeCoversWideRangesWithoutOverflow) {
  // Chance decides here, but 2000 even draws that all miss one half are out of the question in
  // practice. A draw limited to the lower half of the range would fail.
  bool upperHalf = false;
  for (int i = 0; i < 2000; ++i) {
    const std::int32_t value = analytics::RandomInRange(0, 2147483647);
    ASSERT_GE(value, 0);
    upperHalf |= value > 1073741824;
  }
  EXPECT_TRUE(upperHalf);
  bool negative = false, positive = false;
  for (int i = 0; i < 2000; ++i) {
    // The full range holds 2^32 values, one more than an unsigned 32-bit width can express.
    const std::int32_t value = analytics::RandomInRange(INT32_MIN, INT32_MAX);
    negative |= value < 0;
    positive |= value > 0;
  }
  EXPECT_TRUE(negative && positive);
  // Both bounds belong to the range, so equal bounds leave a single possible result.
  EXPECT_EQ(analytics::RandomInRange(5, 5), 5);
  for (int i = 0; i < 200; ++i) {
    const std::int32_t value = analytics::RandomInRange(-2, 2);
    EXPECT_GE(value, -2);
    EXPECT_LE(value, 2);
  }
}

}  // namespace
