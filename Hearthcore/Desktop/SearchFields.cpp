#include "Desktop/SearchFields.h"

#include <QAction>
#include <QFocusEvent>

#include "Desktop/KeyTable.h"
#include "Desktop/Menu.h"
#include "Desktop/Tooltip.h"

namespace hearthcore::desktop {
namespace {

// The kit's magnifier.
QIcon magnifier() { return QIcon(QPixmap::fromImage(kitIcon("magnifier").value_or(QImage()))); }

}  // namespace

SearchFieldDelegate::~SearchFieldDelegate() = default;

SearchField::SearchField(QWidget *parent) : QLineEdit(parent) {
    setAttribute(Qt::WA_MacShowFocusRect, false);
    applyColours();
}

void SearchField::applyColours() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, placeholderColor_);
    palette.setColor(QPalette::HighlightedText, selectedColor_);
    setPalette(palette);
    // The caret takes the text colour of the style sheet's caret-color where the style supports it.
    setStyleSheet(QStringLiteral("QLineEdit { caret-color: %1; }").arg(insertionColor_.name(QColor::HexArgb)));
}

void SearchField::setInsertionColor(const QColor &colour) {
    insertionColor_ = colour;
    applyColours();
}

void SearchField::setPlaceholderColor(const QColor &colour) {
    placeholderColor_ = colour;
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
