// The texts the user sees, by their English key. Each program installs its own translations (a QTranslator
// over its own table), so the main app and the helper may show different texts for one key; a key without a
// translation shows itself.
#pragma once

#include <QString>

namespace hearthcore::screens {

// The context the programs' string tables are written under.
inline constexpr const char *kStringTableContext = "Quenlock";

QString localized(const QString &key);
QString localizedWithComment(const QString &key, const QString &comment);

}  // namespace hearthcore::screens
