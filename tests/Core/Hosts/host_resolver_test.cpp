#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Core/Encryption/EncryptionServiceImpl.h"
#include "Core/Hosts/HostResolverServiceImpl.h"
#include "support/keyloom_suffixes.h"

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
