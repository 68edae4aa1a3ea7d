// Card brand detection from partial and full numbers, grouping for display, and the list hint.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Model/CreditCardType.h"

using namespace hearthcore;
using namespace hearthcore::creditcard;

TEST(CreditCardType, BrandFromLeadingDigits) {
    struct Case {
        const char *number;
        CreditCardType type;
    } cases[] = {
        {"3", CreditCardType::dinersClub},
        {"4", CreditCardType::visa},
        {"5", CreditCardType::masterCardMaestro},
        {"6", CreditCardType::masterCardMaestro},
        {"0", CreditCardType::other},
        {"1", CreditCardType::other},
        {"2", CreditCardType::other},
        {"7", CreditCardType::other},
        {"8", CreditCardType::other},
        {"9", CreditCardType::other},
        {"18", CreditCardType::jcb},
        {"23", CreditCardType::masterCard},
        {"27", CreditCardType::masterCard},
        {"30", CreditCardType::dinersClub},
        {"35", CreditCardType::other},
        {"60", CreditCardType::masterCardMaestro},
        {"64", CreditCardType::masterCardMaestro},
        {"62", CreditCardType::unionPay},
        {"65", CreditCardType::discover},
        {"34", CreditCardType::amex},
        {"601", CreditCardType::masterCardMaestro},
        {"644", CreditCardType::discover},
        {"352", CreditCardType::other},
        {"6011", CreditCardType::discover},
        {"3528", CreditCardType::jcb},
        {"2221", CreditCardType::masterCard},
        {"4111111111111111", CreditCardType::visa},
        {"41111111111111111", CreditCardType::visa},
        {"41111111111111111111", CreditCardType::other},
        {"4111 1111", CreditCardType::other},
        {"4111-1111", CreditCardType::other},
        {"", CreditCardType::other},
        {"\xd9\xa4", CreditCardType::other},  // an Arabic-Indic four
    };
    for (const auto &c : cases) EXPECT_EQ(getCardType(c.number), c.type) << c.number;
}

TEST(CreditCardType, GroupingFollowsTheBrandPattern) {
    struct Case {
        const char *number;
        std::optional<CreditCardType> type;
        const char *grouped;
    } cases[] = {
        {"4111111111111111", std::nullopt, "4111 1111 1111 1111"},
        {"4111 11111111 1111", std::nullopt, "4111 1111 1111 1111"},
        {"378282246310005", std::nullopt, "3782 822463 10005"},
        {"37828", std::nullopt, "3782 8"},
        {"3782", std::nullopt, "3782"},
        {"30569309025904", std::nullopt, "3056 930902 5904"},
        {"6212345678901234567", std::nullopt, "621234 5678901234567"},
        {"41111111111111111111", CreditCardType::visa, "4111 1111 1111 1111 1111"},
        {"4111-1111", std::nullopt, "4111-1111"},
        {"", std::nullopt, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(getNumberStringWithSpacing(c.number, c.type), c.grouped) << c.number;
}

TEST(CreditCardType, HintMasksTheMiddle) {
    EXPECT_EQ(generateHint("4111111111111234"), "4111 **** 1234");
    EXPECT_EQ(generateHint("4111 1111 1111 1234"), "4111 **** 1234");
    EXPECT_EQ(generateHint("123456789"), "12 **** 89");
    EXPECT_EQ(generateHint("1234567"), "12 **** 67");
    EXPECT_EQ(generateHint("123456"), "");
}

TEST(CreditCardType, DisplayNamesRoundTrip) {
    EXPECT_EQ(count, 9u);
    for (CreditCardType t : all) EXPECT_EQ(fromRawValue(rawValue(t)), t);
    EXPECT_EQ(rawValue(CreditCardType::dinersClub), "Diner's Club");
    EXPECT_FALSE(fromRawValue("visa").has_value());
}
