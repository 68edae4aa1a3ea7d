#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "tests/support/keyloom_suffixes.h"

namespace {

using namespace hearthcore;
using hearthcore::testing::KeyloomSuffixes;

class HostResolverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initialise_library(); }
    std::shared_ptr<KeyloomSuffixes> core = std::make_shared<KeyloomSuffixes>();
    HostResolverServiceImpl resolver{core};
};

TEST_F(HostResolverTest, MatchesHostTable) {
    struct Case {
        const char *item;
        const char *page;
        HostMatchType type;
        std::optional<std::string> url;
        bool asksCore;
    };
    const Case cases[] = {
        // Identical hosts, whatever the paths; the stored address may lack its scheme.
        {"https://example.com/login", "https://example.com/account", HostMatchType::exactMatch,
         "https://example.com/account", false},
        {"example.com", "http://example.com:8080/", HostMatchType::exactMatch, "http://example.com:8080/", false},
        {"https://example.com|", "https://|example.com", HostMatchType::exactMatch, "https://example.com", false},
        // "www." is not removed before the comparison: same site, no url.
        {"https://www.example.com", "https://example.com", HostMatchType::match, std::nullopt, true},
        {"accounts.example.co.uk", "https://shop.example.co.uk/cart", HostMatchType::match, std::nullopt, true},
        // Same last two labels, other registrable domain.
        {"https://example.co.uk", "https://other.co.uk", HostMatchType::no, std::nullopt, true},
        // A deny-list label forbids the same-site test.
        {"https://tax.service.gov", "https://mail.service.gov", HostMatchType::no, std::nullopt, false},
        {"https://acme.zendesk.com", "https://other.zendesk.com", HostMatchType::no, std::nullopt, false},
        {"https://login.example.cn", "https://www.example.cn", HostMatchType::no, std::nullopt, false},
        // Equivalent domains, although their last labels differ.
        {"https://www.amazon.com/signin", "https://www.amazon.co.uk/ap", HostMatchType::whitelistMatch,
         "https://www.amazon.co.uk/ap", false},
        {"messenger.com", "https://www.facebook.com/", HostMatchType::whitelistMatch, "https://www.facebook.com/",
         false},
        {"https://notamazon.com", "https://amazon.de", HostMatchType::no, std::nullopt, false},
        // Differing last labels never reach the core.
        {"https://example.com", "https://example.org", HostMatchType::no, std::nullopt, false},
        {"https://a.example.com", "https://a.example.com.evil.net", HostMatchType::no, std::nullopt, false},
        // Texts that are no addresses.
        {"https://exa mple.com", "https://exa mple.com", HostMatchType::no, std::nullopt, false},
        {"https://example.com", "https://example.com:port/", HostMatchType::no, std::nullopt, false},
        // An empty host matches nothing, not even another empty host, and neither does a host of dots alone;
        // a port is 1 to 65535.
        {"https://", "https://", HostMatchType::no, std::nullopt, false},
        {"https://.", "https://.", HostMatchType::no, std::nullopt, false},
        {"..", "https://../", HostMatchType::no, std::nullopt, false},
        {"https://:443/", "https://:443/", HostMatchType::no, std::nullopt, false},
        {"https://example.com", "https://example.com:99999/", HostMatchType::no, std::nullopt, false},
        {"https://example.com", "https://example.com:0/", HostMatchType::no, std::nullopt, false},
        {"https://example.com:65535", "https://example.com:1/", HostMatchType::exactMatch, "https://example.com:1/",
         false},
        {"https://example.com", "https://example.com:/", HostMatchType::exactMatch, "https://example.com:/", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.item) + " / " + c.page);
        const int asked = core->matchQuestions;
        auto match = resolver.matchesHost(c.item, c.page);
        EXPECT_EQ(match->match(), c.type);
        EXPECT_EQ(match->url(), c.url);
        EXPECT_EQ(match->isMatch(), c.type != HostMatchType::no);
        EXPECT_EQ(core->matchQuestions > asked, c.asksCore);
    }
}

// Hosts are compared lower-cased and IDNA-mapped; only http and https addresses are web addresses; the scheme
// and the port do not decide a match; user information never stands for the host.
TEST_F(HostResolverTest, HostsAreComparedAsHosts) {
    struct Case {
        const char *item;
        const char *page;
        HostMatchType type;
    };
    const Case cases[] = {
        // Upper case, in the stored address, the page address and the scheme.
        {"GitHub.com", "https://github.com/login", HostMatchType::exactMatch},
        {"https://WWW.Example.COM/a", "https://www.example.com/", HostMatchType::exactMatch},
        {"HTTPS://example.com", "https://example.com", HostMatchType::exactMatch},
        {"https://www.AMAZON.co.uk", "https://www.amazon.com", HostMatchType::whitelistMatch},
        {"https://Shop.Example.co.uk", "https://accounts.example.co.uk", HostMatchType::match},
        {"https://example.com.", "https://example.com", HostMatchType::exactMatch},
        // IDN both ways, and mapped forms (full-width letters, a capital umlaut).
        {"bücher.de", "https://xn--bcher-kva.de/", HostMatchType::exactMatch},
        {"https://xn--bcher-kva.de", "https://bücher.de", HostMatchType::exactMatch},
        {"https://BÜCHER.de", "https://xn--bcher-kva.de", HostMatchType::exactMatch},
        {"https://\xef\xbd\x85xample.com", "https://example.com", HostMatchType::exactMatch},
        {"https://shop.bücher.de", "https://xn--bcher-kva.de", HostMatchType::match},
        // A look-alike letter is another host.
        {"https://ex\xd0\xb0mple.com", "https://example.com", HostMatchType::no},
        // IPv4 and IPv6 addresses.
        {"http://8.8.8.8/", "https://8.8.8.8:8443/x", HostMatchType::exactMatch},
        {"http://8.8.8.8", "http://8.8.4.4", HostMatchType::no},
        {"https://[2001:DB8::1]/", "https://[2001:db8:0:0:0:0:0:1]:8080/", HostMatchType::exactMatch},
        {"https://[2001:db8::1]", "https://[2001:db8::2]", HostMatchType::no},
        // Scheme and port do not decide between http and https.
        {"http://example.com", "https://example.com:8443/", HostMatchType::exactMatch},
        {"https://example.com:444", "http://example.com/", HostMatchType::exactMatch},
        // Other schemes are no web addresses: two different ftp sites never match, nor ftp with a page.
        {"ftp://files.example.org", "ftp://other.example.net", HostMatchType::no},
        {"ftp://example.com", "https://example.com", HostMatchType::no},
        {"https://example.com", "ftp://example.com", HostMatchType::no},
        {"android://com.example.app", "https://com.example.app", HostMatchType::no},
        // A text that merely begins with "http" is no scheme.
        {"httpbin.org", "https://httpbin.org/get", HostMatchType::exactMatch},
        // User information and other tricks never stand for the host.
        {"https://example.com@evil.net", "https://example.com", HostMatchType::no},
        {"https://example.com:443@evil.net/", "https://example.com", HostMatchType::no},
        {"https://user:pw@example.com/", "https://example.com", HostMatchType::exactMatch},
        {"https://evil.net/@example.com", "https://example.com", HostMatchType::no},
        {"https://evil.net#@example.com", "https://example.com", HostMatchType::no},
        {"https://evil.net\\@example.com", "https://example.com", HostMatchType::no},
        {"https://example.com", "https://example.com@evil.net", HostMatchType::no},
        {"https://example.com.evil.net", "https://example.com", HostMatchType::no},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.item) + " / " + c.page);
        EXPECT_EQ(resolver.matchesHost(c.item, c.page)->match(), c.type);
    }
    // The page address is reported as given.
    EXPECT_EQ(resolver.matchesHost("GitHub.com", "https://github.com/login")->url(), "https://github.com/login");
    // Plain ASCII hosts are lower-cased without asking the core; others go through its IDNA mapping.
    const int asked = core->normaliseQuestions;
    (void)resolver.matchesHost("https://Example.com", "https://www.example.org");
    EXPECT_EQ(core->normaliseQuestions, asked);
    (void)resolver.matchesHost("https://bücher.de", "https://www.example.org");
    EXPECT_GT(core->normaliseQuestions, asked);
}

TEST_F(HostResolverTest, HostKeysAgreeWithTheComparison) {
    auto item = resolver.hostKey(
        "B\xc3\x9c"
        "CHER.de/login");
    auto page = resolver.hostKey("https://xn--bcher-kva.de");
    ASSERT_TRUE(item && page);
    EXPECT_EQ(item->host, "xn--bcher-kva.de");
    EXPECT_TRUE(HostResolverServiceImpl::mayMatch(*item, *page));
    EXPECT_FALSE(resolver.hostKey("ftp://example.com"));
    EXPECT_EQ(resolver.getWhitelistMatch("https://WWW.Facebook.com").size(), 2u);
}

TEST_F(HostResolverTest, TheCoreNormalisesHostsThroughTheEncryptionService) {
    EncryptionServiceImpl service;
    const std::pair<const char *, std::optional<std::string>> cases[] = {
        {"B\xc3\xbc"
         "cher.DE",
         "xn--bcher-kva.de"},
        {"XN--BCHER-KVA.de.", "xn--bcher-kva.de"},
        {"Example.COM", "example.com"},
        {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"[0:0:0:0:0:0:0:1]", "::1"},
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"127.0.0.1", "127.0.0.1"},
        {"xn--zz", std::nullopt},  // not valid punycode
        {"exa mple.com", std::nullopt},
    };
    for (const auto &[host, expected] : cases) {
        Result<std::string> r = service.normaliseHost(host);
        EXPECT_EQ(r.isSuccess() ? std::optional<std::string>(r.value()) : std::nullopt, expected) << host;
    }
}

TEST_F(HostResolverTest, IsValidURLTable) {
    struct Case {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"example.com", true},
        {"https://example.com/path?q=1#top", true},
        {"http://user:secret@example.com:8080/", true},
        {"ftp://files.example.org", true},
        {"https://8.8.8.8/dns", true},
        {"https://xn--mnchen-3ya.de", true},
        {"münchen.de", true},
        {"example.com.", true},
        {"https://192.168.1.1", false},
        {"10.0.0.1", false},
        {"127.0.0.1", false},
        {"172.16.0.1", false},
        {"169.254.1.1", false},
        {"localhost", false},
        {"https://Example.com", false},
        {"example.c", false},
        {"ws://example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com/a b", false},
        {" https://example.com", false},
        {"https://example.com:1", false},
        {"", false},
    };
    for (const Case &c : cases) EXPECT_EQ(resolver.isValidURL(c.text), c.valid) << c.text;
}

// The expression that defines a valid address, run by ICU's engine.
bool matchesTheAddressExpression(const std::string &text) {
    static const char *const kExpression =
        "^(?:(?:https?|ftp)://)?(?:\\S+(?::\\S*)?@)?(?:(?!(?:10|127)(?:\\.\\d{1,3}){3})(?!(?:169\\.254|192\\.168)"
        "(?:\\.\\d{1,3}){2})(?!172\\.(?:1[6-9]|2\\d|3[0-1])(?:\\.\\d{1,3}){2})(?:[1-9]\\d?|1\\d\\d|2[01]\\d|22[0-3])"
        "(?:\\.(?:1?\\d{1,2}|2[0-4]\\d|25[0-5])){2}(?:\\.(?:[1-9]\\d?|1\\d\\d|2[0-4]\\d|25[0-4]))|(?:(?:[a-z\\u00a1-"
        "\\uffff0-9]-*)*[a-z\\u00a1-\\uffff0-9]+)(?:\\.(?:[a-z\\u00a1-\\uffff0-9]-*)*[a-z\\u00a1-\\uffff0-9]+)*(?:\\."
        "(?:[a-z\\u00a1-\\uffff]{2,}))\\.?)(?::\\d{2,5})?(?:[/?#]\\S*)?$";
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error;
        return std::unique_ptr<icu::RegexPattern>(
            icu::RegexPattern::compile(icu::UnicodeString(kExpression), 0, error, status));
    }();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    const bool matched = matcher->matches(status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return matched;
}

// The check is no backtracking engine, but its answer must be the expression's for every text. The texts are
// pieced together from the expression's own parts and the characters at its edges: schemes, user information, the
// numbers of the private and public address ranges around their limits, labels with hyphens, ports of every length,
// paths, digits, letters and white space beyond
// ASCII, code points above the name range, bytes that are not UTF-8, each of them and every ASCII character once in
// every place of a short address, and long texts.
TEST_F(HostResolverTest, AddressCheckGivesTheExpressionsAnswer) {
    std::vector<std::string> texts = {"",
                                      ".",
                                      "a.bc",
                                      "a.b",
                                      "1.2.3.4",
                                      "01.2.3.4",
                                      "1.2.3.04",
                                      "1.02.3.4",
                                      "223.255.255.254",
                                      "224.1.1.1",
                                      "223.256.1.1",
                                      "1.1.1.255",
                                      "1.1.1.0",
                                      "10.0.0.1.com",
                                      "10.1.1.1x",
                                      "100.1.1.1",
                                      "10.1.1",
                                      "127.1.1.1",
                                      "127.1.1",
                                      "172.15.0.1",
                                      "172.16.0.1",
                                      "172.31.9.9",
                                      "172.32.0.1",
                                      "172.3.0.1",
                                      "169.254.1.1",
                                      "169.254.1",
                                      "192.168.0.1",
                                      "192.169.0.1",
                                      "1.2.3.4:80",
                                      "http://a@@b.cc",
                                      "@a.bc",
                                      "a@",
                                      "a@b.cc@c.dd",
                                      "a:b:c@d.ee",
                                      "ftp://ftp://a.bc",
                                      "https://a.bc:",
                                      "a.bc:1",
                                      "a.bc:12",
                                      "a.bc:12345",
                                      "a.bc:123456",
                                      "a.bc/",
                                      "a.bc?#",
                                      "a-.bc",
                                      "-a.bc",
                                      "a--b.cc",
                                      "a.b-c",
                                      "a.b1",
                                      "a..bc",
                                      "a.bc..",
                                      "a.bc.",
                                      "a.bc./x",
                                      "xn--a.bc",
                                      "A.bc",
                                      "a.Bc",
                                      "a.bc\n",
                                      "a.bc/\t",
                                      "1\xD9\xA2.1.1.1",
                                      "172.2\xD9\xA2.1.1",
                                      "a.bc:\xEF\xBC\x91\xEF\xBC\x91",
                                      "https://www.example.com/login?next=/home#top",
                                      "user:pw@127.0.0.1:8080/"};
    const std::vector<std::string> pieces = {"http://",
                                             "https://",
                                             "ftp://",
                                             "http:/",
                                             "@",
                                             ":",
                                             ".",
                                             "-",
                                             "/",
                                             "?",
                                             "#",
                                             " ",
                                             "0",
                                             "1",
                                             "2",
                                             "5",
                                             "9",
                                             "10",
                                             "16",
                                             "25",
                                             "31",
                                             "99",
                                             "127",
                                             "169",
                                             "172",
                                             "192",
                                             "168",
                                             "223",
                                             "224",
                                             "254",
                                             "255",
                                             "256",
                                             "a",
                                             "z",
                                             "ab",
                                             "com",
                                             "x1",
                                             "A",
                                             "_",
                                             "%",
                                             "\t",
                                             "80",
                                             "12345",
                                             "\xC3\xA9",      // e acute, a name letter
                                             "\xC2\xA0",      // no-break space: white space below the name range
                                             "\xC2\xA1",      // the first code point of the name range
                                             "\xE3\x80\x80",  // ideographic space: white space inside the name range
                                             "\xD9\xA2",      // Arabic-Indic digit two
                                             "\xEF\xBC\x91",  // full-width digit one
                                             "\xC2\x85",      // next line, white space
                                             "\xE2\x80\xA8",  // line separator
                                             "\xE1\xA0\x8E",  // Mongolian vowel separator, no longer white space
                                             "\xEF\xBF\xBF",  // the last code point of the name range
                                             "\xF0\x9F\x98\x80",  // above the name range
                                             "\xFF",
                                             "\xC3",
                                             "\xED\xA0\x80",
                                             "\xF0\x9F\x98"};  // not UTF-8
    const std::string address = "u@a-b.cd:80/p";
    std::vector<std::string> inserted = pieces;
    for (int c = 0; c < 0x80; ++c) inserted.emplace_back(1, static_cast<char>(c));
    for (const std::string &piece : inserted) {
        for (std::size_t at = 0; at <= address.size(); ++at) {
            texts.push_back(address.substr(0, at) + piece + address.substr(at));
        }
    }
    std::mt19937 random(20261220);
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        for (int count = 1 + static_cast<int>(random() % 8); count > 0; --count)
            text += pieces[random() % pieces.size()];
        texts.push_back(std::move(text));
    }
    const std::string label(60, 'a');
    std::string longName = "https://";
    while (longName.size() < 4000) longName += label + ".";
    longName += "com";
    for (const std::string &text : {longName, longName + "/" + std::string(90, 'p'), std::string(4096, 'a'),
                                    "a.bc/" + std::string(4091, 'p'), std::string(2000, '@') + "a.bc"}) {
        texts.push_back(text);
    }
    int differences = 0;
    for (const std::string &text : texts) {
        const bool expected = matchesTheAddressExpression(text);
        if (resolver.isValidURL(text) != expected && ++differences <= 10) {
            ADD_FAILURE() << ::testing::PrintToString(text) << " should be " << (expected ? "valid" : "invalid");
        }
    }
    EXPECT_EQ(differences, 0);
}

// Texts that almost match keep a backtracking engine busy for a time exponential in their labels (seconds at 80
// characters, far longer at 200); the check answers them at once.
TEST_F(HostResolverTest, AddressesThatAlmostMatchAreAnsweredAtOnce) {
    for (const std::string &label : {std::string(10, 'a'), std::string("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9")}) {
        std::string text = "https://";
        for (int i = 0; i < 20; ++i) text += label + ".";
        EXPECT_TRUE(resolver.isValidURL(text + "com"));
        EXPECT_FALSE(resolver.isValidURL(text + "com ")) << text;
        EXPECT_FALSE(resolver.isValidURL(text + "c")) << text;
    }
}

TEST_F(HostResolverTest, HostNameDropsOnlyALeadingWww) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"https://www.example.com/a", "example.com"},
        {"https://awww.example.com", "awww.example.com"},
        {"https://mail.www.example.com", "mail.www.example.com"},
        {"https://user@www.example.com:443", "example.com"},
        {"www.example.com", "example.com"},  // no authority: the whole text stands for the host
        {"https://[::1]:8080/", "::1"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"https://exa mple.com", std::nullopt},
    };
    for (const auto &[address, host] : cases) EXPECT_EQ(resolver.getHostName(address), host) << address.value_or("-");
}

TEST_F(HostResolverTest, SiteNameIsTheRegistrableDomainWithoutItsSuffix) {
    EXPECT_EQ(resolver.getNameOfTopLevelHost("a.example.co.uk"), "example");
    EXPECT_EQ(resolver.getNameOfTopLevelHost("https://a.example.co.uk/login"), "example");
    EXPECT_EQ(resolver.getNameOfTopLevelHost("https://www.google.com"), "google");
    EXPECT_EQ(resolver.getNameOfTopLevelHost("co.uk"), std::nullopt);  // itself a public suffix
    EXPECT_EQ(resolver.getNameOfTopLevelHost("not an address"), std::nullopt);
    EXPECT_EQ(resolver.getNameOfTopLevelHost(std::nullopt), std::nullopt);
}

TEST_F(HostResolverTest, WhitelistGroupOfAHostOrASubDomain) {
    auto amazon = resolver.getWhitelistMatch("https://smile.amazon.com/gp");
    ASSERT_EQ(amazon.size(), 12u);
    EXPECT_EQ(amazon.front(), "amazon.com");
    EXPECT_EQ(resolver.getWhitelistMatch("https://www.facebook.com|"),
              (std::vector<std::string>{"messenger.com", "facebook.com"}));
    EXPECT_TRUE(resolver.getWhitelistMatch("https://notamazon.com").empty());
    EXPECT_TRUE(resolver.getWhitelistMatch("https://exa mple.com").empty());
    EXPECT_EQ(HostResolverServiceImpl::whiteListTLDs().size(), 13u);
}

TEST_F(HostResolverTest, RefusedListFileKeepsTheLoadedList) {
    EXPECT_FALSE(resolver.setPublicSuffixList("/nonexistent/public_suffix_list.dat"));
    EXPECT_EQ(resolver.getNameOfTopLevelHost("a.example.co.uk"), "example");
    EXPECT_TRUE(resolver.setPublicSuffixList(HostResolverServiceImpl::kDefaultPublicSuffixListPath));
    // A resolver whose default list is missing loads nothing and reports nothing.
    HostResolverServiceImpl missing(core, "/nonexistent/list.dat");
    EXPECT_EQ(missing.getNameOfTopLevelHost("a.example.co.uk"), "example");
}

TEST_F(HostResolverTest, AsksTheCoreThroughTheEncryptionService) {
    HostResolverServiceImpl viaService(std::make_shared<EncryptionServiceImpl>());
    EXPECT_EQ(viaService.getNameOfTopLevelHost("a.example.co.uk"), "example");
    EXPECT_EQ(viaService.matchesHost("https://www.example.com", "https://example.com")->match(), HostMatchType::match);
    EXPECT_EQ(viaService.matchesHost("https://example.co.uk", "https://other.co.uk")->match(), HostMatchType::no);
}

}  // namespace
