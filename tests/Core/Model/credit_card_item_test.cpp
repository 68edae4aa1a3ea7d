// Credit cards: metadata from a number, the score table, and the content forms.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Model/CreditCardItem.h"

using namespace hearthcore;

TEST(CreditCardItemMetadata, BrandAndHintFromTheNumber) {
    CreditCardItemMetadata detected("Card", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    "4111 1111 1111 1234");
    EXPECT_EQ(detected.cardType(), "Visa");
    EXPECT_EQ(detected.hint(), "4111 **** 1234");
    EXPECT_EQ(detected.type(), VaultItemType::creditCardItem);
    EXPECT_FALSE(detected.notesThatWillBeObsolete());
    CreditCardItemMetadata given("Card", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", "123456");
    EXPECT_EQ(given.cardType(), "");
    EXPECT_EQ(given.hint(), "");
    EXPECT_EQ(CreditCardItemMetadata::cardType("3782\t822463 10005\n"), CreditCardType::amex);
    Json d = given.toDictionary();
    EXPECT_EQ(d["cardType"], "");
    EXPECT_EQ(d["hint"], "");
    // Reading the dictionary back drops the empty texts; writing then gives null.
    auto back = CreditCardItemMetadata::fromDictionary(d);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->cardType());
    EXPECT_TRUE(back->toDictionary()["hint"].is_null());
    EXPECT_EQ(CreditCardItemMetadata::fromDictionary({{"type", "CreditCardItem"}, {"hint", "41 **** 34"}})->hint(),
              "41 **** 34");
}

TEST(CreditCardItem, ScoreTable) {
    auto card = [](const char *name, const char *number) {
        return CreditCardItem("V", "I", "K", nullptr,
                              std::make_shared<CreditCardItemMetadata>(name, std::nullopt, std::nullopt, std::nullopt,
                                                                       std::nullopt, std::nullopt, number),
                              nullptr);
    };
    auto gold = card("Visa Gold", "4111111111111234");
    struct Case {
        const char *query;
        int score;
    } cases[] = {{"visa", 3}, {"my visa gold card", 3}, {"1234", 2}, {"Visa", 0}, {"", 0}, {"9999", 0}};
    for (const auto &c : cases) EXPECT_EQ(gold.matches(c.query), c.score) << c.query;
    EXPECT_EQ(card("4111 card", "4111111111111234").matches("4111"), 5);
    // The hint is searched for the query, never the other way round.
    EXPECT_EQ(card("x", "4111111111111234").matches("4111 **** 1234 and more"), 0);
    EXPECT_EQ(CreditCardItem("V", "I", "K", nullptr, nullptr, nullptr).matches("visa"), 0);
}

TEST(CreditCardItemContent, DictionaryForm) {
    Json d = {{"cardholder", "Anna"}, {"number", " 4111 1111 1111 1111 "},
              {"verification", ""},   {"expiryMonth", "07"},
              {"expiryYear", 2031},   {"pin", nullptr},
              {"wallet", "home"}};
    CreditCardItemContent c(d);
    EXPECT_EQ(c.cardholder(), "Anna");
    EXPECT_EQ(c.verification(), "");
    EXPECT_FALSE(c.expiryMonth());
    EXPECT_EQ(c.expiryYear(), 2031);
    EXPECT_FALSE(c.pin());
    Json out = c.toDictionary();
    EXPECT_EQ(out["number"], "4111111111111111");
    EXPECT_EQ(out["expiryMonth"], "07");  // a month stored as text is not lost
    EXPECT_EQ(out["expiryYear"], 2031);
    EXPECT_TRUE(out["pin"].is_null());
    EXPECT_TRUE(out["zipCode"].is_null());
    EXPECT_TRUE(out["notes"].is_null());
    EXPECT_EQ(out["wallet"], "home");
    EXPECT_FALSE(CreditCardItemContent(Json{{"expiryMonth", 7.5}}).expiryMonth());
}
