// Password strength reports and e-mail address syntax.
#include "Hearthcore/Core/Libs/keyloom/src/strength.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "keyloom.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::take;

namespace {

struct Report {
    uint64_t guesses, guesses_log10, calc_time;
    int64_t score, indicator;
};

Report report_of(const std::string &password) {
    auto r = take(get_password_strength(password.c_str()));
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = json_parse(r.body);
    EXPECT_TRUE(v.ok()) << r.body;
    if (!v.ok()) return {};
    std::vector<std::string> keys;
    for (const auto &m : v->members()) keys.push_back(m.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"guesses", "guesses_log10", "score", "calc_time", "strength_indicator"}));
    EXPECT_EQ(r.body.find(' '), std::string::npos);
    return {*v->find("guesses")->as_uint64(), *v->find("guesses_log10")->as_uint64(),
            *v->find("calc_time")->as_uint64(), *v->find("score")->as_int64(),
            *v->find("strength_indicator")->as_int64()};
}

}  // namespace

TEST(Strength, GuessesFromZxcvbnBits) {
    // The estimator reports bits; guesses are 2^bits rounded to the nearest integer, at least 1.
    struct Case {
        double bits;
        uint64_t guesses;
    } cases[] = {{0.0, 1},
                 {-3.0, 1},
                 {1.0, 2},
                 {9.5, 724},
                 {10.0, 1024},
                 {33.2192809489, 10000000000ULL},
                 {63.0, 9223372036854775808ULL},
                 {64.0, UINT64_MAX},
                 {500.0, UINT64_MAX}};
    for (const auto &c : cases) EXPECT_EQ(guesses_from_entropy_bits(c.bits), c.guesses) << c.bits;
    EXPECT_EQ(guesses_log10_of(1), 0);
    EXPECT_EQ(guesses_log10_of(999), 2);
    EXPECT_EQ(guesses_log10_of(1000), 3);
    EXPECT_EQ(guesses_log10_of(UINT64_MAX), 19);
}

TEST(Strength, ScoreAndIndicatorEdges) {
    struct Score {
        uint64_t guesses;
        int score;
    } scores[] = {{1, 0},         {1004, 0},      {1005, 1},           {1000004, 1},        {1000005, 2},
                  {100000004, 2}, {100000005, 3}, {10000000004ULL, 3}, {10000000005ULL, 4}, {UINT64_MAX, 4}};
    for (const auto &c : scores) EXPECT_EQ(score_from_guesses(c.guesses), c.score) << c.guesses;
    struct Indicator {
        uint16_t log10;
        int indicator;
    } indicators[] = {{0, 0}, {1, 0}, {2, 1}, {12, 9}, {13, 10}, {19, 10}, {UINT16_MAX, 10}};
    for (const auto &c : indicators) EXPECT_EQ(strength_indicator_from(c.log10), c.indicator) << c.log10;
}

TEST(Strength, Reports) {
    initialise_library();
    Report common = report_of("password");
    EXPECT_EQ(common.score, 0);
    EXPECT_EQ(common.guesses_log10, guesses_log10_of(common.guesses));

    Report strong = report_of("correct-Horse7battery!staple#Zq");
    EXPECT_EQ(strong.score, 4);
    EXPECT_EQ(strong.score, score_from_guesses(strong.guesses));
    EXPECT_EQ(strong.indicator, strength_indicator_from(static_cast<uint16_t>(strong.guesses_log10)));
    EXPECT_LE(strong.indicator, 10);
    EXPECT_GT(strong.guesses, common.guesses);
}

TEST(Strength, OnlyTheFirstHundredCharactersCount) {
    std::string hundred;
    for (int i = 0; i < 50; ++i) hundred += (i % 2 ? "\xC3\xA9" : "k");  // 50 characters, 75 bytes
    for (int i = 0; i < 50; ++i) hundred += static_cast<char>('a' + (i * 7) % 26);
    EXPECT_EQ(first_characters(hundred, 100), hundred);
    EXPECT_EQ(first_characters(hundred + "\xC3\xA9xyz", 100), hundred);
    EXPECT_EQ(first_characters("ab\xC3\xA9", 3), "ab\xC3\xA9");
    Report a = report_of(hundred), b = report_of(hundred + "Q7!zz\xE2\x82\xAC" + hundred);
    EXPECT_EQ(a.guesses, b.guesses);
    EXPECT_EQ(a.guesses_log10, b.guesses_log10);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.indicator, b.indicator);
}

TEST(Strength, NoReportForEmptyOrNonUtf8) {
    EXPECT_EQ(take(get_password_strength("")).status, 403);
    EXPECT_EQ(take(get_password_strength("ab\xFF")).status, 403);
}

TEST(Email, Rules) {
    const std::string l64(64, 'a'), label63(63, 'b');
    // Domain parts of 255 and 256 bytes whose labels all stay within 63 bytes.
    const std::string d255 = label63 + "." + label63 + "." + label63 + "." + std::string(59, 'c') + ".com";
    const std::string d256 = label63 + "." + label63 + "." + label63 + "." + std::string(60, 'c') + ".com";
    ASSERT_EQ(d255.size(), 255u);
    ASSERT_EQ(d256.size(), 256u);
    struct Case {
        std::string address;
        bool valid;
    } cases[] = {
        {"alice@example.com", true},
        {"a.b-c+tag!#$%&'*/=?^_`{|}~@sub.example.co.uk", true},
        {l64 + "@example.com", true},
        {l64 + "a@example.com", false},
        {"a@" + label63 + ".com", true},
        {"a@" + label63 + "b.com", false},
        {"a@" + d255, true},
        {"a@" + d256, false},
        {"a@-start.example.com", true},
        {"a@end-.example.com", false},
        {"a@example.123", true},
        {"a@localhost", false},
        {"@example.com", false},
        {"a@", false},
        {"", false},
        {"a@@example.com", false},
        {"a@b@example.com", false},
        {"a b@example.com", false},
        {"ab@exa mple.com", false},
        {".a@example.com", false},
        {"a.@example.com", false},
        {"a..b@example.com", false},
        {"\"a\"@example.com", false},
        {"a(b)@example.com", false},
        {"a@.example.com", false},
        {"a@example.com.", false},
        {"a@example..com", false},
        {"a@exa_mple.com", false},
        {"j\xC3\xBCrgen@example.com", false},
        {"a@b\xC3\xBC"
         "cher.de",
         false},
        {"a\x7F@example.com", false},
        {"a\t@example.com", false},
    };
    for (const auto &c : cases) {
        auto r = take(validate_email(c.address.c_str()));
        if (c.valid) {
            EXPECT_EQ(r.status, 200) << c.address;
            EXPECT_EQ(r.body, "\"Valid email\"") << c.address;
            EXPECT_EQ(r.body.size(), 13u);
        } else {
            EXPECT_EQ(r.status, 403) << c.address;
            EXPECT_EQ(r.body, "Invalid email") << c.address;
        }
    }
    auto bad = take(validate_email("a\xFF@example.com"));
    EXPECT_EQ(bad.status, 403);
    EXPECT_NE(bad.body, "Invalid email");  // the UTF-8 decoder's own text
}
