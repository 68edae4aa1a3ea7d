// The password service over a scripted crypto core, a scripted or the real zxcvbn estimate, and preferences
// kept in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "Hearthcore/Core/Items/PasswordService.h"
#include "tests/support/memory_persistence.h"

using namespace hearthcore;
using servicesextra::MemoryPersistence;

namespace {

class ScriptedCore final : public PasswordGeneratorCore {
public:
    QLResult generatePassword(std::int32_t length, std::int32_t digits, std::int32_t capitals,
                              std::int32_t symbols) override {
        calls.push_back({length, digits, capitals, symbols});
        return answer;
    }
    QLResult generatePassphrase(std::int32_t words, const std::string &separator) override {
        calls.push_back({words});
        separators.push_back(separator);
        return answer;
    }
    QLResult answer;
    std::vector<std::vector<std::int32_t>> calls;
    std::vector<std::string> separators;
};

class ScriptedEstimator final : public CrackTimeEstimator {
public:
    double crackTimeSeconds(const std::string &password) override {
        rated.push_back(password);
        return seconds;
    }
    double seconds = 0;
    std::vector<std::string> rated;
};

struct PasswordServiceTest : ::testing::Test {
    std::shared_ptr<MemoryPersistence> defaults = std::make_shared<MemoryPersistence>();
    std::shared_ptr<ScriptedCore> core = std::make_shared<ScriptedCore>();
    std::shared_ptr<ScriptedEstimator> estimator = std::make_shared<ScriptedEstimator>();
    PasswordServiceImpl service{defaults, core, estimator};
};

TEST_F(PasswordServiceTest, CoreAnswersBecomePasswordsOnlyWhenWellFormed) {
    struct Case {
        const char *name;
        std::int32_t code;
        const char *body;  // nullptr: no body
        std::optional<Password> expected;
    };
    const Case cases[] = {
        {"plain", 200, R"({"password":"Xy3!ab","strength":42})", Password{"Xy3!ab", 42}},
        {"capped", 200, R"({"password":"p","strength":150})", Password{"p", 100}},
        {"huge", 200, R"({"password":"p","strength":18446744073709551615})", Password{"p", 100}},
        {"refused", 403, R"({"password":"p","strength":1})", std::nullopt},
        {"no body", 200, nullptr, std::nullopt},
        {"not json", 200, "password", std::nullopt},
        {"not an object", 200, R"(["p",1])", std::nullopt},
        {"password not text", 200, R"({"password":7,"strength":1})", std::nullopt},
        {"strength not integer", 200, R"({"password":"p","strength":1.5})", std::nullopt},
        {"strength missing", 200, R"({"password":"p"})", std::nullopt},
    };
    for (const auto &c : cases) {
        core->answer = QLResult{c.code, c.body ? std::optional<std::string>(c.body) : std::nullopt};
        EXPECT_EQ(service.generatePassword(20, 2, 3, 4), c.expected) << c.name;
        EXPECT_EQ(service.generatePassphrase(5, "_"), c.expected) << c.name;
    }
    // Arguments reach the core unchanged, unchecked.
    EXPECT_EQ(core->calls.front(), (std::vector<std::int32_t>{20, 2, 3, 4}));
    EXPECT_EQ(core->calls[1], std::vector<std::int32_t>{5});
    EXPECT_EQ(core->separators.front(), "_");
}

TEST_F(PasswordServiceTest, StrengthLevelsAtTheCrackTimeEdges) {
    const double t1of5 = 6 * std::pow(10.0, 4.5);  // about 1.9×10^5
    struct Case {
        double seconds;
        int scale;
        int level;
    } cases[] = {
        {1e3, 5, 1},
        {1e6, 5, 2},
        {1e10, 5, 3},
        {1e15, 5, 4},
        {6e18, 5, 5},
        {1e30, 5, 5},
        {std::nextafter(t1of5, 0), 5, 1},
        {t1of5, 5, 2},
        {std::nextafter(6e18, 0), 5, 4},
        {9.0, 100, 1},
        {9.2, 100, 2},
        {13.8, 100, 2},
        {14.0, 100, 3},
        {21.0, 100, 3},
        {21.2, 100, 4},
        {0, 100, 1},
        {1e-9, 2, 1},
        {std::nextafter(6e18, 0), 2, 1},
        {6e18, 2, 2},
        {0, 1, 1},
        {1e18, 1, 1},
        {6e18, 7, 7},
        {6e18, 1, 1},
        {std::nan(""), 5, 1},
    };
    for (const auto &c : cases) {
        estimator->seconds = c.seconds;
        EXPECT_EQ(service.getPasswordStrength("x", c.scale), c.level) << c.seconds << " on " << c.scale;
    }
    estimator->rated.clear();
    EXPECT_EQ(service.getPasswordStrength("", 5), 0);
    EXPECT_EQ(service.getPasswordStrength("", 1), 0);
    EXPECT_TRUE(estimator->rated.empty());
}

TEST_F(PasswordServiceTest, LongPasswordsAreRatedOnTheirFirst299Characters) {
    const std::string a300(300, 'a'), a301(301, 'a');
    service.getPasswordStrength(a300, 100);
    service.getPasswordStrength(a301, 100);
    // 301 characters of two code points each ("e" and a combining acute): cut at whole characters.
    std::string accented;
    for (int i = 0; i < 301; ++i) accented += "e\xCC\x81";
    service.getPasswordStrength(accented, 100);
    ASSERT_EQ(estimator->rated.size(), 3u);
    EXPECT_EQ(estimator->rated[0], a300);
    EXPECT_EQ(estimator->rated[1], std::string(299, 'a'));
    EXPECT_EQ(estimator->rated[2], accented.substr(0, 299 * 3));
}

TEST(PasswordStrength, CrackTimeIsHalfTheGuessesAtTenThousandASecond) {
    EXPECT_DOUBLE_EQ(crackTimeSecondsFromEntropyBits(0), 5e-5);
    EXPECT_DOUBLE_EQ(crackTimeSecondsFromEntropyBits(1), 1e-4);
    EXPECT_DOUBLE_EQ(crackTimeSecondsFromEntropyBits(20), 52.4288);

    // With libzxcvbn: a dictionary word is weak, a long random text tops the scale.
    PasswordServiceImpl real(std::make_shared<MemoryPersistence>(), std::make_shared<ScriptedCore>());
    EXPECT_EQ(real.getPasswordStrength("password", 5), 1);
    EXPECT_EQ(real.getPasswordStrength("qL7#vR2!mZ9$wT4&kP8*nX3@", 100), 100);
    EXPECT_EQ(real.getPasswordStrength("", 100), 0);
}

TEST_F(PasswordServiceTest, CharacterMakeUp) {
    struct Case {
        const char *password;
        CharacterPasswordProperties expected;  // length, letters, digits, symbols
    } cases[] = {
        {"ab1!", {4, 2, 1, 1}},
        {"a b", {3, 3, 0, 0}},  // a space is a letter
        {"~;", {2, 2, 0, 0}},   // so are the tilde and the semicolon
        {"!@#$%^&*(){}[]<>-_=+|\\/?,.:'\"", {29, 0, 0, 29}},
        {"0123456789", {10, 0, 10, 0}},
        {"e\xCC\x81\xD9\xA3", {2, 2, 0, 0}},  // one accented letter, one Arabic-Indic digit: whole characters
        {"", {0, 0, 0, 0}},
    };
    for (const auto &c : cases) EXPECT_EQ(service.getCharacterPasswordProperties(c.password), c.expected) << c.password;
}

TEST_F(PasswordServiceTest, PassphraseMakeUp) {
    struct Case {
        const char *passphrase;
        WordPasswordProperties expected;
    } cases[] = {
        {"alpha-beta-gamma", {3, PasswordSeparator::hyphen}},
        {"alpha beta", {2, PasswordSeparator::space}},
        {"alpha", {1, PasswordSeparator::hyphen}},
        {"a-b c.d", {4, PasswordSeparator::assorted}},
        {"a,b,c", {3, PasswordSeparator::comma}},
        {"a_b", {2, PasswordSeparator::underscore}},
        {"a.b.c.d.e", {5, PasswordSeparator::period}},
        {"a-b_c", {3, PasswordSeparator::assorted}},
    };
    for (const auto &c : cases) EXPECT_EQ(service.getWordPasswordProperties(c.passphrase), c.expected) << c.passphrase;
}

TEST(PasswordSeparators, RawValuesAndNames) {
    EXPECT_EQ(passwordSeparatorFromRawValue("-, _."), PasswordSeparator::assorted);
    EXPECT_EQ(passwordSeparatorFromRawValue("--"), std::nullopt);
    EXPECT_EQ(passwordSeparatorFromRawValue(""), std::nullopt);
    EXPECT_EQ(rawValue(PasswordSeparator::assorted).size(), 5u);
    const std::array<std::string, 5> raw{"-", ",", " ", "_", "."};
    EXPECT_EQ(allSeparators(), raw);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(passwordSeparatorFromRawValue(raw[i]), static_cast<PasswordSeparator>(i));
    }
    EXPECT_EQ(separatorNames(), (std::array<std::string, 5>{"Hyphen", "Comma", "Space", "Underscore", "Period"}));
}

TEST_F(PasswordServiceTest, GeneratorSettings) {
    service.persist(18, 2, 3, 4);
    service.persist(6, std::string("Underscore"));
    service.persist(UserDefaultKey::charactersActive, PropertyList(true));
    EXPECT_EQ(service.getValue(UserDefaultKey::length), PropertyList(18));
    EXPECT_EQ(service.getValue(UserDefaultKey::digits), PropertyList(2));
    EXPECT_EQ(service.getValue(UserDefaultKey::capitals), PropertyList(3));
    EXPECT_EQ(service.getValue(UserDefaultKey::symbols), PropertyList(4));
    EXPECT_EQ(service.getValue(UserDefaultKey::words), PropertyList(6));
    EXPECT_EQ(service.getValue(UserDefaultKey::separator), PropertyList("Underscore"));
    EXPECT_EQ(service.getValue(UserDefaultKey::charactersActive), PropertyList(true));

    service.resetDefaults();
    for (auto key : PasswordServiceImpl::passwordGeneratorSettingsKeys) EXPECT_EQ(service.getValue(key), std::nullopt);
}

TEST(PasswordServiceWithCore, GeneratesWhatWasAskedFor) {
    PasswordServiceImpl service(std::make_shared<MemoryPersistence>());
    const auto password = service.generatePassword(20, 3, 4, 5);
    ASSERT_TRUE(password);
    // The core also draws "`", ";" and "~", which the make-up counts as letters.
    const auto makeUp = service.getCharacterPasswordProperties(password->value);
    EXPECT_EQ(makeUp.length, 20);
    EXPECT_EQ(makeUp.digits, 3);
    EXPECT_LE(makeUp.symbols, 5);
    EXPECT_EQ(makeUp.letters + makeUp.symbols, 17);
    EXPECT_GE(password->strength, 0);
    EXPECT_LE(password->strength, 100);

    const auto passphrase = service.generatePassphrase(4, "_");
    ASSERT_TRUE(passphrase);
    // Some words of the list hold a hyphen, so only the separators are counted here.
    EXPECT_EQ(std::count(passphrase->value.begin(), passphrase->value.end(), '_'), 3);

    EXPECT_EQ(service.generatePassword(4, 3, 3, 3), std::nullopt);  // more required than the length
}

// Every multi-value write goes through persist(key, value), in a fixed order.
TEST(PasswordServiceWrites, GoThroughTheOverridableWrite) {
    struct Recording final : PasswordServiceImpl {
        using PasswordServiceImpl::PasswordServiceImpl;
        using PasswordServiceImpl::persist;
        void persist(UserDefaultKey key, const std::optional<PropertyList> &value) override {
            keys.push_back(key);
            PasswordServiceImpl::persist(key, value);
        }
        std::vector<UserDefaultKey> keys;
    };
    Recording service(std::make_shared<MemoryPersistence>(), std::make_shared<ScriptedCore>());
    service.persist(18, 2, 3, 4);
    service.persist(6, std::string("-"));
    service.resetDefaults();
    using K = UserDefaultKey;
    EXPECT_EQ(service.keys, (std::vector<K>{K::length, K::digits, K::symbols, K::capitals, K::words, K::separator,
                                            K::charactersActive, K::length, K::digits, K::capitals, K::symbols,
                                            K::words, K::separator}));
}

}  // namespace
