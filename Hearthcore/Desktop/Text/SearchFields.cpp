#include "Hearthcore/Desktop/Text/SearchFields.h"

#include <QAction>
#include <QFocusEvent>

#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Desktop/Controls/Tooltip.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"

namespace hearthcore::desktop {
namespace {

// The kit's magnifier.
QIcon magnifier() {
    return QIcon(QPixmap::fromImage(kitIcon("magnifier").value_or(QImage())));
}

}  // namespace

SearchFieldDelegate::~SearchFieldDelegate() = default;

SearchField::SearchField(QWidget *parent) : QLineEdit(parent) {
    setAttribute(Qt::WA_MacShowFocusRect, false);
    appearanceSubscription_ =
        systemAppearanceChanged().addHandler(appearanceToken_, [this](int &, const bool &) { applyColours(); });
    applyColours();
}

SearchField::~SearchField() {
    if (appearanceSubscription_) appearanceSubscription_->dispose();
}

QColor SearchField::placeholderColor() const {
    return placeholderColor_.value_or(kitPalette(isDarkMode()).color(QPalette::Active, QPalette::PlaceholderText));
}

void SearchField::applyColours() {
    QPalette palette = this->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::PlaceholderText, placeholderColor());
    palette.setColor(QPalette::HighlightedText, selectedColor_);
    setPalette(palette);
}

void SearchField::setInsertionColor(const QColor &colour) {
    insertionColor_ = colour;
    applyColours();
}

void SearchField::setPlaceholderColor(std::optional<QColor> colour) {
    placeholderColor_ = std::move(colour);
    applyColours();
}

void SearchField::setSelectedColor(const QColor &colour) {
    selectedColor_ = colour;
    applyColours();
}

void SearchField::focusInEvent(QFocusEvent *event) {
    if (auto delegate = delegate_.lock()) delegate->searchFieldDidBecomeFirstResponder(*this);
    QLineEdit::focusInEvent(event);
}

bool SearchField::event(QEvent *event) {
    if (passOnShortcutOverride(event)) return false;
    return QLineEdit::event(event);
}

QLSearchField::QLSearchField(QWidget *parent) : QLineEdit(parent) {
    setFixedHeight(kHeight);
    setClearButtonEnabled(true);
    search_ = addAction(magnifier(), QLineEdit::LeadingPosition);
}

void QLSearchField::setSearchIconPath(std::optional<QString> name) {
    searchIconPath_ = std::move(name);
    if (!searchIconPath_) {
        search_->setIcon(magnifier());
        return;
    }
    const auto image = namedImage(*searchIconPath_);
    search_->setIcon(image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
}

}  // namespace hearthcore::desktop
