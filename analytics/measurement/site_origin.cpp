#include "analytics/measurement/site_origin.h"

#include "analytics/http/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace analytics {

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
  // After the scheme comes what the collector's client takes as its host: a name or an
  // address and an optional port.
  if (!CHttpClient::IsValidHost(text.substr(separator + 3))) return false;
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
