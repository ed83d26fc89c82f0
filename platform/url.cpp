/*
 * Splits absolute http(s) URLs into UrlParts, writes them back as text, and prepares values for a
 * query. parseUrl first rejects any byte outside printable ASCII. It then reads the scheme, drops
 * the fragment, and divides what remains into authority and target. The authority holds either a
 * bracketed or a plain host, with an optional port that defaults by scheme. percentEncode and
 * isQueryText are independent checks, and queryValue picks between them.
 */
#include "platform/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {
namespace {

bool isRequestLineChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Only bytes 0x21 through 0x7E pass; space, tab, CR, LF, DEL and every byte above 0x7F fail.
    return byte > 0x20 && byte < 0x7F;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char, so a byte above 0x7F never reaches tolower as a negative
    // value.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::optional<UrlParts> parseUrl(std::string_view url) {
    // An empty URL is refused here, because all_of over an empty range would be true.
    if (url.empty() || !std::all_of(url.begin(), url.end(), isRequestLineChar)) {
        return std::nullopt;
    }
    UrlParts parts;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string scheme = lower(url.substr(0, schemeEnd));
    if (scheme == "https") {
        parts.secure = true;
    } else if (scheme != "http") {
        return std::nullopt;
    }
    std::string_view rest = url.substr(schemeEnd + 3);
    const size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        rest = rest.substr(0, hash);
    }
    const size_t authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view target =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (authority.find('@') != std::string_view::npos) {
        return std::nullopt;
    }

    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        // The front is '[', so close is at least 1; close < 2 refuses the empty "[]".
        if (close == std::string_view::npos || close < 2) {
            return std::nullopt;
        }
        const std::string_view inside = authority.substr(1, close - 1);
        if (!std::all_of(inside.begin(), inside.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            })) {
            return std::nullopt;
        }
        // The brackets stay in the host: "[FE80::1]:8080" gives host "[fe80::1]" and port 8080.
        parts.host = lower(authority.substr(0, close + 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            portText = after.substr(1);
            if (portText.empty()) {
                return std::nullopt;
            }
        }
    } else {
        // The first colon splits host from port, so "h:1:2" leaves port text "1:2", which
        // from_chars rejects because ptr stops short of end.
        const size_t colon = authority.find(':');
        const std::string_view host = authority.substr(0, colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), isHostChar)) {
            return std::nullopt;
        }
        parts.host = lower(host);
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) {
                return std::nullopt;
            }
        }
    }
    if (!portText.empty()) {
        unsigned port = 0;
        const char* end = portText.data() + portText.size();
        auto [ptr, ec] = std::from_chars(portText.data(), end, port);
        // A sign, trailing text, 0 and anything above 65535 are refused; a number too large for
        // unsigned gives an error code.
        if (ec != std::errc() || ptr != end || port == 0 || port > 65535) {
            return std::nullopt;
        }
        parts.port = static_cast<uint16_t>(port);
    } else {
        parts.port = parts.secure ? 443 : 80;
    }
    parts.target = target.empty() ? "/" : std::string(target);
    // A target that is only a query gets the root path: "?q=1" becomes "/?q=1".
    if (parts.target.front() == '?') {
        parts.target.insert(parts.target.begin(), '/');
    }
    return parts;
}

std::string urlText(const UrlParts& parts) {
    return std::string(parts.secure ? "https://" : "http://") + parts.host + ":" +
           std::to_string(parts.port) + parts.target;
}

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Each byte is handled on its own, so every byte of a multi-byte character is escaped
        // separately.
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            // High nibble first: a space (0x20) becomes "%20".
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

bool isQueryText(std::string_view text) {
    constexpr std::string_view kOthers = "-._~!$&'()*+,;=:@/?";
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two characters must follow the '%': "a%4" fails, while "a%41" passes.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
            // This skips the two hex digits; the loop's ++i then moves past the last of them.
            i += 2;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        // The byte < 0x80 test keeps non-ASCII bytes out whatever isalnum says of them.
        const bool letterOrDigit = byte < 0x80 && std::isalnum(byte);
        if (!letterOrDigit && kOthers.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::string queryValue(std::string_view text) {
    // "a b" becomes "a%20b", while "a%20b" already passes and is kept as given, not turned into
    // "a%2520b".
    return isQueryText(text) ? std::string(text) : percentEncode(text);
}

}  // namespace platform
