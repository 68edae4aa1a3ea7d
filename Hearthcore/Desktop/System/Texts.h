// The programs' texts in the user's language. Their catalogues are built into the programs (":/i18n",
// quenlock_<language>.qm, from translations/*.ts); a key without a text in the catalogue, or a language without
// a catalogue, shows the English key.
#pragma once

class QLocale;
class QTranslator;

namespace hearthcore::desktop {

// Loads into `translator` the catalogue of the first of the locale's languages that has one and installs it for
// the application, which must exist. Returns false, installing nothing, when none of its languages has one.
bool installTexts(QTranslator &translator, const QLocale &locale);

}  // namespace hearthcore::desktop
