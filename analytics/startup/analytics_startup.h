// The start of the usage statistics when the settings dialog opens: unless the user opted
// out, an anonymous identity (the client identifier, a count of sessions and whether this
// is the first visit), the measurement client with a description of the environment, and
// the view of the settings screen. The client is then held in one process-wide pointer
// until the program ends.
#pragma once

#include "analytics/measurement/google_analytics4.h"
#include "platform/display.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace analytics {

// What the settings dialog knows of its surroundings when it starts the statistics.
struct TAnalyticsEnvironment {
  unsigned ScreenWidth = 0;  // the primary screen
  unsigned ScreenHeight = 0;
  std::string Language;                   // the dialog's language tag: "en", "de", "fr" or "ru"
  std::vector<platform::Rect> Monitors;   // in the dialog's order
};

// The operating system's version: the kernel release's first three numbers.
struct TOsVersion {
  int Major = 0;
  int Minor = 0;
  int Build = 0;
};

// "Orbiqua" with every blank replaced by an underscore, and the version "1.0.3".
extern const char kAppVersion[];
std::string ApplicationName();

// The process-wide client; empty until the start-up fills it and after ShutdownAnalytics.
// Everything that sends an event checks it first.
std::shared_ptr<GoogleAnalytics4>& AnalyticsClient();

// Runs the start-up. True when a client was made (and the settings screen view handed to
// it). Nothing is read, written or sent when the user opted out. Without a collector (its
// host or the measurement id empty) the identifier is still read or made and the session
// counted, and the client sends nothing.
bool StartAnalytics(const TCollectorSettings& settings, const TAnalyticsEnvironment& environment);

// Releases the process-wide client: it sends its "end" event and gives its pending hits a
// bounded time (well under a second) before they are dropped. The front end calls it
// before it exits.
void ShutdownAnalytics();

// The stored session count plus one (1 when it is missing, not decimal digits or would
// not fit 31 bits), written back; a failed write is ignored.
int IncrementSessionCount();

// Parses a kernel release such as "6.1.0-18-amd64"; false when it does not start with
// a number.
bool ParseOsVersion(const std::string& release, TOsVersion& out);
bool GetOsVersion(TOsVersion& out);

// The user's country (upper-case ISO 3166 code) and language (ISO 639 code) from a locale
// name such as "de_AT.UTF-8@euro"; empty when the locale does not name one ("C", "POSIX").
std::string CountryOfLocale(const std::string& locale);
std::string LanguageOfLocale(const std::string& locale);
// The user's locale for messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string UserLocaleName();

}  // namespace analytics
