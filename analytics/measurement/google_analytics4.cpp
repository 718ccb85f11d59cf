#include "analytics/measurement/google_analytics4.h"

#include "analytics/analytics_log.h"
#include "analytics/measurement/site_origin.h"
#include "platform/clock.h"

#include <mutex>
#include <random>
#include <utility>

namespace analytics {

namespace {

std::string Decimal(long long value) { return std::to_string(value); }

}  // namespace

std::string UrlEncode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                       u == '.' || u == '_' || u == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

bool IsAllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::int32_t RandomInRange(std::int32_t low, std::int32_t high) {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  if (high <= low) return low;
  // The width of the range is taken in 64 bits: high - low + 1 does not fit 32 bits when
  // the whole positive range is asked for.
  std::uniform_int_distribution<std::int64_t> draw(low, high);
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<std::int32_t>(draw(generator));
}

GoogleAnalytics4::GoogleAnalytics4(const TCollectorSettings& settings, const std::string& clientId,
                                   std::int32_t sessionCount, bool firstVisit, TMillisecondClock clock)
    : m_Settings(settings), m_Clock(clock ? std::move(clock) : TMillisecondClock(platform::TickCount)) {
  // The origin becomes a header line: anything but a plain web origin is left out.
  if (!m_Settings.SiteOrigin.empty() && !IsWebOrigin(m_Settings.SiteOrigin)) {
    AnalyticsLog("Analytics: the site origin is not an http or https origin; the hits go without an Origin header");
    m_Settings.SiteOrigin.clear();
  }
  // The agent is taken now, while the app name and version are still empty.
  m_Http = std::make_unique<CHttpClient>(GetUserAgent(), m_Settings.CollectorHost);
  m_Http->SetCaFile(m_Settings.CaFile);
  m_ClientId = clientId;
  // The measurement id comes from a setting: encoded, so that no setting can add to the
  // query. Both are unchanged by encoding when they hold what they should.
  m_BaseQuery = "v=2&tid=" + UrlEncode(m_Settings.MeasurementId) + "&cid=" + UrlEncode(m_ClientId) + "&seg=1";
  m_AppName = "undefined";
  m_SessionCount = sessionCount;
  m_FirstVisit = firstVisit;
  m_SessionId = RandomInRange(0, 1000000000);
  m_HitCounter = 0;
  m_LastHitTime = m_Clock();
}

GoogleAnalytics4::~GoogleAnalytics4() {
  SendEvent("end");
  m_Http->Shutdown(CHttpClient::kExitGrace);
}

bool GoogleAnalytics4::CanSend() const {
  return !m_Settings.CollectorHost.empty() && !m_Settings.MeasurementId.empty();
}

void GoogleAnalytics4::SendEvent(const std::string& name) {
  if (name == "supportSession") {
    Send("page_view", TParameters());
  } else {
    Send(name, TParameters());
  }
}

void GoogleAnalytics4::SendScreenView(const std::string& screen) {
  TParameters parameters;
  parameters["page_location"] = screen;
  parameters["page_title"] = screen;
  Send("page_view", parameters);
  Send("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(std::uint32_t value) {
  TParameters parameters;
  parameters["value"] = Decimal(value);
  Send("timing", std::move(parameters));
}

void GoogleAnalytics4::Send(const std::string& name, TParameters parameters) {
  const std::string path = MakeHitPath(name, std::move(parameters));
  if (!CanSend()) return;
  m_Http->Request("POST", path, "", "Application");
}

std::string GoogleAnalytics4::MakeHitPath(const std::string& name, TParameters parameters) {
  std::string query = m_BaseQuery;
  const std::uint32_t now = m_Clock();
  parameters["session_id"] = Decimal(m_SessionId);
  parameters["engagement_time_msec"] = Decimal(static_cast<std::uint32_t>(now - m_LastHitTime));
  m_LastHitTime = m_Clock();

  TParameters fields;
  if (m_FirstVisit) {
    fields["_fv"] = "1";
    m_FirstVisit = false;
  }
  if (m_HitCounter == 0) {
    fields["_ss"] = "1";
    m_HitCounter = 1;
  } else {
    ++m_HitCounter;
  }
  fields["sct"] = Decimal(m_SessionCount);
  fields["_s"] = Decimal(m_HitCounter);
  fields["_p"] = Decimal(RandomInRange(0, 2147483647));
  fields["en"] = name;
  if (name == "page_view") {
    const auto location = parameters.find("page_location");
    if (location != parameters.end()) m_CurrentPage = location->second;
  } else {
    for (const auto& [key, value] : parameters) {
      if (key == "engagement_time_msec") {
        fields["_et"] = value;
      } else if (key == "session_id") {
        fields["sid"] = value;
      } else if (key == "debug_mode") {
        fields["_dbg"] = "1";
      } else {
        fields[(IsAllDigits(value) ? "epn." : "ep.") + key] = value;
      }
    }
  }
  if (!m_CurrentPage.empty()) {
    fields["dl"] = m_CurrentPage;
    fields["dt"] = m_CurrentPage;
  }
  for (const auto& [key, value] : m_UserProperties) {
    fields[(IsAllDigits(value) ? "upn." : "up.") + key] = value;
  }
  for (const auto& [key, value] : fields) {
    query += '&';
    query += key;
    query += '=';
    query += UrlEncode(value);
  }
  AppendQueuedParameters(query);
  return "/g/collect?" + query;
}

void GoogleAnalytics4::SetScreenResolution(const std::string& resolution) {
  m_ScreenResolution = resolution;
  m_BaseQuery += "&sr=" + resolution;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language) {
  m_UserLanguage = language;
  m_BaseQuery += "&ul=" + language;
}

void GoogleAnalytics4::SetAppVersion(const std::string& version) {
  m_AppVersion = version;
  SetUserProperty("app_version", version);
  BuildHeaders();
}

void GoogleAnalytics4::SetAppName(const std::string& name) {
  m_AppName = name;
  SetUserProperty("app_name", name);
  BuildHeaders();
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value) {
  m_UserProperties[name] = value;
}

// The system offers no browser user-agent text here, so the agent is always the
// application's own name and version.
std::string GoogleAnalytics4::GetUserAgent() const { return m_AppName + "/" + m_AppVersion; }

void GoogleAnalytics4::BuildHeaders() {
  std::string block;
  block += "User-Agent: " + GetUserAgent() + "\n";
  block += "Content-Length: 0\n";
  block += "Content-Type: text/plain; charset=utf-8\n";
  if (!m_Settings.SiteOrigin.empty()) block += "Origin: " + m_Settings.SiteOrigin + "\n";
  block += "sec-fetch-site: cross-site\n";
  block += "sec-fetch-mode: no-cors\n";
  block += "sec-fetch-dest: empty\n";
  block += "Connection: close\n";
  m_Http->SetHeaders(block);
}

void GoogleAnalytics4::Post(const std::string& path) {
  if (!CanSend()) return;
  m_Http->Request("POST", path, "", "Application");
}

void GoogleAnalytics4::AppendQueuedParameters(std::string& query) {
  if (m_QueuedQuery.empty()) return;
  query += m_QueuedQuery;
  m_QueuedQuery.clear();
}

}  // namespace analytics
