#include "analytics/measurement/site_origin.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace analytics {

namespace {

bool IsHostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

// "host", "host:port", "[v6]" or "[v6]:port", the port 1 to 65535.
bool IsAuthority(const std::string& authority) {
  std::string host = authority;
  std::string port;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos || close == 1) return false;
    for (size_t i = 1; i < close; ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.') return false;
    }
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
    if (rest.size() == 1) return false;
  } else {
    const size_t colon = host.find(':');
    if (colon != std::string::npos) {
      port = host.substr(colon + 1);
      host.erase(colon);
      if (port.empty()) return false;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    for (const char c : host) {
      if (!IsHostCharacter(c)) return false;
    }
  }
  if (!port.empty()) {
    if (port.size() > 5) return false;
    long value = 0;
    for (const char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
  }
  return true;
}

}  // namespace

bool IsWebOrigin(const std::string& text) {
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  const size_t separator = text.find("://");
  if (separator == std::string::npos) return false;
  std::string scheme = text.substr(0, separator);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  if (!IsAuthority(text.substr(separator + 3))) return false;
  // The URL parser of the library that sends the hits agrees that it names a host.
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return false;
  const bool named = *host != '\0';
  curl_free(host);
  return named;
}

}  // namespace analytics
