// Generated passwords, passphrases and new-device keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>

#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "Hearthcore/Core/Libs/keyloom/src/password_generators.h"
#include "eff_wordlist.h"
#include "keyloom.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::take;

namespace {

struct Generated {
    std::string password;
    int64_t strength;
};

Generated parse_generated(const std::string &body) {
    auto v = json_parse(body);
    EXPECT_TRUE(v.ok()) << body;
    if (!v.ok()) return {};
    EXPECT_EQ(v->members().size(), 2u);
    EXPECT_EQ(v->members()[0].first, "password");
    EXPECT_EQ(v->members()[1].first, "strength");
    return {v->find("password")->as_string(), *v->find("strength")->as_int64()};
}

size_t count_in(const std::string &s, std::string_view set) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [&](char c) { return set.find(c) != std::string_view::npos; }));
}

const std::string kCapitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

TEST(Generators, PasswordMeetsEveryCountExactly) {
    initialise_library();
    struct Case {
        int length, digits, capitals, symbols;
    } cases[] = {{16, 2, 2, 2},  {0, 0, 0, 0},     {6, 6, 0, 0}, {32, 0, 0, 32},
                 {12, 0, 12, 0}, {50, 10, 10, 10}, {1, 0, 0, 0}};
    for (const auto &c : cases) {
        auto r = take(generate_password(c.length, c.digits, c.capitals, c.symbols));
        ASSERT_EQ(r.status, 200) << r.body;
        Generated g = parse_generated(r.body);
        SCOPED_TRACE(g.password);
        EXPECT_EQ(g.password.size(), static_cast<size_t>(c.length));
        EXPECT_EQ(count_in(g.password, kDigitChars), static_cast<size_t>(c.digits));
        EXPECT_EQ(count_in(g.password, kCapitals), static_cast<size_t>(c.capitals));
        EXPECT_EQ(count_in(g.password, kSymbolChars), static_cast<size_t>(c.symbols));
        EXPECT_EQ(count_in(g.password, kLowercaseChars),
                  static_cast<size_t>(c.length - c.digits - c.capitals - c.symbols));
    }
}

TEST(Generators, PasswordRefusesCountsThatDoNotFit) {
    initialise_library();
    struct Case {
        int length, digits, capitals, symbols;
        const char *message;
    } cases[] = {
        {6, 2, 2, 3, "Cannot fit requirements into string length."},
        {10, INT_MAX, INT_MAX, 2, "Cannot fit requirements into string length."},  // the sum must not wrap
        {10, -2, 0, 0, "Counts must not be negative"},  // would otherwise give 12 lower-case letters
        {-1, 0, 0, 0, "Counts must not be negative"},
        {10, 0, -1, 0, "Counts must not be negative"},
        {10, 0, 0, INT_MIN, "Counts must not be negative"},
    };
    for (const auto &c : cases) {
        auto r = take(generate_password(c.length, c.digits, c.capitals, c.symbols));
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, c.message);
    }
}

TEST(Generators, SymbolSetOrderAndSpread) {
    EXPECT_EQ(kSymbolChars.size(), 32u);
    EXPECT_EQ(kSymbolChars.substr(0, 4), "!@#$");
    EXPECT_EQ(kSymbolChars.substr(28), ".,~_");
    // Every symbol is drawn, and the shuffle puts other classes first too.
    std::set<char> seen;
    bool digit_not_first = false;
    for (int i = 0; i < 200; ++i) {
        Generated g = parse_generated(take(generate_password(32, 0, 0, 32)).body);
        seen.insert(g.password.begin(), g.password.end());
        Generated mixed = parse_generated(take(generate_password(8, 4, 0, 0)).body);
        digit_not_first = digit_not_first || kDigitChars.find(mixed.password[0]) == std::string_view::npos;
    }
    EXPECT_EQ(seen.size(), 32u);
    EXPECT_TRUE(digit_not_first);
}

TEST(Generators, StrengthFigures) {
    struct Case {
        int length, digits, capitals, symbols, strength;
    } cases[] = {{16, 2, 2, 2, 94}, {8, 1, 1, 1, 46}, {20, 0, 0, 0, 96}, {21, 0, 0, 0, 101}, {0, 0, 0, 0, 0}};
    for (const auto &c : cases) {
        auto r = take(generate_password(c.length, c.digits, c.capitals, c.symbols));
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(parse_generated(r.body).strength, c.strength) << c.length << "," << c.digits;
    }
}

TEST(Generators, PassphraseWordsAndStrength) {
    initialise_library();
    struct Case {
        int words, strength;
    } cases[] = {{0, 0}, {4, 52}, {5, 66}, {8, 105}, {255, 3373}};
    for (const auto &c : cases) {
        auto r = take(generate_passphrase(c.words, "+"));
        ASSERT_EQ(r.status, 200) << r.body;
        Generated g = parse_generated(r.body);
        EXPECT_EQ(g.strength, c.strength);
        if (c.words == 0) {
            EXPECT_EQ(g.password, "");
            continue;
        }
        size_t words = 0, start = 0;
        while (true) {
            size_t plus = g.password.find('+', start);
            std::string word = g.password.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
            EXPECT_TRUE(std::binary_search(kEffWordlist.begin(), kEffWordlist.end(), word)) << word;
            ++words;
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
        EXPECT_EQ(words, static_cast<size_t>(c.words));
    }
}

TEST(Generators, PassphraseSeparators) {
    Generated joined = parse_generated(take(generate_passphrase(3, "")).body);
    EXPECT_GE(joined.password.size(), 9u);
    EXPECT_EQ(joined.password.find(' '), std::string::npos);
    Generated multi = parse_generated(take(generate_passphrase(2, " \xC2\xB7 \"")).body);  // several characters
    EXPECT_NE(multi.password.find(" \xC2\xB7 \""), std::string::npos);

    auto bad = take(generate_passphrase(4, "\xFF"));
    EXPECT_EQ(bad.status, 403);
    EXPECT_EQ(bad.body, "Invalid separator");
    // A count outside one byte is refused, not cut to its low byte (256 would give an empty passphrase).
    for (int words : {256, -1, 260, INT_MIN}) {
        auto r = take(generate_passphrase(words, "-"));
        EXPECT_EQ(r.status, 403) << words;
        EXPECT_EQ(r.body, "Invalid word count");
    }
}

TEST(Generators, WordListTable) {
    EXPECT_EQ(kEffWordlist.size(), 7776u);
    EXPECT_EQ(kEffWordlist.front(), "abacus");
    EXPECT_EQ(kEffWordlist.back(), "zoom");
    EXPECT_TRUE(std::is_sorted(kEffWordlist.begin(), kEffWordlist.end()));
    EXPECT_EQ(std::adjacent_find(kEffWordlist.begin(), kEffWordlist.end()), kEffWordlist.end());
    std::vector<std::string_view> hyphenated;
    for (auto w : kEffWordlist) {
        EXPECT_GE(w.size(), 3u);
        EXPECT_LE(w.size(), 9u);
        EXPECT_EQ(w.find(' '), std::string_view::npos);
        if (w.find('-') != std::string_view::npos) hyphenated.push_back(w);
    }
    EXPECT_EQ(hyphenated, (std::vector<std::string_view>{"drop-down", "felt-tip", "t-shirt", "yo-yo"}));
}

TEST(Generators, ParityExamples) {
    const std::string alphabet = get_password_char_selection();
    EXPECT_EQ(alphabet, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_EQ(calculate_parity_char("abc", alphabet), 'X');  // SHA-256 begins BA 78 16 BF: negative, r = -13
    struct Case {
        const char *key;
        int status;
        const char *body;
    } cases[] = {
        {"abcX", 200, "Verified"},     {"abcY", 403, "Not verified"},
        {"abcX\n", 200, "Verified"},   {" \t abcX \xE3\x80\x80", 200, "Verified"},  // Unicode white space at either end
        {"abcx", 403, "Not verified"},                                              // case matters
        {"", 403, "Not verified"},     {"   ", 403, "Not verified"},
    };
    for (const auto &c : cases) {
        auto r = take(verify_secondary_password(c.key));
        EXPECT_EQ(r.status, c.status) << c.key;
        EXPECT_EQ(r.body, c.body) << c.key;
    }
    auto bad = take(verify_secondary_password("abc\xFF"));
    EXPECT_EQ(bad.status, 403);
    EXPECT_NE(bad.body, "Verified");
}

TEST(Generators, NewDeviceKeysVerify) {
    initialise_library();
    const std::string alphabet = get_password_char_selection();
    std::set<std::string> keys;
    for (int i = 0; i < 50; ++i) {
        auto r = take(generate_secondary_password());
        ASSERT_EQ(r.status, 200);
        ASSERT_EQ(r.body.size(), 25u);
        EXPECT_EQ(r.body.find_first_not_of(alphabet), std::string::npos) << r.body;
        EXPECT_EQ(r.body.back(), calculate_parity_char(r.body.substr(0, 24), alphabet));
        auto v = take(verify_secondary_password(r.body.c_str()));
        EXPECT_EQ(v.status, 200);
        EXPECT_EQ(v.body, "Verified");
        keys.insert(r.body);
    }
    EXPECT_EQ(keys.size(), 50u);
}

// What a caller may ask for is bounded: a password of at most 1024 characters and a separator of at most 64
// bytes, so no request runs for seconds or takes memory without end.
TEST(Generators, RequestsBeyondTheBoundsAreRefused) {
    initialise_library();
    struct Case {
        int length, digits, capitals, symbols, status;
    } cases[] = {{1024, 0, 0, 0, 200},
                 {1024, 300, 300, 300, 200},
                 {1025, 0, 0, 0, 403},
                 {10000000, 0, 0, 0, 403},
                 {INT_MAX, 0, 0, 0, 403}};
    for (const auto &c : cases) {
        auto r = take(generate_password(c.length, c.digits, c.capitals, c.symbols));
        EXPECT_EQ(r.status, c.status) << c.length;
        if (c.status == 200) {
            EXPECT_EQ(parse_generated(r.body).password.size(), static_cast<size_t>(c.length));
        } else {
            EXPECT_EQ(r.body, "Password length too large");
        }
    }
    const std::string longest(64, '~');
    auto ok = take(generate_passphrase(255, longest.c_str()));
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(count_in(parse_generated(ok.body).password, "~"), 254u * 64u);
    auto refused = take(generate_passphrase(255, (longest + "~").c_str()));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "Separator too long");
}
