// The maker's web site as a setting ("SiteOrigin" and its per-language texts): it goes into
// the collector's "Origin" header and into the address that "Visit..." hands to the
// desktop, so only a plain web origin is taken.
#pragma once

#include <string>

namespace analytics {

// True for "http://" or "https://" (the scheme in any case) followed by a host name, an
// IPv4 address or a bracketed IPv6 address, and an optional port: no user, path, query or
// fragment, and no control character, blank or byte outside ASCII anywhere.
bool IsWebOrigin(const std::string& text);

}  // namespace analytics
