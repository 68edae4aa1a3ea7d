// The texts the user sees, by their English key, looked up under one context through Qt's translators: both
// programs install the catalogue of the user's language (desktop::installTexts); a key without a text shows
// itself. Write each key as a literal, so that scripts/extract-texts lists it for the catalogues, and apply
// .arg() to what the lookup returns, never to the key.
#pragma once

#include <QString>

namespace hearthcore::screens {

// The context the programs' string tables are written under.
inline constexpr const char *kStringTableContext = "Quenlock";

QString localized(const QString &key);
QString localizedWithComment(const QString &key, const QString &comment);

}  // namespace hearthcore::screens
