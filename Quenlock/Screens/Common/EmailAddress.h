// The one form in which the app's screens hand an e-mail address on, whichever screen it was typed into: the
// blanks around it dropped and every letter in lower case. The web service keeps one account per address in
// this form, and the address is also the name the master password is proven under, so a screen that created an
// account with one form and logged in with another would not reach it.
#pragma once

#include <QString>

namespace quenlock {

QString normalizedEmailAddress(const QString &typed);

// The text of a field as it is typed, in the normalised form, and where the caret goes in it: the caret keeps
// its place among the characters that stay.
struct NormalizedEdit {
    QString text;
    int cursor = 0;
};
NormalizedEdit normalizeWhileTyping(const QString &text, int cursor);

}  // namespace quenlock
