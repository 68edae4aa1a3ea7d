#include "Quenlock/Screens/Common/EmailAddress.h"

#include <algorithm>

namespace quenlock {

QString normalizedEmailAddress(const QString &typed) {
    return typed.trimmed().toLower();
}

NormalizedEdit normalizeWhileTyping(const QString &text, int cursor) {
    cursor = std::clamp(cursor, 0, static_cast<int>(text.size()));
    int leading = 0;
    while (leading < text.size() && text.at(leading).isSpace()) ++leading;
    // What stands before the caret, normalised on its own, is how long the caret's part is afterwards.
    const QString before = text.left(cursor).mid(std::min(leading, cursor)).toLower();
    NormalizedEdit edit;
    edit.text = normalizedEmailAddress(text);
    edit.cursor = std::min(static_cast<int>(before.size()), static_cast<int>(edit.text.size()));
    return edit;
}

}  // namespace quenlock
