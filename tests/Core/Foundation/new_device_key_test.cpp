#include <gtest/gtest.h>

#include <string>

#include "Hearthcore/Core/Foundation/Either.h"
#include "Hearthcore/Core/Foundation/NewDeviceKeyFormatter.h"

namespace hearthcore {
namespace {

constexpr const char *kKey = "ABCDE12345FGHIJ67890KLMNO";
constexpr const char *kDisplay = "BROM-ABCDE-12345-FGHIJ-67890-KLMNO";

TEST(NewDeviceKeyFormatterTest, DisplayForm) {
    struct Case {
        std::string field;
        std::string display;
    };
    const Case cases[] = {
        {"", "BROM-"},
        {"B", "BROM-"},
        {"br", "BROM-"},
        {"BRO", "BROM-"},
        {"BROM", "BROM-"},  // the prefix with its dash deleted comes back
        {"BROM-", "BROM-"},
        {"abcde", "BROM-ABCDE-"},
        {"ABCDEF", "BROM-ABCDE-F"},
        {"ABCDE12345", "BROM-ABCDE-12345-"},
        {"BROM-ABCDE-1", "BROM-ABCDE-1"},
        {"BROM-ABCDE-12345-FGHIJ-67890-KLMN", "BROM-ABCDE-12345-FGHIJ-67890-KLMN"},
        {kKey, kDisplay},
        {kDisplay, kDisplay},
        {"abcde 12345 fghij 67890 klmno", kDisplay},
        {std::string(kKey) + "PQRST", kDisplay},      // 30 key characters keep the first 25
        {std::string("BROM-") + kDisplay, kDisplay},  // pasted behind the prefix the field shows
        {"BROMABCDE", "BROM-BROMA-BCDE"},             // a prefix without its dash is key text
        {"BROM-BROM-", "BROM-BROM"},
        {"abc!@#de", "BROM-ABCDE-"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NewDeviceKeyFormatter::addBROMAndDashesForDisplay(c.field), c.display) << c.field;
    }
    EXPECT_EQ(std::string(kDisplay).size(), static_cast<std::size_t>(NewDeviceKeyFormatter::expectedLength));
}

TEST(NewDeviceKeyFormatterTest, BareKey) {
    struct Case {
        std::string text;
        std::string key;
    };
    const Case cases[] = {
        {kDisplay, kKey},
        {"abcde-12345", "ABCDE12345"},
        {"brom-abc", "BROMABC"},  // the prefix is recognised in capitals only
        {"BROM-BROM-AB", "BROMAB"},
        {" BROM- ab\tc_d.e ", "ABCDE"},
        {"x\xC3\xA9", "X\xC3\x89"},  // letters of any script count and are upper-cased
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NewDeviceKeyFormatter::removeDashesAndBROM(c.text), c.key) << c.text;
    }
}

TEST(EitherTest, HoldsOneSide) {
    using Choice = Either<int, std::string>;
    const auto left = Choice::left(7);
    const auto right = Choice::right("seven");
    EXPECT_EQ(left.leftValue(), 7);
    EXPECT_EQ(left.rightValue(), std::nullopt);
    EXPECT_EQ(right.rightValue(), "seven");
    EXPECT_EQ(right.leftValue(), std::nullopt);

    // Both sides of the same type stay apart.
    using Same = Either<int, int>;
    EXPECT_EQ(Same::right(1).leftValue(), std::nullopt);
    EXPECT_EQ(Same::right(1).rightValue(), 1);
    EXPECT_NE(Same::left(1), Same::right(1));
}

}  // namespace
}  // namespace hearthcore
