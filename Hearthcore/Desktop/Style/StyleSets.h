// The fixed styles of the item screens, made once each at first use, and the configurator that registers
// them under their dotted names (the main program does it once at the end of its start; the helper never).
#pragma once

#include <QLabel>
#include <QTextEdit>
#include <memory>

#include "Hearthcore/Desktop/Style/Style.h"

namespace hearthcore::desktop {

struct VaultDetailStyle {
    static std::shared_ptr<const Style<QLabel>> textField();  // 14 points, the label text colour
    static std::shared_ptr<const Style<QLabel>> dateText();   // 12 points, translucent grey
};

struct SecureNoteStyle {
    static std::shared_ptr<const Style<QTextEdit>> readOnlyText();  // the reading-mode look
};

struct FormfieldStyle {
    static std::shared_ptr<const Style<QLabel>> titleField();
    static std::shared_ptr<const Style<QLabel>> contentField();  // the very same style as titleField
};

// Sets the text colour of a label; an invalid colour puts back the palette's own.
void setLabelTextColor(QLabel &label, const QColor &colour);
void setLabelFont(QLabel &label, const QFont &font);
QFont systemFont(double pointSize);

struct StyleConfigurator {
    // Registers "VaultDetail.TextField", "VaultDetail.DateText" and "SecureNote.TextView.ReadOnly".
    void configure() const;
};

}  // namespace hearthcore::desktop
