// The screens' one form of an e-mail address, and the caret of a field that is kept in that form as it is typed.
#include <gtest/gtest.h>

#include "Quenlock/Screens/Common/EmailAddress.h"

namespace {

using namespace quenlock;

TEST(EmailAddress, TheBlanksAroundGoAndEveryLetterIsLowerCase) {
    const std::pair<QString, QString> cases[] = {
        {"me@example.com", "me@example.com"},
        {"Me@Example.COM", "me@example.com"},
        {"  me@example.com \t", "me@example.com"},
        {QString::fromUtf8("ÉLODIE@Exemple.fr"), QString::fromUtf8("élodie@exemple.fr")},
        {"   ", ""},
    };
    for (const auto &[typed, expected] : cases)
        EXPECT_EQ(normalizedEmailAddress(typed), expected) << typed.toStdString();
}

TEST(EmailAddress, TheCaretKeepsItsPlaceAmongTheCharactersThatStay) {
    struct Case {
        QString text;
        int cursor;
        QString expected;
        int expectedCursor;
    };
    const Case cases[] = {
        {"mE", 2, "me", 2},                // typed at the end
        {"mXe@x.com", 2, "mxe@x.com", 2},  // typed in the middle
        {" me@x.com", 1, "me@x.com", 0},   // a leading blank typed at the start goes
        {"me@x.com ", 9, "me@x.com", 8},   // a trailing blank goes, the caret stays at the end
        {"  Me@x.com", 5, "me@x.com", 3},  // leading blanks before the caret
        {"me@x.com", 99, "me@x.com", 8},   // a caret past the end
    };
    for (const Case &c : cases) {
        const NormalizedEdit edit = normalizeWhileTyping(c.text, c.cursor);
        EXPECT_EQ(edit.text, c.expected) << c.text.toStdString();
        EXPECT_EQ(edit.cursor, c.expectedCursor) << c.text.toStdString();
    }
}

}  // namespace
