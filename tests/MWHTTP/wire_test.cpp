// Addresses and their references as the session takes them apart, and HTTP dates, over libcurl's readers.
#include "MWHTTP/Wire.h"

#include <gtest/gtest.h>

using namespace mwhttp;

TEST(Wire, AddressesTakenApart) {
    struct Case {
        std::string url;
        bool ok;
        std::string origin, target, hostHeader;
    } cases[] = {
        {"https://API.Example.test/v1/a?b=c#frag", true, "https://api.example.test:443", "/v1/a?b=c",
         "api.example.test"},
        {"http://h.test", true, "http://h.test:80", "/", "h.test"},
        {"https://user:pw@h.test:8443?q", true, "https://h.test:8443", "/?q", "h.test:8443"},
        {"https://[::1]:9000/x", true, "https://[::1]:9000", "/x", "[::1]:9000"},
        {"HTTPS://h.test:443/", true, "https://h.test:443", "/", "h.test"},
        // the host the connection goes to, however the address spells it
        {"https://u:4@4%2e3:4#f", true, "https://4.0.0.3:4", "/", "4.0.0.3:4"},
        {"https://%41pi.Example.test/", true, "https://api.example.test:443", "/", "api.example.test"},
        {"ftp://h.test/", false, "", "", ""},
        {"https:///path", false, "", "", ""},
        {"https://h.test:0/", false, "", "", ""},
        {"https://h.test:65536/", false, "", "", ""},
        {"https://h.test:8x/", false, "", "", ""},
        {"https://h.test/a b", false, "", "", ""},
        {"https://h.test/a\r\nX: y", false, "", "", ""},
        {"https://[::1/", false, "", "", ""},
        {"/relative", false, "", "", ""},
    };
    for (const auto &c : cases) {
        auto parts = parseURL(c.url);
        ASSERT_EQ(parts.has_value(), c.ok) << c.url;
        if (!parts) continue;
        EXPECT_EQ(parts->origin(), c.origin) << c.url;
        EXPECT_EQ(parts->target, c.target) << c.url;
        EXPECT_EQ(parts->hostHeader(), c.hostHeader) << c.url;
    }
}

TEST(Wire, ReferencesResolveAgainstTheirBase) {
    const std::string base = "https://h.test:8443/a/b/c?q=1";
    struct Case {
        std::string reference;
        std::optional<std::string> resolved;
    } cases[] = {
        {"/sink", "https://h.test:8443/sink"},
        {"d", "https://h.test:8443/a/b/d"},
        {"../d?x=2", "https://h.test:8443/a/d?x=2"},
        {"../../../../d", "https://h.test:8443/d"},
        {"./", "https://h.test:8443/a/b/"},
        {"?y", "https://h.test:8443/a/b/c?y"},
        {"", "https://h.test:8443/a/b/c?q=1"},
        {"//other.test/p", "https://other.test/p"},
        {"http://other.test:80/p#f", "http://other.test/p"},
        {"https://h.test:8443/%2e%2e/x", "https://h.test:8443/%2e%2e/x"},
        {"mailto:a@b.test", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(resolveReference(base, c.reference), c.resolved) << c.reference;
}

// The three forms and what servers often write in the first; none for what is no date, and for a text no date
// can be (a NUL inside, or far too long) before libcurl sees it.
TEST(Wire, HTTPDatesInTheirThreeFormsAndCommonVariants) {
    constexpr std::int64_t kNov6 = 784111777;  // 1994-11-06 08:49:37 UTC
    struct Case {
        std::string text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6},
        {"Sun Nov  6 08:49:37 1994", kNov6},
        {"Sun Nov 16 08:49:37 1994", kNov6 + 10 * 86400},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
        {"Wednesday, 01-Jan-31 00:00:00 GMT", 1924992000},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", kNov6},
        {"Sunday, 06 Nov 1994 08:49:37 GMT", kNov6},
        {"Sun, 6 Nov 1994 08:49:37 GMT", kNov6},
        {"sun, 06 NOV 1994 08:49:37 gmt", kNov6},
        {"Sun, 06 Nov 1994 10:49:37 +0200", kNov6},
        {"Sun, 06 Nov 1994 03:19:37 -0530", kNov6},
        {"Sun, 06 Nov 1994 08:49:37 +2400", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 +02", std::nullopt},
        {"Sun, 06 November 1994 08:49:37 GMT", std::nullopt},
        {"Son, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {std::string("Sun, 06 Nov 1994 08:49:37 GMT\0x", 31), std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT" + std::string(200, ' '), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(parseHTTPDate(c.text), c.seconds) << c.text;
}
