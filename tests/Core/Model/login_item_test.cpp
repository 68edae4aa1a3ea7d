// Logins: the word score, host matching order, the metadata and content forms, and one-time-password values.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "tests/support/fake_host_resolver.h"

using namespace hearthcore;
using hearthcore::fakes::FakeHostResolver;

namespace {

std::shared_ptr<LoginItem> login(std::shared_ptr<LoginItemMetadata> metadata) {
    return std::make_shared<LoginItem>("V", "I", "K", nullptr, std::move(metadata), nullptr);
}

}  // namespace

TEST(LoginItem, WordScore) {
    auto bank = login(std::make_shared<LoginItemMetadata>("Bank", "anna", "mybank.example"));
    struct Case {
        const char *query;
        int score;
    } cases[] = {
        {"  bank   anna ", 3 + 2 + 1},  // bank is in the name and the website
        {"bank bob", 0},
        {"Bank", 0},
        {"", 0},
        {"    ", 0},
        {"anna", 1},
        {"example", 2},
    };
    for (const auto &c : cases) EXPECT_EQ(bank->matches(c.query), c.score) << '"' << c.query << '"';
    auto everywhere = login(std::make_shared<LoginItemMetadata>("Shop", "shopper", "shop.example"));
    EXPECT_EQ(everywhere->matches("shop"), 6);
    EXPECT_EQ(login(std::make_shared<LoginItemMetadata>("Bank", "anna"))->matches("  bank   anna "), 4);
    auto nameOnly = login(std::make_shared<LoginItemMetadata>("Bank"));
    EXPECT_EQ(nameOnly->matches("bank anna"), 0);
    EXPECT_EQ(nameOnly->matches("bank"), 3);
    // Without login metadata nothing matches.
    EXPECT_EQ(LoginItem("V", "I", "K", nullptr, nullptr, nullptr).matches("bank"), 0);
    auto plain =
        LoginItem::fromDictionary(std::make_shared<VaultItemMetadata>("Bank", VaultItemType::loginItem), nullptr,
                                  {{"uuid", "U"}, {"vaultUuid", "V"}, {"itemUuid", "I"}, {"keyGenerator", "K"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->matches("bank"), 0);
}

TEST(LoginItem, HostMatchingTriesPagesOuterAndAddressesInner) {
    auto m = std::make_shared<LoginItemMetadata>("Bank", std::nullopt, "site");
    m->setFrameUrl("frame");
    auto item = login(m);
    FakeHostResolver resolver;
    resolver.answer("website", "P2", HostMatchType::exactMatch);
    resolver.answer("site", "P2", HostMatchType::whitelistMatch);
    resolver.answer("frame", "P2", HostMatchType::exactMatch);
    auto result = item->matchesHost({"P1", "P2"}, &resolver);
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(resolver.asked, (std::vector<Pair>{{"frame", "P1"}, {"site", "P1"}, {"frame", "P2"}}));
    EXPECT_EQ(result->match(), HostMatchType::exactMatch);
    EXPECT_EQ(result->url(), "frame|P2");  // the resolver's own answer, unchanged

    FakeHostResolver none;
    auto miss = item->matchesHost({"P1"}, &none);
    EXPECT_EQ(miss->match(), HostMatchType::no);
    EXPECT_FALSE(miss->url());
    EXPECT_EQ(none.asked.size(), 2u);

    FakeHostResolver untouched;
    EXPECT_EQ(item->matchesHost({}, &untouched)->match(), HostMatchType::no);
    EXPECT_EQ(item->matchesHost({"P1"}, nullptr)->match(), HostMatchType::no);
    EXPECT_EQ(LoginItem("V", "I", "K", nullptr, nullptr, nullptr).matchesHost({"P1"}, &untouched)->match(),
              HostMatchType::no);
    EXPECT_TRUE(untouched.asked.empty());

    // An empty address still counts as present.
    auto empty = login(std::make_shared<LoginItemMetadata>("x", std::nullopt, ""));
    FakeHostResolver asked;
    empty->matchesHost({"P"}, &asked);
    EXPECT_EQ(asked.asked, (std::vector<Pair>{{"", "P"}}));
}

TEST(LoginItemMetadata, DictionaryForm) {
    Json d = {{"type", "LoginItem"}, {"name", "Bank"}, {"username", ""},
              {"website", "w"},      {"favicon", 5},   {"loginUrl", nullptr}};
    auto m = LoginItemMetadata::fromDictionary(d);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->username());
    EXPECT_EQ(m->website(), "w");
    EXPECT_FALSE(m->favicon());
    Json out = m->toDictionary();
    EXPECT_TRUE(out["username"].is_null());
    EXPECT_TRUE(out["loginUrl"].is_null());
    EXPECT_TRUE(out["frameUrl"].is_null());
    EXPECT_EQ(out["favicon"], 5);  // unreadable, so kept
    m->setFavicon("bank-icon");
    EXPECT_EQ(m->toDictionary()["favicon"], "bank-icon");
    EXPECT_FALSE(LoginItemMetadata::fromDictionary({{"name", "Bank"}}));
}

// A value set after reading is written as set, also where the dictionary held a value this version cannot read:
// clearing an address writes null, restoring from the trash writes false.
TEST(LoginItemMetadata, SettersWinOverKeptUnreadableValues) {
    auto m = LoginItemMetadata::fromDictionary(
        {{"type", "LoginItem"}, {"loginUrl", 5}, {"favicon", 7}, {"frameUrl", true}, {"trash", "yes"}});
    ASSERT_TRUE(m);
    Json out = m->toDictionary();
    EXPECT_EQ(out["loginUrl"], 5);
    EXPECT_EQ(out["trash"], "yes");
    m->setLoginUrl(std::nullopt);
    m->setFavicon(std::nullopt);
    m->setFrameUrl("https://frame.example");
    m->setTrash(false);
    out = m->toDictionary();
    EXPECT_TRUE(out["loginUrl"].is_null());
    EXPECT_TRUE(out["favicon"].is_null());
    EXPECT_EQ(out["frameUrl"], "https://frame.example");
    EXPECT_EQ(out["trash"], false);
}

// Each kind's factory reads only metadata of its own kind: a login built from a note's dictionary would say
// "NoteItem" and could not cross the process link.
TEST(ItemMetadata, FactoriesRefuseAnotherKind) {
    const Json note = {{"type", "NoteItem"}, {"name", "n"}};
    const Json login = {{"type", "LoginItem"}, {"name", "n"}};
    const Json card = {{"type", "CreditCardItem"}, {"name", "n"}};
    const Json unknown = {{"type", "Wallet"}, {"name", "n"}};
    EXPECT_FALSE(LoginItemMetadata::fromDictionary(note));
    EXPECT_FALSE(LoginItemMetadata::fromDictionary(unknown));
    EXPECT_FALSE(NoteItemMetadata::fromDictionary(login));
    EXPECT_FALSE(CreditCardItemMetadata::fromDictionary(note));
    EXPECT_TRUE(LoginItemMetadata::fromDictionary(login));
    EXPECT_TRUE(NoteItemMetadata::fromDictionary(note));
    EXPECT_TRUE(CreditCardItemMetadata::fromDictionary(card));
    EXPECT_EQ(VaultItemMetadata::fromDictionary(unknown)->type(), VaultItemType::other);
}

TEST(LoginItemContent, DictionaryFormKeepsOtherKeys) {
    Json d = {{"password", 1234}, {"notes", ""}, {"extra", {{"a", {1, 2}}}}, {"otp", "JBSWY3DPEHPK3PXP"}};
    LoginItemContent c(d);
    EXPECT_FALSE(c.password());
    EXPECT_EQ(c.notes(), "");
    EXPECT_EQ(c.otp(), "JBSWY3DPEHPK3PXP");
    Json out = c.toDictionary();
    EXPECT_EQ(out["extra"], d["extra"]);
    EXPECT_EQ(out["password"], 1234);  // not text: written back as it came
    EXPECT_EQ(out["notes"], "");
    LoginItemContent absent(Json{{"extra", 1}});
    EXPECT_TRUE(absent.toDictionary()["password"].is_null());
    EXPECT_TRUE(absent.toDictionary()["otp"].is_null());
}

TEST(LoginItemContent, OtpMigration) {
    struct Case {
        std::string stored;
        std::string setting;
    } cases[] = {
        {R"({"type":"secret","value":"JBSWY3DPEHPK3PXP"})", "JBSWY3DPEHPK3PXP"},
        {R"({"type":"url","value":"otpauth://totp/x?secret=AB"})", "otpauth://totp/x?secret=AB"},
        {R"({"value":"AB","type":"url","issuer":"x"})", "AB"},
        {R"({"type":"hotp","value":"AB"})", R"({"type":"hotp","value":"AB"})"},
        {R"({"type":"url"})", R"({"type":"url"})"},
        {"otpauth://totp/x?secret=AB", "otpauth://totp/x?secret=AB"},
        {"", ""},
    };
    for (const auto &c : cases) {
        LoginItemContent content(Json{{"otp", c.stored}});
        EXPECT_EQ(content.otp(), c.setting) << c.stored;
        EXPECT_EQ(content.toDictionary()["otp"], c.setting) << c.stored;
    }
    EXPECT_FALSE(LoginItemContent::migrateOTPIfNeeded(std::nullopt));
}

TEST(OTP, JsonForm) {
    for (const char *bad : {"", "[]", R"({"type":"url"})", R"({"type":"URL","value":"x"})", R"({"type":1,"value":"x"})",
                            R"({"type":"url","value":2})", "nonsense"})
        EXPECT_FALSE(OTP::decodeValue(std::string(bad))) << bad;
    EXPECT_FALSE(OTP::decodeValue(std::nullopt));
    OTP otp(OTPType::url, "otpauth://totp/a/b?secret=\"q\"");
    auto text = otp.encodedValue();
    ASSERT_TRUE(text);
    auto back = OTP::decodeValue(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type(), OTPType::url);
    EXPECT_EQ(back->value(), otp.value());
    EXPECT_EQ(Json::parse(*text), (Json{{"type", "url"}, {"value", otp.value()}}));
}
