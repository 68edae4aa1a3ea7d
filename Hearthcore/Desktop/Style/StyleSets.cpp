#include "Hearthcore/Desktop/Style/StyleSets.h"

#include <QApplication>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"

namespace hearthcore::desktop {

QFont systemFont(double pointSize) {
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    return font;
}

void setLabelTextColor(QLabel &label, const QColor &colour) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText,
                     colour.isValid() ? colour : kitPalette(isDarkMode()).color(QPalette::WindowText));
    label.setPalette(palette);
}

void setLabelFont(QLabel &label, const QFont &font) {
    label.setFont(font);
}

namespace {
std::shared_ptr<const Style<QLabel>> labelStyle(double size, const QColor &colour) {
    return Style<QLabel>::make({
        StyleProp<QLabel>::set("font", systemFont(size), &setLabelFont),
        StyleProp<QLabel>::set("textColor", colour, &setLabelTextColor),
    });
}
}  // namespace

std::shared_ptr<const Style<QLabel>> VaultDetailStyle::textField() {
    // A named colour: looked up in the catalogue each time the style applies, so the label takes the variant
    // of the appearance then current; assigned (as the palette's own) even when the catalogue has none.
    static const std::shared_ptr<const Style<QLabel>> style = Style<QLabel>::make({
        StyleProp<QLabel>::set("font", systemFont(14), &setLabelFont),
        StyleProp<QLabel>::set("textColor", QString("QLLabelTextColor"),
                               [](QLabel &label, const QString &name) {
                                   setLabelTextColor(label, catalogueColor(name.toStdString()).value_or(QColor()));
                               }),
    });
    return style;
}

std::shared_ptr<const Style<QLabel>> VaultDetailStyle::dateText() {
    // The secondary text colour of the appearance (a faded grey would read at less than 2:1 on white).
    static const std::shared_ptr<const Style<QLabel>> style = Style<QLabel>::make({
        StyleProp<QLabel>::set("font", systemFont(12), &setLabelFont),
        StyleProp<QLabel>::set("textColor", QString("QLSubTextColor"),
                               [](QLabel &label, const QString &name) {
                                   setLabelTextColor(label, catalogueColor(name.toStdString())
                                                                .value_or(QColor::fromRgbF(162 / 255.0f, 162 / 255.0f,
                                                                                           162 / 255.0f, 0.7f)));
                               }),
    });
    return style;
}

std::shared_ptr<const Style<QTextEdit>> SecureNoteStyle::readOnlyText() {
    static const auto style = Style<QTextEdit>::make({StyleProp<QTextEdit>::call(&useReadingModeStyle)});
    return style;
}

std::shared_ptr<const Style<QLabel>> FormfieldStyle::titleField() {
    static const auto style = labelStyle(14, colorFromHex("#202020"));
    return style;
}

std::shared_ptr<const Style<QLabel>> FormfieldStyle::contentField() {
    return titleField();
}

void StyleConfigurator::configure() const {
    registered(VaultDetailStyle::textField(), "VaultDetail.TextField");
    registered(VaultDetailStyle::dateText(), "VaultDetail.DateText");
    registered(SecureNoteStyle::readOnlyText(), "SecureNote.TextView.ReadOnly");
}

}  // namespace hearthcore::desktop
