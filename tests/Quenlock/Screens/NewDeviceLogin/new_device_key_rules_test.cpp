#include <gtest/gtest.h>

#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyRules.h"

namespace quenlock {
namespace {

using hearthcore::SecretString;
using hearthcore::SharedError;

std::string plain(const QString &text) {
    const SecretString key = plainNewDeviceKey(text);
    return std::string(key.begin(), key.end());
}

TEST(NewDeviceKeyRules, APlainKeyIsUpperCasedThenKeptToAsciiLettersAndDigits) {
    const struct {
        QString text;
        std::string key;
    } cases[] = {
        {"BROM-ABCDE-12345-FGHIJ-67890-KLMNP", "ABCDE12345FGHIJ67890KLMNP"},
        {"brom-abcde-12345-fghij-67890-klmnp", "ABCDE12345FGHIJ67890KLMNP"},
        {"Brom - ABCDE - 12345 - FGHIJ - 67890 - KLMNP", "ABCDE12345FGHIJ67890KLMNP"},
        {"BROMABCDE12345FGHIJ67890KLMNP", "ABCDE12345FGHIJ67890KLMNP"},
        {"  abcde12345fghij67890klmnp\n", "ABCDE12345FGHIJ67890KLMNP"},
        // A key that starts with the prefix's letters keeps them when there is no prefix.
        {"BROMA12345FGHIJ67890KLMNP", "BROMA12345FGHIJ67890KLMNP"},
        // No letter of another script, no digit of another script, no letter that upper-cases into two.
        {QString::fromUtf8("ÄBCDE١٢٣ßx"), "BCDESSX"},
        {QString::fromUtf8("ＡＢＣ"), ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(plain(c.text), c.key);
    }
}

TEST(NewDeviceKeyRules, ABoxKeepsFiveKeyCharactersAndIsFullAtFive) {
    const struct {
        QString typed;
        QString text;
        bool advance;
    } cases[] = {
        {"abc", "ABC", false},
        {"ab-c ", "ABC", false},
        {"abcde", "ABCDE", true},
        {"ABCDEF", "ABCDE", true},
        // Upper-cased before it is cut: "ß" becomes "SS" and both count.
        {QString::fromUtf8("abcß"), "ABCSS", true},
        {QString::fromUtf8("ab-é"), "AB", false},
        {"", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const SegmentEdit edit = segmentAfterEdit(c.typed);
        EXPECT_EQ(edit.text, c.text);
        EXPECT_EQ(edit.advance, c.advance);
    }
}

TEST(NewDeviceKeyRules, OnlyAWholeKeyIsSpreadOverTheBoxes) {
    const auto spread = distributedKey("brom-abcde-12345-fghij-67890-klmnp");
    ASSERT_TRUE(spread);
    EXPECT_EQ((*spread)[0], "ABCDE");
    EXPECT_EQ((*spread)[4], "KLMNP");
    EXPECT_TRUE(isCompleteKey(*spread));
    for (const char *other : {"ABCDE12345FGHIJ67890KLMN", "ABCDE12345FGHIJ67890KLMNPQ", "ABCDE"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(distributedKey(other));
    }
    EXPECT_FALSE(isCompleteKey({"ABCDE", "12345", "FGHIJ", "6789", "KLMNP"}));
}

TEST(NewDeviceKeyRules, DisplayForms) {
    const SecretString key("ABCDE12345FGHIJ67890KLMNP");
    EXPECT_EQ(displayNewDeviceKey(key), "BROM-ABCDE-12345-FGHIJ-67890-KLMNP");
    EXPECT_EQ(spacedNewDeviceKey(key), "BROM - ABCDE - 12345 - FGHIJ - 67890 - KLMNP");
    EXPECT_EQ(spacedNewDeviceKey(SecretString()), "BROM");
    EXPECT_EQ(plain(displayNewDeviceKey(key)), "ABCDE12345FGHIJ67890KLMNP");
    EXPECT_EQ(plain(spacedNewDeviceKey(key)), "ABCDE12345FGHIJ67890KLMNP");
}

TEST(NewDeviceKeyRules, EachLoginFailureHasItsLine) {
    const struct {
        SharedError error;
        QString line;
    } cases[] = {
        {SharedError::apiError(hearthcore::ApiError::forbidden),
         "Rawr! That email, password and device key do not match"},
        {SharedError::apiError(hearthcore::ApiError::cantReachApi),
         "Grr? Can you double check your internet connection. Seems like you're offline"},
        {SharedError::apiError(hearthcore::ApiError::rateLimited), "Rawr! Something went wrong, please try again"},
        {SharedError::vaultError(hearthcore::VaultError::sqlQuery), "Rawr! Something went wrong, please try again"},
        {SharedError::encryptionError(hearthcore::EncryptionError::srpAuth),
         "Rawr! Something went wrong, please try again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.name());
        EXPECT_EQ(newDeviceLoginFailureMessage(c.error), c.line);
    }
    EXPECT_EQ(invalidNewDeviceKeyMessage(), QString::fromUtf8("Grr… You'll need a valid new device key"));
}

}  // namespace
}  // namespace quenlock
