#include "Hearthcore/Desktop/System/Texts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace hearthcore::desktop {

bool installTexts(QTranslator &translator, const QLocale &locale) {
    // Tries quenlock_de_DE, then quenlock_de, for each of the user's languages in turn.
    if (!translator.load(locale, QStringLiteral("quenlock"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        return false;
    }
    return QCoreApplication::installTranslator(&translator);
}

}  // namespace hearthcore::desktop
