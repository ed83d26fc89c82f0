/*
 * Tests parseUrl, urlText and percentEncode. Well-formed http and https addresses split into a
 * secure flag, a lower-cased host, a port and a request target. Anything that could change the
 * request sent is refused, and percentEncode leaves only unreserved characters as they are.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

namespace {

TEST(Url, SplitsHttpAndHttpsAddresses) {
    // The expected values show the defaults: port 443 for https without a port, a target of "/"
    // when the path is missing, the query kept, the fragment dropped and the brackets kept around
    // an IPv6 host.
    const struct {
        const char* url;
        bool secure;
        const char* host;
        uint16_t port;
        const char* target;
    } cases[] = {
        {"https://hub.velmora.example", true, "hub.velmora.example", 443, "/"},
        {"HTTP://Hub.Example:8080/a/b?x=1&y=2", false, "hub.example", 8080, "/a/b?x=1&y=2"},
        {"http://127.0.0.1:5/velmora_updater/stats", false, "127.0.0.1", 5,
         "/velmora_updater/stats"},
        {"https://[::1]:8443/x", true, "[::1]", 8443, "/x"},
        {"https://host?q=1", true, "host", 443, "/?q=1"},
        {"https://host/page#part", true, "host", 443, "/page"},
    };
    for (const auto& c : cases) {
        const auto parts = platform::parseUrl(c.url);
        ASSERT_TRUE(parts) << c.url;
        EXPECT_EQ(parts->secure, c.secure) << c.url;
        EXPECT_EQ(parts->host, c.host) << c.url;
        EXPECT_EQ(parts->port, c.port) << c.url;
        EXPECT_EQ(parts->target, c.target) << c.url;
    }
    // urlText writes the parts back with the host lower-cased and the port spelled out, even when
    // it is the default 443.
    EXPECT_EQ(platform::urlText(*platform::parseUrl("https://Hub.Example/velmora_updater/stats")),
              "https://hub.example:443/velmora_updater/stats");
}

TEST(Url, RefusesWhatCouldChangeTheRequest) {
    // Refused: a missing or non-http scheme, an empty host, user info, a port of 0, above 65535,
    // non-numeric or empty, spaces, CR/LF, raw non-ASCII bytes, a percent-escape in the host and
    // broken IPv6 brackets.
    for (const char* url :
         {"", "hub.example/x", "ftp://hub/x", "https://", "https://:443/", "https://user:pw@hub/x",
          "https://hub:0/", "https://hub:65536/", "https://hub:80x/", "https://hub:/",
          "https://hub/a b", "https://hub/a\r\nX-Injected: 1", "https://hub/\xD0\x9F",
          "https://hu%62/", "https://[::1/", "https://[zz]/"}) {
        EXPECT_FALSE(platform::parseUrl(url)) << url;
    }
}

TEST(Url, PercentEncodesAllButUnreservedCharacters) {
    EXPECT_EQ(platform::percentEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(platform::percentEncode("a+b/c=d&e f?#%"), "a%2Bb%2Fc%3Dd%26e%20f%3F%23%25");
    // Each byte is encoded on its own, in upper-case hex.
    EXPECT_EQ(platform::percentEncode("\xD0\x9F"), "%D0%9F");
}

}  // namespace
