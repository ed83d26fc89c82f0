#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The parts of an http:// or https:// URL that a request needs.
struct UrlParts {
    bool secure = false;  // https
    std::string host;     // a name, an IPv4 address, or an IPv6 address in brackets
    uint16_t port = 0;    // the explicit port, else 80 or 443
    std::string target;   // path and query, "/" at least; no fragment
};

// Splits an absolute http(s) URL. None for another scheme, a missing or malformed host, a port
// outside 1..65535, user information ("user@host"), or any character that may not travel in a
// request line as it is (controls, blanks, non-ASCII): such a URL could otherwise add headers or
// requests of its own. Scheme and host compare without case; the host is returned in lower case.
std::optional<UrlParts> parseUrl(std::string_view url);

// "scheme://host:port" with the port always written, followed by the target.
std::string urlText(const UrlParts& parts);

// Percent-encodes everything but the unreserved characters (letters, digits, "-._~"), for a value
// placed in a query.
std::string percentEncode(std::string_view text);

// A value that may stand in a query as it is: only RFC 3986 query characters (unreserved,
// "!$&'()*+,;=", ":@/?"), with "%" only as the start of a %XX escape. Such a value is taken to be
// in its URL form already (its escapes are the sender's), so it is placed as given.
bool isQueryText(std::string_view text);
// The value as given when isQueryText, else percentEncode(text).
std::string queryValue(std::string_view text);

}  // namespace platform
