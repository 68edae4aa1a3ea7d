// The bridge: results are copied and released once, bodies arrive unchanged, integers pass in their order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Hearthcore/Core/Encryption/QLEncryptionHelper.h"

using namespace hearthcore;

namespace {
ExternalResult coreResult(int32_t status, const char *text) {
    return ExternalResult{
        status, static_cast<char *>(std::memcpy(std::malloc(std::strlen(text) + 1), text, std::strlen(text) + 1))};
}
}  // namespace

TEST(QLResult, CopiesTheCoreText) {
    struct Case {
        int32_t status;
        const char *text;
        std::optional<std::string> body;
    } cases[] = {
        {403, "Keyring not initialised", "Keyring not initialised"},
        {200, "Привет, мир", "Привет, мир"},
        {200, "", ""},
        {200, "bad \xC3\x28 bytes", std::nullopt},
        {403, "\xED\xA0\x80", std::nullopt},  // an encoded surrogate
    };
    for (const auto &c : cases) {
        QLResult r = QLResult::qlResultWith(coreResult(c.status, c.text));  // ASan reports a leak or double free
        EXPECT_EQ(r.code, c.status);
        EXPECT_EQ(r.body, c.body) << c.text;
    }
}

TEST(QLEncryptionHelper, GeneratorsTakeTheirArgumentsInOrder) {
    QLEncryptionHelper helper;
    helper.initialiseLibrary();
    helper.initialiseLibrary();  // a repeat call returns at once
    QLResult r = helper.generatePassword(20, 3, 4, 5);
    ASSERT_EQ(r.code, 200) << r.body.value_or("");
    auto password = nlohmann::json::parse(*r.body).at("password").get<std::string>();
    ASSERT_EQ(password.size(), 20u);
    int digits = 0, capitals = 0, lower = 0;
    for (char c : password) {
        digits += c >= '0' && c <= '9';
        capitals += c >= 'A' && c <= 'Z';
        lower += c >= 'a' && c <= 'z';
    }
    EXPECT_EQ(digits, 3);
    EXPECT_EQ(capitals, 4);
    EXPECT_EQ(20 - digits - capitals - lower, 5);

    r = helper.generatePassphrase(4, "~");
    ASSERT_EQ(r.code, 200) << r.body.value_or("");
    auto phrase = nlohmann::json::parse(*r.body).at("password").get<std::string>();
    EXPECT_EQ(std::count(phrase.begin(), phrase.end(), '~'), 3);
}

// The core reads texts up to their first NUL: a text holding one is refused before the call, never cut short.
TEST(QLEncryptionHelper, TextsWithANulByteAreRefused) {
    using namespace std::string_literals;
    QLEncryptionHelper helper;
    helper.initialiseLibrary();
    SecretString plain = "what the buffer held before";
    for (const QLResult &r :
         {helper.validateEmail("anna@example.com\0tail"s), helper.getHostRoot("example.com\0x"s),
          helper.generatePassphrase(4, "~\0~"s), helper.encryptSecretMessage("secret\0tail"s),
          helper.decryptText("{}\0{}"s, "GEN"), helper.decryptText("{}", "GEN\0"s),
          helper.decryptTextInto("{}\0{}"s, "GEN", plain), helper.decryptTextInto("{}", "GEN\0"s, plain)}) {
        EXPECT_EQ(r.code, 403);
        EXPECT_EQ(r.body, std::optional<std::string>(kTextWithNulMessage));
    }
    EXPECT_TRUE(plain.empty());
    EXPECT_EQ(helper.getHostRoot("example.com").code, 403);  // no list loaded: the core's own answer
    EXPECT_NE(helper.getHostRoot("example.com").body, std::optional<std::string>(kTextWithNulMessage));
}
