// The measurement-protocol client: turns the front end's usage events into collect hits of
// the web measurement protocol (an HTTPS POST to "/g/collect?" and a query that carries
// everything, with an empty body) and keeps the protocol's session state. It sends through
// its own HTTP client and never waits for an answer.
#pragma once

#include "analytics/http/http_client.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace analytics {

// Where the hits go: settings of the front end, empty by default. The client sends
// nothing while the collector's host or the measurement id is empty.
struct TCollectorSettings {
  std::string CollectorHost;  // host name (optionally ":port") of the collector, reached by HTTPS
  std::string MeasurementId;  // sent as "tid"
  std::string SiteOrigin;     // the maker's web site, sent as the "Origin" header when it is
                              // an http or https origin (IsWebOrigin)
  std::string CaFile;         // certificate authorities to trust instead of the system's (tests)
};

// Event parameters and user properties, ordered by the bytes of their names.
using TParameters = std::map<std::string, std::string>;

// A millisecond counter that wraps at 2^32.
using TMillisecondClock = std::function<std::uint32_t()>;

class GoogleAnalytics4 {
 public:
  // `clock` defaults to the system's steady millisecond counter.
  GoogleAnalytics4(const TCollectorSettings& settings, const std::string& clientId, std::int32_t sessionCount,
                   bool firstVisit, TMillisecondClock clock = nullptr);
  // Sends "end", then gives the pending hits a bounded time before they are dropped.
  virtual ~GoogleAnalytics4();
  GoogleAnalytics4(const GoogleAnalytics4&) = delete;
  GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

  // An event without parameters; "supportSession" goes out as a page view.
  void SendEvent(const std::string& name);
  // A page view and a "ScreenView" event of one screen: two hits.
  void SendScreenView(const std::string& screen);
  void SendTiming(std::uint32_t value);
  // One hit.
  void Send(const std::string& name, TParameters parameters);
  // Builds one hit's path ("/g/collect?" and the query) and advances the session state
  // as sending it would; Send posts what this returns.
  std::string MakeHitPath(const std::string& name, TParameters parameters);

  void SetScreenResolution(const std::string& resolution);
  void SetUserLanguage(const std::string& language);
  void SetAppVersion(const std::string& version);
  void SetAppName(const std::string& name);
  void SetUserProperty(const std::string& name, const std::string& value);

  std::string GetUserAgent() const;
  void BuildHeaders();
  void Post(const std::string& path);
  void AppendQueuedParameters(std::string& query);

  const std::string& BaseQuery() const { return m_BaseQuery; }
  std::int32_t SessionId() const { return m_SessionId; }
  CHttpClient& HttpClient() { return *m_Http; }

 private:
  bool CanSend() const;

  TCollectorSettings m_Settings;
  std::unique_ptr<CHttpClient> m_Http;
  std::string m_ClientId;
  std::string m_BaseQuery;
  std::string m_ScreenResolution;
  std::string m_UserLanguage;
  std::string m_AppVersion;
  std::string m_AppName;
  std::string m_QueuedQuery;
  TMillisecondClock m_Clock;
  std::uint32_t m_LastHitTime = 0;
  std::string m_CurrentPage;
  std::int32_t m_SessionCount = 0;
  std::int32_t m_SessionId = 0;
  std::int32_t m_HitCounter = 0;
  bool m_FirstVisit = false;
  TParameters m_UserProperties;
};

// Letters, digits and "-._~" stay; every other byte becomes "%" and two upper-case
// hexadecimal digits.
std::string UrlEncode(const std::string& value);
// True when the text is not empty and every byte is an ASCII digit.
bool IsAllDigits(const std::string& text);
// A pseudo-random integer from `low` to `high`, both included, spread evenly; the whole
// 32-bit range may be asked for. `low` must not be above `high`.
std::int32_t RandomInRange(std::int32_t low, std::int32_t high);

}  // namespace analytics
