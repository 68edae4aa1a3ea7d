// The texts the user sees, by their English key, looked up under one context through Qt's translators. No
// catalogue ships yet, so every key shows itself; a program that installs a QTranslator for the context gets
// its texts.
#pragma once

#include <QString>

namespace hearthcore::screens {

// The context the programs' string tables are written under.
inline constexpr const char *kStringTableContext = "Quenlock";

QString localized(const QString &key);
QString localizedWithComment(const QString &key, const QString &comment);

}  // namespace hearthcore::screens
