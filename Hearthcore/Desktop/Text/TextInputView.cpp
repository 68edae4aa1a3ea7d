#include "Hearthcore/Desktop/Text/TextInputView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <cmath>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"

namespace hearthcore::desktop {

QLTextInputViewDelegate::~QLTextInputViewDelegate() = default;

// The inner field's reports, passed to the view.
struct QLTextInputView::FieldEvents final : QLTextFieldDelegate {
    QLTextInputView *view;
    explicit FieldEvents(QLTextInputView *owner) : view(owner) {}
    bool handleSpecialCharacter(QLineEdit &, KeyboardSelector) override { return false; }
    void focusDidChange(QLineEdit &, bool focused) override { view->focusChanged(focused); }
    void textDidChange(QLineEdit &) override { view->textEdited(); }
};

QLTextInputView::QLTextInputView(std::optional<TooltipType> tooltipType, QWidget *parent)
    : QLFocusRingView(parent), field_(new QLTextField(this)), events_(std::make_shared<FieldEvents>(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 4, 2);
    layout->setSpacing(2);
    field_->setFrame(false);
    field_->shouldFocus = false;  // the view decides its ring from the field's reports
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    field_->setDelegate(events_);
    QFont font = field_->font();
    font.setPixelSize(14);
    field_->setFont(font);
    baseFont_ = font;
    baseMargins_ = field_->textMargins();
    layout->addWidget(field_, 1);
    if (tooltipType) {
        icon_ = new QLTooltipButton(*tooltipType, {}, this);
        icon_->setFixedWidth(0);
        layout->addWidget(icon_);
    }
    // The ring shows its focus looks alone: no hover tint in either state.
    setHoverColors({QColor(Qt::transparent), QColor(Qt::transparent)});
    selectFocusInfo();
}

QLFocusStates QLTextInputView::defaultEditableFocusInfo() {
    // The control background of the kit's fields in the current appearance.
    const QColor background = kitFieldPalette(QPalette(), isDarkMode()).color(QPalette::Active, QPalette::Base);
    return {{2.5, palette::qlFocusRingFocusedColor(), std::nullopt},
            {0.5, palette::qlFocusRingDefaultColor(), background}};
}

QLFocusStates QLTextInputView::defaultNonEditableFocusInfo() {
    const QColor clear(Qt::transparent);
    return {{0, std::nullopt, clear}, {0, std::nullopt, clear}};
}

void QLTextInputView::setEditableFocusInfo(const QLFocusStates &info) {
    editableFocusInfo_ = info;
    selectFocusInfo();
}

void QLTextInputView::setNonEditableFocusInfo(const QLFocusStates &info) {
    nonEditableFocusInfo_ = info;
    selectFocusInfo();
}

void QLTextInputView::selectFocusInfo() {
    setFocusStatesInfo(isEditable() ? editableFocusInfo_ : nonEditableFocusInfo_);
}

QLTextInputView::~QLTextInputView() = default;

QString QLTextInputView::text() const {
    return field_->text();
}
void QLTextInputView::setText(const QString &text) {
    field_->setText(text);
    updateStyle();
}

void QLTextInputView::setStringAttributes(std::optional<TextAttributes> attributes) {
    stringAttributes_ = std::move(attributes);
    updateStyle();
}

void QLTextInputView::updateStyle() {
    // Whatever the text looked like before, it now has the attributes alone (or the field's own look).
    const bool styled = stringAttributes_ && !field_->text().isEmpty();
    if (!styled && !styled_) return;
    styled_ = styled;
    QFont font = styled && stringAttributes_->font ? *stringAttributes_->font : baseFont_;
    if (styled && stringAttributes_->letterSpacing)
        font.setLetterSpacing(QFont::AbsoluteSpacing, *stringAttributes_->letterSpacing);
    field_->setFont(font);
    setFieldTextColour(*field_, styled ? stringAttributes_->foreground : std::nullopt);
    // The line is centred in the field: a bottom margin of twice the offset raises it by the offset.
    QMargins margins = baseMargins_;
    if (styled && stringAttributes_->baselineOffset)
        margins.setBottom(margins.bottom() + int(std::lround(2 * *stringAttributes_->baselineOffset)));
    field_->setTextMargins(margins);
}
QString QLTextInputView::placeholder() const {
    return field_->placeholderText();
}
void QLTextInputView::setPlaceholder(const QString &placeholder) {
    // The placeholder is the input's only label: screen readers name the field by it too.
    if (field_->accessibleName().isEmpty() || field_->accessibleName() == field_->placeholderText())
        field_->setAccessibleName(placeholder);
    field_->setPlaceholderText(placeholder);
}
bool QLTextInputView::isEditable() const {
    return !field_->isReadOnly();
}

void QLTextInputView::setEditable(bool editable) {
    field_->setReadOnly(!editable);
    if (!editable) setFocused(false);
    selectFocusInfo();
}

void QLTextInputView::setShowIcon(bool show) {
    showIcon_ = show;
    if (icon_) icon_->setFixedWidth(show ? QLTooltipButton::kWidth : 0);
}

void QLTextInputView::mousePressEvent(QMouseEvent *event) {
    field_->setFocus(Qt::MouseFocusReason);
    event->accept();
}

void QLTextInputView::focusChanged(bool focused) {
    setFocused(isEditable() && focused);
}

void QLTextInputView::textEdited() {
    // Past the limit the text is cut back to its first characters; the delegate hears of the change either
    // way, so what it shows (a count, a warning) follows the text the field really holds.
    if (characterLimit_ && graphemeCount(field_->text()) > *characterLimit_) {
        field_->setText(firstGraphemes(field_->text(), std::max(0, *characterLimit_)));
    }
    updateStyle();
    if (auto delegate = delegate_.lock()) delegate->didTextChange();
}

}  // namespace hearthcore::desktop
