// The programs' catalogues: the shipped catalogue of the user's language gives localized() its texts, a key it
// has no text for and a language without a catalogue show the English key.
#include "Hearthcore/Desktop/System/Texts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace {

using hearthcore::desktop::installTexts;
using hearthcore::screens::localized;

TEST(Texts, TheLocalesCatalogueOrTheEnglishKey) {
    hearthcore::desktop::testApplication();
    struct Case {
        const char *locale;
        bool catalogue;
        const char *key;
        const char *shown;
    };
    const Case cases[] = {
        {"de_DE", true, "Lock", "Sperren"},
        {"de_AT", true, "Quit Quenlock", "Quenlock beenden"},  // the language's catalogue serves its regions
        {"de_DE", true, "Trash", "Trash"},                     // no text for it yet
        {"en_US", false, "Lock", "Lock"},
        {"fr_FR", false, "Lock", "Lock"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.key);
        QTranslator texts;
        EXPECT_EQ(installTexts(texts, QLocale(QString::fromLatin1(c.locale))), c.catalogue);
        EXPECT_EQ(localized(QString::fromUtf8(c.key)), QString::fromUtf8(c.shown));
    }
    // The translator leaves with its owner: the English texts again.
    EXPECT_EQ(localized(QStringLiteral("Lock")), QStringLiteral("Lock"));
}

}  // namespace
