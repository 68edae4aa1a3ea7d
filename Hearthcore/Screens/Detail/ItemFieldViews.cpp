#include "Hearthcore/Screens/Detail/ItemFieldViews.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTextEdit>

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Screens/Detail/FormFieldRules.h"

namespace hearthcore::screens {

using namespace desktop;

// --- the base field

struct BaseItemFieldView::Clicks final : TooltipClickDelegate {
    QPointer<BaseItemFieldView> view;
    void tooltipClicked(TooltipType type) override {
        if (view) view->tooltipClicked(type);
    }
};

double BaseItemFieldView::standardHeight() {
    return MAINAPP.load() ? 33 : 28;
}

void BaseItemFieldView::setTitle(const QString &title) {
    titleView_->setText(title);
    // The title sits beside the content, not with the editors, so it cannot be their label: they are named.
    for (QLineEdit *editor : contentView_->findChildren<QLineEdit *>()) editor->setAccessibleName(title);
    for (QTextEdit *editor : contentView_->findChildren<QTextEdit *>()) editor->setAccessibleName(title);
}

BaseItemFieldView::BaseItemFieldView()
    : hoverColor(palette::qlHoverTextFieldColor()),
      titleView_(new QLabel(this)),
      contentView_(new QLView(this)),
      tooltipOverlay_(new QLView(this)),
      clicks_(std::make_shared<Clicks>()) {
    clicks_->view = this;
    resize(512, int(standardHeight()));
    const bool mainApp = MAINAPP.load();
    titleView_->setAlignment((mainApp ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    titleView_->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = titleView_->font();
    font.setPixelSize(14);
    titleView_->setFont(font);
    contentView_->layer().cornerRadius = 3;
    tooltipOverlay_->hide();
    tooltipOverlay_->raise();
    tooltipRightPadding_ = mainApp ? 4 : 2.5 * kPadding;
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    layOut();
}

BaseItemFieldView::~BaseItemFieldView() {
    clicks_->view = nullptr;
}

void BaseItemFieldView::setEditingMode(bool editing) {
    isEditing_ = editing;
    setupViewMode();
}

void BaseItemFieldView::setHasTitle(bool hasTitle) {
    hasTitle_ = hasTitle;
    titleView_->setHidden(!hasTitle_);
    if (MAINAPP.load()) {
        tooltipRightPadding_ = 4;
    } else {
        tooltipRightPadding_ = hasTitle_ ? 2.5 * kPadding : kPadding;
    }
    layOut();
}

QRectF BaseItemFieldView::contentFrame() const {
    const bool mainApp = MAINAPP.load();
    const double top = !mainApp && hasTitle_ ? 12.5 + standardHeight() : 0;
    if (mainApp) return {kTitleWidth + kTitleGap, top, contentWidth_, height() - top};
    return {0, top, double(width()), height() - top};
}

void BaseItemFieldView::layOut() {
    const bool mainApp = MAINAPP.load();
    titleView_->setGeometry(
        QRectF(mainApp ? 0 : 2 * kPadding, mainApp ? 0 : 12.5, kTitleWidth, standardHeight()).toRect());
    const QRectF content = contentFrame();
    contentView_->setGeometry(content.toRect());
    const QRectF overlay(content.right() + overlayRight_ - overlayWidth_, content.top() + overlayTop_, overlayWidth_,
                         content.height() + overlayHeight_);
    tooltipOverlay_->setGeometry(overlay.toRect());
    const auto buttons = tooltipButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setGeometry(int(kPadding + i * QLTooltipButton::kWidth), 0, QLTooltipButton::kWidth,
                                tooltipOverlay_->height());
}

void BaseItemFieldView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layOut();
}

std::vector<QLTooltipButton *> BaseItemFieldView::tooltipButtons() const {
    const auto children = tooltipOverlay_->findChildren<QLTooltipButton *>(QString(), Qt::FindDirectChildrenOnly);
    return {children.begin(), children.end()};
}

void BaseItemFieldView::setupViewMode() {
    std::vector<TooltipType> options = isEditing_ ? editHoverOptions() : viewHoverOptions();
    if (currentHoverOptions_ && *currentHoverOptions_ == options) return;
    currentHoverOptions_ = options;
    for (QLTooltipButton *button : tooltipButtons()) delete button;
    contentWidth_ = widthOf(isEditing_ ? editModeWidth() : viewModeWidth());
    overlayTop_ = isEditing_ ? 2.5 : 0;
    overlayRight_ = isEditing_ ? -2.5 : 0;
    overlayHeight_ = isEditing_ ? -5 : 0;
    overlayWidth_ = QLTooltipButton::kWidth * double(options.size()) + tooltipRightPadding_ + kPadding;
    for (TooltipType type : options) {
        auto *button = new QLTooltipButton(type, clicks_, tooltipOverlay_);
        button->show();
    }
    layOut();
    update();
}

void BaseItemFieldView::tooltipClicked(TooltipType type) {
    if (type != TooltipType::copy) return;
    auto *field = dynamic_cast<ItemField *>(this);
    if (!field) return;
    if (auto delegate = field->delegate()) {
        delegate->formFieldViewDidPressCopy(*field);
        return;
    }
    // Through the clipboard service, which marks the value as a secret and takes it off again.
    if (auto clipboard = service<ClipboardService>()) clipboard->copyToClipboard(field->copyValue().toStdString());
}

void BaseItemFieldView::setHovered(bool hovered) {
    tooltipOverlay_->setVisible(hovered);
    updateLayer();
    update();
}

void BaseItemFieldView::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void BaseItemFieldView::mouseMoveEvent(QMouseEvent *event) {
    QWidget::mouseMoveEvent(event);
    if (tooltipOverlay_->isHidden()) setHovered(true);
}

void BaseItemFieldView::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void BaseItemFieldView::updateLayer() {
    const bool hovered = !tooltipOverlay_->isHidden();
    contentView_->layer().backgroundColor = !hovered || isEditing_ ? QColor(Qt::transparent) : hoverColor;
    tooltipOverlay_->layer().backgroundColor =
        tooltipBackgroundColorOverride.value_or(isEditing_ ? QColor(Qt::transparent) : hoverColor);
    contentView_->layer().setNeedsDisplay();
    tooltipOverlay_->layer().setNeedsDisplay();
}

// --- the text field

TextItemFieldView::TextItemFieldView() : textView_(new QLTextInputView(std::nullopt, contentView())) {
    contentView()->layer().borderColor = QColor(0, 0, 0, int(0.1 * 255));
    auto *layout = new QHBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textView_);
}

void TextItemFieldView::setupViewMode() {
    BaseItemFieldView::setupViewMode();
    setHidden(false);
    textView_->setEditable(isEditing());
    hoverColor = Qt::transparent;
    updateLayer();
}

void TextItemFieldView::updateLayer() {
    BaseItemFieldView::updateLayer();
    Layer &content = contentView()->layer();
    if (isEditing()) content.backgroundColor = isDarkMode() ? QColor(0, 0, 0, 51) : QColor(255, 255, 255, 102);
    content.borderWidth = isEditing() ? 1 : 0;
}

void TextItemFieldView::focusInEvent(QFocusEvent *event) {
    if (isEditing()) {
        textView_->inputField().setFocus(event->reason());
        return;
    }
    BaseItemFieldView::focusInEvent(event);
}

// --- the masked secret field

QFont SecureTextItemFieldView::revealedFont() {
    QFont font(QStringLiteral("Roboto Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    font.setPointSizeF(13);
    return font;
}

SecureTextItemFieldView::SecureTextItemFieldView() = default;

QString SecureTextItemFieldView::text() const {
    return QString::fromUtf8(actualText_.data(), qsizetype(actualText_.size()));
}

void SecureTextItemFieldView::setText(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    actualText_.assign(utf8.constData(), std::size_t(utf8.size()));
    show();
}

void SecureTextItemFieldView::show() {
    TextItemFieldView::setText(isRevealed_ ? text() : secretMask(actualText_.empty()));
}

void SecureTextItemFieldView::setStringAttributes(std::optional<TextAttributes> attributes) {
    TextAttributes applied = attributes.value_or(TextAttributes{});
    if (isRevealed_)
        applied.font = revealedFont();
    else
        applied.baselineOffset = kMaskedBaselineOffset;
    textView()->setStringAttributes(applied);
}

void SecureTextItemFieldView::tooltipClicked(TooltipType type) {
    switch (type) {
        case TooltipType::reveal: {
            isRevealed_ = !isRevealed_;
            show();
            // The face goes with the state: the revealed face is laid on again only when revealed.
            TextAttributes current = stringAttributes().value_or(TextAttributes{});
            current.font.reset();
            setStringAttributes(current);
            break;
        }
        case TooltipType::copy:
            TextItemFieldView::tooltipClicked(type);
            break;
        default:
            break;
    }
}

// --- the date row

FormTextView::FormTextView(const QString &title, bool isFirstItem, QWidget *parent)
    : QWidget(parent), titleTextField_(new QLabel(title + ":", this)), valueTextField_(new QLabel(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, isFirstItem ? int(kFirstVerticalPadding) : 0, 0, 0);
    titleTextField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titleTextField_->setFixedWidth(int(BaseItemFieldView::kTitleWidth));
    layout->addWidget(titleTextField_);
    layout->addSpacing(int(BaseItemFieldView::kTitleGap));
    layout->addWidget(valueTextField_, 1);
    if (isFirstItem) height_ += kFirstVerticalPadding;
    setFixedHeight(int(height_));
}

void FormTextView::setValue(const QString &value) {
    valueTextField_->setText(value);
    setHidden(value.isEmpty());
}

// --- the row label

VaultItemsTextField::VaultItemsTextField(QWidget *parent) : QLabel(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
}

}  // namespace hearthcore::screens
