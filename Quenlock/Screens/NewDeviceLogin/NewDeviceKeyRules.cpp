#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyRules.h"

#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::SecretString;
using hearthcore::screens::localized;

namespace {

bool isKeyCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Upper-cased first, then A-Z and 0-9 only: the order matters for letters whose capital is two letters.
QString keyCharacters(const QString &text) {
    const QString upper = text.toUpper();
    QString out;
    out.reserve(upper.size());
    for (QChar c : upper)
        if (isKeyCharacter(c)) out.append(c);
    return out;
}

void appendGroups(QString &out, const SecretString &plain, const QString &separator) {
    for (std::size_t i = 0; i < plain.size(); i += kNewDeviceKeySegmentLength) {
        out.append(separator);
        out.append(QString::fromLatin1(plain.data() + i, static_cast<qsizetype>(std::min<std::size_t>(
                                                             kNewDeviceKeySegmentLength, plain.size() - i))));
    }
}

}  // namespace

SecretString plainNewDeviceKey(const QString &text) {
    QString trimmed;
    trimmed.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace()) trimmed.append(c);
    if (trimmed.startsWith(QStringLiteral("BROM-"), Qt::CaseInsensitive)) {
        trimmed.remove(0, 5);
    } else if (trimmed.startsWith(QStringLiteral("BROM"), Qt::CaseInsensitive) &&
               keyCharacters(trimmed).size() == kNewDeviceKeyLength + 4) {
        // "BROM" run into the 25 characters.
        trimmed.remove(0, 4);
    }
    const QString kept = keyCharacters(trimmed);
    SecretString out;
    out.reserve(static_cast<std::size_t>(kept.size()));
    for (QChar c : kept) out.push_back(static_cast<char>(c.unicode()));
    return out;
}

SegmentEdit segmentAfterEdit(const QString &typed) {
    QString kept = keyCharacters(typed);
    SegmentEdit edit;
    edit.advance = kept.size() >= kNewDeviceKeySegmentLength;
    kept.truncate(kNewDeviceKeySegmentLength);
    edit.text = kept;
    return edit;
}

std::optional<std::array<QString, kNewDeviceKeySegmentCount>> distributedKey(const QString &pasted) {
    const SecretString plain = plainNewDeviceKey(pasted);
    if (plain.size() != static_cast<std::size_t>(kNewDeviceKeyLength)) return std::nullopt;
    std::array<QString, kNewDeviceKeySegmentCount> segments;
    for (int i = 0; i < kNewDeviceKeySegmentCount; ++i)
        segments[static_cast<std::size_t>(i)] =
            QString::fromLatin1(plain.data() + i * kNewDeviceKeySegmentLength, kNewDeviceKeySegmentLength);
    return segments;
}

bool isCompleteKey(const std::array<QString, kNewDeviceKeySegmentCount> &segments) {
    for (const QString &segment : segments)
        if (segment.size() != kNewDeviceKeySegmentLength) return false;
    return true;
}

QString displayNewDeviceKey(const SecretString &plain) {
    QString out = QStringLiteral("BROM");
    appendGroups(out, plain, QStringLiteral("-"));
    return plain.empty() ? QStringLiteral("BROM-") : out;
}

QString spacedNewDeviceKey(const SecretString &plain) {
    QString out = QStringLiteral("BROM");
    appendGroups(out, plain, QStringLiteral(" - "));
    return out;
}

QString invalidNewDeviceKeyMessage() {
    return localized(QStringLiteral("Grr… You'll need a valid new device key"));
}

QString newDeviceLoginFailureMessage(const hearthcore::SharedError &error) {
    switch (error.area<hearthcore::ApiError>().value_or(hearthcore::ApiError::other)) {
        case hearthcore::ApiError::forbidden:
            return localized(QStringLiteral("Rawr! That email, password and device key do not match"));
        case hearthcore::ApiError::cantReachApi:
            return localized(
                QStringLiteral("Grr? Can you double check your internet connection. Seems like you're offline"));
        default:
            return localized(QStringLiteral("Rawr! Something went wrong, please try again"));
    }
}

}  // namespace quenlock
