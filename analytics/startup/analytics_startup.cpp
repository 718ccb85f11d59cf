#include "analytics/startup/analytics_startup.h"

#include "analytics/analytics_log.h"
#include "platform/client_identity.h"
#include "platform/store.h"
#include "platform/system_info.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace analytics {

const char kAppVersion[] = "1.0.3";

namespace {

const char kProductName[] = "Orbiqua";
const char kSessionCountName[] = "SessionCount";

std::string Printf(const char* format, int a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The stored count when it is decimal digits that fit a signed 32-bit number.
bool ParseCount(const std::string& text, long long* count) {
  if (text.empty() || text.size() > 10) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<std::int32_t>::max()) return false;
  *count = value;
  return true;
}

}  // namespace

std::string ApplicationName() {
  std::string name = kProductName;
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name;
}

std::shared_ptr<GoogleAnalytics4>& AnalyticsClient() {
  // The client's end at exit still logs: the log outlives it.
  static const bool logReady = (InitializeAnalyticsLog(), true);
  (void)logReady;
  static std::shared_ptr<GoogleAnalytics4> client;
  return client;
}

int IncrementSessionCount() {
  int count = 1;
  platform::Store store;
  store.Update(
      platform::RootKey::kLocalMachine, platform::kMakerKey,
      [&](platform::StoreKey& key) {
        const platform::StoreValue* stored = key.FindValue(kSessionCountName);
        long long previous = 0;
        // A count at the top of the range starts again at 1 rather than overflowing.
        if (stored != nullptr && stored->type == platform::ValueType::kString && !stored->data.empty() &&
            ParseCount(stored->Text(), &previous) && previous < std::numeric_limits<std::int32_t>::max()) {
          count = static_cast<int>(previous + 1);
        }
        return key.SetValue(kSessionCountName, platform::StoreValue::String(std::to_string(count)));
      },
      platform::StoreView::k64);
  return count;
}

bool ParseOsVersion(const std::string& release, TOsVersion& out) {
  int numbers[3] = {0, 0, 0};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (at >= release.size() || !std::isdigit(static_cast<unsigned char>(release[at]))) {
      if (i == 0) return false;
      break;
    }
    long value = 0;
    while (at < release.size() && std::isdigit(static_cast<unsigned char>(release[at]))) {
      value = value * 10 + (release[at] - '0');
      if (value > 1000000) return false;
      ++at;
    }
    numbers[i] = static_cast<int>(value);
    if (at < release.size() && release[at] == '.') {
      ++at;
    } else {
      break;
    }
  }
  out.Major = numbers[0];
  out.Minor = numbers[1];
  out.Build = numbers[2];
  return true;
}

bool GetOsVersion(TOsVersion& out) {
  platform::TKernelName kernel;
  return platform::ReadKernelName(kernel) && ParseOsVersion(kernel.Release, out);
}

namespace {

// The language and territory of a locale name "ll_TT.codeset@modifier".
void SplitLocale(const std::string& locale, std::string* language, std::string* territory) {
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  const size_t underscore = name.find('_');
  std::string lang = name.substr(0, underscore);
  std::string land = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
  auto letters = [](const std::string& text, size_t min, size_t max) {
    if (text.size() < min || text.size() > max) return false;
    for (char c : text) {
      if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  if (!letters(lang, 2, 3)) lang.clear();
  if (!letters(land, 2, 2)) land.clear();
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : land) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  *language = lang;
  *territory = land;
}

}  // namespace

std::string CountryOfLocale(const std::string& locale) {
  std::string language, territory;
  SplitLocale(locale, &language, &territory);
  return territory;
}

std::string LanguageOfLocale(const std::string& locale) {
  std::string language, territory;
  SplitLocale(locale, &language, &territory);
  return language;
}

std::string UserLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string();
}

bool StartAnalytics(const TCollectorSettings& settings, const TAnalyticsEnvironment& environment) {
  if (platform::IsAnalyticsDisabled()) return false;

  // The identity and the session count are kept whether or not a collector is configured;
  // without one the client sends nothing.
  const std::string appName = ApplicationName();
  const platform::TClientGuid guid = platform::GetClientGuid();
  if (guid.Text.empty()) return false;

  std::shared_ptr<GoogleAnalytics4>& client = AnalyticsClient();
  client = std::make_shared<GoogleAnalytics4>(settings, guid.Text, IncrementSessionCount(), guid.Created);
  client->SetAppName(appName);
  client->SetAppVersion(kAppVersion);
  client->SetScreenResolution(std::to_string(environment.ScreenWidth) + "x" +
                              std::to_string(environment.ScreenHeight));
  client->SetUserLanguage(environment.Language);
  client->SetUserProperty("language", environment.Language);
  TOsVersion version;
  if (GetOsVersion(version)) {
    client->SetUserProperty("os_version", std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." +
                                              std::to_string(version.Build));
  }
  client->SetUserProperty("screen_count", std::to_string(environment.Monitors.size()));
  for (size_t i = 0; i < environment.Monitors.size(); ++i) {
    const platform::Rect& rect = environment.Monitors[i];
    const std::string name = i == 0 ? std::string("screen_size") : "screen_size" + std::to_string(i + 1);
    client->SetUserProperty(name, Printf("%ix%i", rect.Width(), rect.Height()));
  }
  const std::string locale = UserLocaleName();
  const std::string country = CountryOfLocale(locale);
  if (!country.empty()) client->SetUserProperty("country", country);
  const std::string osLanguage = LanguageOfLocale(locale);
  if (!osLanguage.empty()) client->SetUserProperty("os_language", osLanguage);
  client->SendScreenView(appName + "/Settings");
  return true;
}

void ShutdownAnalytics() { AnalyticsClient().reset(); }

}  // namespace analytics
