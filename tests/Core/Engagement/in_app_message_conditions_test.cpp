// The condition language: parsing "service:property:operation:target" and comparing current values of every kind.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/InAppMessageModel.h"

namespace hearthcore {
namespace {

using Op = InAppMessageConditionOperation;

TEST(InAppMessageConditions, ParsesFourFieldsVerbatim) {
    struct Case {
        const char *text;
        bool parses;
        const char *service;
        const char *property;
        Op operation;
        std::optional<std::string> value, start, end;
    };
    const std::vector<Case> cases = {
        {"VaultService:itemsCount:greaterThan:4", true, "VaultService", "itemsCount", Op::greaterThan, "4", {}, {}},
        {"AppDeviceInfoService:daysSinceInit:greaterThan:2",
         true,
         "AppDeviceInfoService",
         "daysSinceInit",
         Op::greaterThan,
         "2",
         {},
         {}},
        {"StoreReviewService:versionPrompted:notEqual:true",
         true,
         "StoreReviewService",
         "versionPrompted",
         Op::notEqual,
         "true",
         {},
         {}},
        {"VaultService:itemsCount:range:3-10", true, "VaultService", "itemsCount", Op::range, {}, "3", "10"},
        {"VaultService:itemsCount:equal:", true, "VaultService", "itemsCount", Op::equal, "", {}, {}},
        {" a : b :lowerThan: 1 ", true, " a ", " b ", Op::lowerThan, " 1 ", {}, {}},
        {"VaultService:itemsCount:greaterThan:4:5", false, "", "", Op::equal, {}, {}, {}},
        {"VaultService:itemsCount:greaterThan", false, "", "", Op::equal, {}, {}, {}},
        {"VaultService:itemsCount:GreaterThan:4", false, "", "", Op::equal, {}, {}, {}},
        {"VaultService:itemsCount:range:3", false, "", "", Op::equal, {}, {}, {}},
        {"VaultService:itemsCount:range:-1-10", false, "", "", Op::equal, {}, {}, {}},
        {"VaultService:itemsCount:range:1-2-3", false, "", "", Op::equal, {}, {}, {}},
        {"", false, "", "", Op::equal, {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto condition = InAppMessageCondition::fromVisualLanguage(c.text);
        auto compare = InAppMessageConditionCompare::fromVisualLanguage(c.text);
        ASSERT_EQ(condition != nullptr, c.parses);
        ASSERT_EQ(compare != nullptr, c.parses);
        if (!c.parses) continue;
        EXPECT_EQ(condition->service(), c.service);
        EXPECT_EQ(condition->property(), c.property);
        for (const auto &cmp : {condition->compareCondition(), compare}) {
            EXPECT_EQ(cmp->operation(), c.operation);
            EXPECT_EQ(cmp->value(), c.value);
            EXPECT_EQ(cmp->start(), c.start);
            EXPECT_EQ(cmp->end(), c.end);
        }
    }
}

Date at(double seconds) {
    return Date(std::chrono::duration<double>(seconds));
}

TEST(InAppMessageConditions, ComparesEachKindByItsOwnRules) {
    struct Case {
        const char *condition;
        InAppMessageValue current;
        bool passes;
    };
    const std::vector<Case> cases = {
        // Integers: the target must be a base-10 integer; no floating-point fallback.
        {"s:p:greaterThan:4", std::int64_t{5}, true},
        {"s:p:greaterThan:4", std::int64_t{4}, false},
        {"s:p:lowerThan:+4", std::int64_t{3}, true},
        {"s:p:equal:-2", std::int64_t{-2}, true},
        {"s:p:notEqual:4", std::int64_t{5}, true},
        {"s:p:equal:4.5", std::int64_t{4}, false},
        {"s:p:notEqual:4.5", std::int64_t{4}, false},
        {"s:p:lowerThan:4.5", std::int64_t{4}, false},
        {"s:p:equal:", std::int64_t{0}, false},
        {"s:p:equal: 4", std::int64_t{4}, false},
        {"s:p:lowerThan:99999999999999999999", std::int64_t{1}, false},
        {"s:p:equal:+-4", std::int64_t{-4}, false},
        // Floating point: the C-locale conversion must take the whole text.
        {"s:p:greaterThan:4.5", 4.75, true},
        {"s:p:lowerThan:1e3", 999.0, true},
        {"s:p:equal:4,5", 4.5, false},
        {"s:p:equal:4.5x", 4.5, false},
        // Texts: equality after lower-casing and canonical composition only.
        {"s:p:equal:Quenlock", std::string("QUENLOCK"), true},
        {"s:p:equal:caf\u00e9", std::string("CAFE\u0301"), true},
        {"s:p:notEqual:brom", std::string("Brom"), false},
        {"s:p:greaterThan:a", std::string("b"), false},
        {"s:p:lowerThan:b", std::string("a"), false},
        // Booleans: exactly "true" or "false"; no order.
        {"s:p:equal:true", true, true},
        {"s:p:equal:True", true, false},
        {"s:p:equal:1", true, false},
        {"s:p:notEqual:false", true, true},
        {"s:p:greaterThan:false", true, false},
        // Dates: the target in seconds since 1970.
        {"s:p:equal:0", at(0), true},
        {"s:p:greaterThan:1700000000", at(1700000001), true},
        {"s:p:lowerThan:1700000000", at(1700000001), false},
        {"s:p:equal:yesterday", at(0), false},
        {"s:p:notEqual:yesterday", at(0), false},
        // Ranges exclude both bounds; strings and Booleans never pass one.
        {"s:p:range:3-10", std::int64_t{3}, false},
        {"s:p:range:3-10", std::int64_t{4}, true},
        {"s:p:range:3-10", std::int64_t{9}, true},
        {"s:p:range:3-10", std::int64_t{10}, false},
        {"s:p:range:3.5-10", std::int64_t{4}, false},
        {"s:p:range:3.5-4", 3.75, true},
        {"s:p:range:100-200", at(150), true},
        {"s:p:range:100-200", at(200), false},
        {"s:p:range:a-z", std::string("m"), false},
        {"s:p:range:0-2", true, false},
        // A kind no rule knows.
        {"s:p:equal:4", std::monostate{}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.condition);
        auto compare = InAppMessageConditionCompare::fromVisualLanguage(c.condition);
        ASSERT_TRUE(compare);
        EXPECT_EQ(compare->compare(c.current), c.passes);
    }
}

// Texts compare equal when their lower cases in canonical composition do, ASCII ones without ICU: every pair of
// ASCII characters and of short words, and texts beyond ASCII that map onto ASCII ones, must compare as ICU has it.
TEST(InAppMessageConditions, TextsCompareAsTheirUnicodeLowerCases) {
    const auto comparable = [](const std::string &text) {
        icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
        unicode.toLower(icu::Locale::getRoot());
        UErrorCode status = U_ZERO_ERROR;
        return icu::Normalizer2::getNFCInstance(status)->normalize(unicode, status);
    };
    std::vector<std::string> texts = {"",
                                      "Quenlock",
                                      "QUENLOCK",
                                      "quenlock ",
                                      "1.2.3",
                                      "K",
                                      "k",
                                      "\xE2\x84\xAA",  // Kelvin sign: lower-cases to "k"
                                      "\xCD\xBE",      // Greek question mark: composes to ";"
                                      "\xC4\xB0",      // capital I with dot above: "i" and a combining dot
                                      "i\xCC\x87",
                                      "\xC3\xA9",
                                      "e\xCC\x81"};
    for (int c = 0; c < 0x80; ++c) texts.emplace_back(1, static_cast<char>(c));
    for (const std::string &target : texts) {
        const auto equal = InAppMessageConditionCompare::fromVisualLanguage("s:p:equal:" + target);
        const auto notEqual = InAppMessageConditionCompare::fromVisualLanguage("s:p:notEqual:" + target);
        if (!equal || !notEqual) continue;  // a target with a colon is no condition of four fields
        for (const std::string &current : texts) {
            const bool same = comparable(current) == comparable(target);
            EXPECT_EQ(equal->compare(current), same)
                << ::testing::PrintToString(current) << " " << ::testing::PrintToString(target);
            EXPECT_EQ(notEqual->compare(current), !same) << ::testing::PrintToString(current);
        }
    }
}

TEST(InAppMessageConditions, AComparisonWithoutAValueIsARangeWhateverItsOperation) {
    InAppMessageConditionCompare greater(Op::greaterThan, std::nullopt, "1", "5");
    EXPECT_TRUE(greater.compare(std::int64_t{3}));
    EXPECT_FALSE(greater.compare(std::int64_t{6}));
    InAppMessageConditionCompare openRange(Op::range, "3", std::nullopt, "5");
    EXPECT_FALSE(openRange.compare(std::int64_t{4}));
}

}  // namespace
}  // namespace hearthcore
