#include "Hearthcore/Screens/Detail/FormFieldView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Hearthcore/Screens/Detail/ItemFieldViews.h"

namespace hearthcore::screens {

using namespace desktop;

namespace {

const std::u32string kDigits = U"0123456789";

QLTextFieldFormatter digitsFormatter(std::int64_t maxLength) {
    return {maxLength, kDigits, std::nullopt};
}

// The next (or previous) widget in the focus chain that can take focus by keyboard.
QWidget *validKeyView(QWidget &from, bool next) {
    QWidget *candidate = next ? from.nextInFocusChain() : from.previousInFocusChain();
    while (candidate && candidate != &from) {
        if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isVisibleTo(candidate->window()) &&
            candidate->isEnabled())
            return candidate;
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    }
    return nullptr;
}

}  // namespace

// --- the ring of a small input

FormFocusRingView::FormFocusRingView(QWidget *parent) : QLFocusRingView(parent) {}

// --- the chooser

FormFieldPopupButton::FormFieldPopupButton(QWidget *parent) : QComboBox(parent) {
    setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
}

void FormFieldPopupButton::showPopup() {
    ++popupCount_;
    QComboBox::showPopup();
}

void FormFieldPopupButton::focusInEvent(QFocusEvent *event) {
    if (auto *ring = qobject_cast<QLFocusRingView *>(parentWidget())) ring->setFocused(true);
    QComboBox::focusInEvent(event);
    // Focus coming back from the list itself, or with the window, is no new arrival.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::OtherFocusReason) showPopup();
}

void FormFieldPopupButton::focusOutEvent(QFocusEvent *event) {
    // While its own list is open the button keeps its focused look.
    const bool toOwnList = event->reason() == Qt::PopupFocusReason || (view() && view()->isVisible());
    if (!toOwnList)
        if (auto *ring = qobject_cast<QLFocusRingView *>(parentWidget())) ring->setFocused(false);
    QComboBox::focusOutEvent(event);
}

void FormFieldPopupButton::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return) {
        showPopup();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

// --- the field

struct FormFieldView::InputEvents final : QLTextFieldDelegate {
    QPointer<FormFieldView> view;
    bool handleSpecialCharacter(QLineEdit &field, KeyboardSelector selector) override {
        return view && view->inputHandleSpecialCharacter(field, selector);
    }
    void focusDidChange(QLineEdit &field, bool focused) override {
        if (view) view->inputFocusDidChange(field, focused);
    }
    void textDidChange(QLineEdit &field) override {
        if (view) view->inputTextDidChange(field);
    }
};

FormFieldView::FormFieldView(QWidget *parent)
    : QWidget(parent),
      events_(std::make_shared<InputEvents>()),
      height_(FormFieldMetrics::defaultHeight()),
      focusHeight_(FormFieldMetrics::defaultHeight()) {
    events_->view = this;
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(4);
    grid_->setVerticalSpacing(0);

    gradient_ = new GradientView(this);
    title_ = new QLabel(this);
    ring_ = new QLFocusRingView(this);
    input_ = new QLTextField(ring_);
    secureInput_ = new QLSecureTextField(ring_);
    multiline_ = new QPlainTextEdit(ring_);
    multiline_->setFrameShape(QFrame::NoFrame);
    multiline_->hide();
    popup_ = new FormFieldPopupButton(ring_);
    caret_ = new QLabel(QStringLiteral("\u25BE"), ring_);
    mask_ = new QLabel(ring_);
    auto *ringLayout = new QHBoxLayout(ring_);
    ringLayout->setContentsMargins(6, 2, 6, 2);
    for (QWidget *w : {static_cast<QWidget *>(input_), static_cast<QWidget *>(secureInput_),
                       static_cast<QWidget *>(multiline_), static_cast<QWidget *>(popup_)})
        ringLayout->addWidget(w, 1);
    ringLayout->addWidget(caret_);
    ringLayout->addWidget(mask_);
    ringLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mask_->hide();
    input_->setFrame(false);
    secureInput_->setFrame(false);
    ring_->setUp(*input_, false);
    ring_->setUp(*secureInput_, false);

    mini1_ = new FormFocusRingView(this);
    mini2_ = new FormFocusRingView(this);
    for (FormFocusRingView *mini : {mini1_, mini2_}) {
        auto *field = new QLTextField(mini);
        field->setFrame(false);
        auto *layout = new QHBoxLayout(mini);
        layout->setContentsMargins(6, 2, 6, 2);
        layout->addWidget(field);
        mini->textField = field;
        mini->setUp(*field, false);
        mini->setFixedWidth(mini == mini1_ ? 48 : 64);
        mini->hide();
    }

    auto *inputRow = new QWidget(this);
    auto *inputLayout = new QHBoxLayout(inputRow);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    inputLayout->setSpacing(6);
    inputLayout->addWidget(ring_);
    inputLayout->addWidget(mini1_);
    inputLayout->addWidget(mini2_);
    inputLayout->addStretch(1);

    auto *buttons = new QWidget(this);
    buttonsStack_ = new QHBoxLayout(buttons);
    buttonsStack_->setContentsMargins(0, 0, 0, 0);
    buttonsStack_->setSpacing(0);
    copy_ = new QLTooltipButton(TooltipType::copy, {}, buttons);
    login_ = new QLTooltipButton(std::nullopt, {}, buttons);
    login_->setTitle(QStringLiteral("\u2197"));
    reveal_ = new QLTooltipButton(TooltipType::reveal, {}, buttons);
    reveal_->setCheckable(true);
    generate_ = new QLTooltipButton(std::nullopt, {}, buttons);
    generate_->setTitle(QStringLiteral("\u27F3"));
    for (QLTooltipButton *button : {copy_, login_, reveal_, generate_}) {
        button->setStyle(QLButtonStyle::transparent);
        buttonsStack_->addWidget(button);
    }
    connect(copy_, &QPushButton::clicked, this, &FormFieldView::copyPressed);
    connect(login_, &QPushButton::clicked, this, &FormFieldView::loginPressed);
    connect(reveal_, &QPushButton::clicked, this, &FormFieldView::revealPressed);
    connect(generate_, &QPushButton::clicked, this, &FormFieldView::generatePressed);
    connect(popup_, qOverload<int>(&QComboBox::activated), this, &FormFieldView::popupChanged);
    multiline_->installEventFilter(this);
    connect(multiline_, &QPlainTextEdit::textChanged, this, [this] {
        if (!multiline_->signalsBlocked()) inputTextDidChange(*multiline_);
    });
    WidgetControlEvents::of(*multiline_)
        .addTarget(
            this,
            [self = QPointer<FormFieldView>(this)] {
                if (self) self->inputFocusDidChange(*self->multiline_, true);
            },
            QLViewControlEvent::focused);
    WidgetControlEvents::of(*multiline_)
        .addTarget(
            this,
            [self = QPointer<FormFieldView>(this)] {
                if (self) self->inputFocusDidChange(*self->multiline_, false);
            },
            QLViewControlEvent::unfocused);

    bottomLine_ = new QFrame(this);
    desktop::makeDivider(*bottomLine_);

    // The main app sets the title in a column left of the input, the helper above it.
    const bool mainApp = MAINAPP.load();
    const int inputRowIndex = mainApp ? 0 : 1;
    grid_->addWidget(gradient_, 0, 0, 4, 3);
    grid_->addWidget(title_, 0, mainApp ? 0 : 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid_->addWidget(inputRow, inputRowIndex, 1);
    grid_->addWidget(buttons, inputRowIndex, 2, Qt::AlignLeft | Qt::AlignVCenter);
    grid_->addWidget(bottomLine_, 3, 0, 1, 3, Qt::AlignBottom);
    grid_->setColumnMinimumWidth(0, mainApp ? 165 : 8);
    grid_->setColumnStretch(1, 1);
    gradient_->lower();
    gradient_->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyLayout();
}

FormFieldView::~FormFieldView() {
    if (events_) events_->view = nullptr;
}

void FormFieldView::setup(const QString &title, FormFieldStyle style, FormFieldOptions options,
                          std::optional<std::vector<QString>> values, QWidget *accessoryView, bool isMultiline) {
    title_->setText(title);
    style_ = style;
    options_ = options;
    values_ = std::move(values);
    isMultiline_ = isMultiline;

    input_->hide();
    secureInput_->hide();
    const bool usesMultiline = isMultiline_ && style_ != FormFieldStyle::secureTextField;
    multiline_->setVisible(usesMultiline);
    if (!usesMultiline) textField()->show();

    ring_->removeTarget(this, QLViewControlEvent::mouseEntered);
    ring_->removeTarget(this, QLViewControlEvent::mouseExited);
    const QPointer<FormFieldView> self(this);
    ring_->addTarget(
        this,
        [self] {
            if (self) self->hover(true);
        },
        QLViewControlEvent::mouseEntered);
    ring_->addTarget(
        this,
        [self] {
            if (self) self->hover(false);
        },
        QLViewControlEvent::mouseExited);

    input_->setDelegate(events_);
    secureInput_->setDelegate(events_);
    for (FormFocusRingView *mini : {mini1_, mini2_})
        if (auto *field = miniField(mini)) field->setDelegate(events_);

    const auto configure = [](QLTooltipButton &button, const QString &normal, const QString &pressed,
                              TooltipDismissStyle dismiss) {
        button.texts = {normal, pressed};
        button.dismissStyle = dismiss;
    };
    using Kind = TooltipDismissStyle::Kind;
    configure(*copy_, localized("Copy"), localized("Copied"), {Kind::dismissWhenPressedAfterDelay, 0.7});
    configure(*login_, localized("Login"), {}, {Kind::dismissWhenPressed, 0});
    configure(*reveal_, localized("Reveal"), localized("Hide"), {Kind::toggle, 0});
    configure(*generate_, localized("Generate a password"), {}, {Kind::dismissWhenPressed, 0});

    updateButtonVisibilityUI(false);

    if (options.contains(FormFieldOptions::numeric)) {
        const QLTextFieldFormatter digits = digitsFormatter(std::numeric_limits<std::int64_t>::max());
        input_->setFormatter(digits);
        secureInput_->setValidator(new FormatterValidator(digits, secureInput_));
    } else {
        input_->setFormatter(std::nullopt);
        secureInput_->setValidator(nullptr);
    }

    const bool date = style_ == FormFieldStyle::dateMMYYField;
    if (auto *month = miniField(mini1_)) {
        month->setPlaceholderText(date ? QStringLiteral("MM") : QString());
        month->setFormatter(digitsFormatter(date ? 2 : std::numeric_limits<std::int64_t>::max()));
    }
    if (auto *yearField = miniField(mini2_)) {
        yearField->setPlaceholderText(date ? QStringLiteral("YYYY") : QString());
        yearField->setFormatter(digitsFormatter(date ? 4 : std::numeric_limits<std::int64_t>::max()));
    }

    popup_->clear();
    if (style_ == FormFieldStyle::selectorField && values_)
        for (const QString &value : *values_) popup_->addItem(value);

    addAccessoryView(accessoryView);

    // Every editor of the row reads under the row's title: the title labels the one in use, and the others
    // are named after it.
    title_->setBuddy(usesMultiline ? static_cast<QWidget *>(multiline_) : static_cast<QWidget *>(textField()));
    for (QWidget *editor : {static_cast<QWidget *>(input_), static_cast<QWidget *>(secureInput_),
                            static_cast<QWidget *>(multiline_), static_cast<QWidget *>(popup_)})
        editor->setAccessibleName(title);
    if (auto *month = miniField(mini1_)) month->setAccessibleName(title + QStringLiteral(", ") + localized("month"));
    if (auto *yearField = miniField(mini2_))
        yearField->setAccessibleName(title + QStringLiteral(", ") + localized("year"));

    if (!didRunInitialSetup_) {
        didRunInitialSetup_ = true;
        inputWidth_ = FormFieldMetrics::kInputDefaultWidth;
        if (isMultiline_) {
            *inputWidth_ -= 16;
            updateTextFieldHeightForMultiLineTextUI();
        }
    }
    setEditing(isEditing_);
}

QLineEdit *FormFieldView::textField() const {
    if (style_ == FormFieldStyle::secureTextField) return secureInput_;
    return input_;
}

QString FormFieldView::text() const {
    if (isMultiline_ && style_ != FormFieldStyle::secureTextField) return multiline_->toPlainText();
    return textField()->text();
}

void FormFieldView::setText(const QString &text) {
    if (isMultiline_ && style_ != FormFieldStyle::secureTextField) {
        if (multiline_->toPlainText() != text) {
            const QSignalBlocker block(multiline_);
            multiline_->setPlainText(text);
        }
    } else {
        textField()->setText(text);
        updateLegibleSecret();
    }
    if (style_ == FormFieldStyle::selectorField) {
        if (!text.isEmpty()) {
            popup_->setCurrentIndex(popup_->findText(text));
        } else if (popup_->count() > 0) {
            popup_->setCurrentIndex(popup_->count() - 1);
        }
    }
    updateButtonVisibilityUI(isHovering_);
    updateFormFieldVisibilityUI();
    updateTextFieldHeightForMultiLineTextUI();
}

int FormFieldView::month() const {
    auto *field = miniField(mini1_);
    return field ? expiryMonth(field->text()) : 0;
}

int FormFieldView::year() const {
    auto *field = miniField(mini2_);
    return field ? expiryYear(field->text()) : 0;
}

void FormFieldView::setMonth(int month) {
    if (month == this->month()) return;
    if (auto *field = miniField(mini1_)) field->setText(expiryMonthEntry(month));
    setText(style_ == FormFieldStyle::dateMMYYField ? expiryText(this->month(), year()) : QString());
}

void FormFieldView::setYear(int year) {
    if (year == this->year()) return;
    if (auto *field = miniField(mini2_)) field->setText(expiryYearEntry(year));
    setText(style_ == FormFieldStyle::dateMMYYField ? expiryText(month(), this->year()) : QString());
}

void FormFieldView::setFocused(bool focused) {
    isFocused_ = focused;
    update();
}

void FormFieldView::setEditing(bool editing) {
    isEditing_ = editing;
    isHovering_ = window() && window()->isVisible() && ring_->underMouse();
    setTextVisible(false);
    updateButtonVisibilityUI(isHovering_);
    updateFormFieldVisibilityUI();
    updateAccessoryViewSizeUI();
    updateTextFieldHeightForMultiLineTextUI();
    updateFieldWidths();
    updateEditability();
    updateRingColours();
}

void FormFieldView::updateEditability() {
    QLineEdit *field = textField();
    switch (style_) {
        case FormFieldStyle::selectorField:
            field->setReadOnly(true);
            field->setFocusPolicy(Qt::NoFocus);
            break;
        case FormFieldStyle::secureTextField:
            field->setReadOnly(!isEditing_);
            field->setFocusPolicy(isEditing_ ? Qt::StrongFocus : Qt::NoFocus);
            break;
        default:
            field->setReadOnly(!isEditing_);
            field->setFocusPolicy(isEditing_ ? Qt::StrongFocus : Qt::ClickFocus);
            break;
    }
    multiline_->setReadOnly(!isEditing_);
}

void FormFieldView::updateRingColours() {
    const QColor textBackground = desktop::kitPalette(desktop::isDarkMode()).color(QPalette::Base);
    for (QLFocusRingView *ring :
         {ring_, static_cast<QLFocusRingView *>(mini1_), static_cast<QLFocusRingView *>(mini2_)}) {
        QLFocusStates states = ring->focusStatesInfo();
        if (isEditing_) {
            ring->setHoverColors({textBackground, textBackground});
            states.on.borderColor = palette::qlFocusRingFocusedColor();
            states.off.borderColor = palette::qlDefaultControlBorderColor();
        } else {
            ring->setHoverColors({palette::qlHoverTextFieldColor(), QColor(Qt::transparent)});
            states.on.borderColor = QColor(Qt::transparent);
            states.off.borderColor = QColor(Qt::transparent);
        }
        ring->setFocusStatesInfo(states);
        ring->layer().setNeedsDisplay();
    }
}

void FormFieldView::updateButtonVisibilityUI(bool show) {
    if (show && options_) {
        const FormFieldButtons shown = formFieldButtons(style_, *options_, isEditing_, textEmpty(), true);
        copy_->setHidden(!shown.copy);
        login_->setHidden(!shown.login);
        reveal_->setHidden(!shown.reveal);
        generate_->setHidden(!shown.generate);
        inputWidthActive_ = shown.count() == 0;
        inputSpacingActive_ = shown.count() > 0;
    } else if (!show) {
        for (QLTooltipButton *button : {copy_, login_, reveal_, generate_}) button->hide();
        inputSpacingActive_ = false;
        inputWidthActive_ = true;
    }
    gradient_->useAlternate = isEditing_;
    gradient_->layer().setNeedsDisplay();
    applyLayout();
}

void FormFieldView::updateMask() {
    // A masked secret that is only shown, not edited, shows a mask of fixed length: its length stays unseen.
    const bool masked = style_ == FormFieldStyle::secureTextField && !isEditing_ && !isTextRevealed_;
    mask_->setText(masked ? secretMask(secureInput_->text().isEmpty()) : QString());
    mask_->setVisible(masked);
    secureInput_->setVisible(style_ == FormFieldStyle::secureTextField && !masked);
}

void FormFieldView::updateFormFieldVisibilityUI() {
    setHidden(!formFieldVisible(options_.value_or(FormFieldOptions()), isEditing_, textEmpty(), isActive_));
    caret_->hide();
    const bool date = style_ == FormFieldStyle::dateMMYYField;
    const bool selector = style_ == FormFieldStyle::selectorField;
    if (isEditing_) {
        mini1_->setVisible(date);
        mini2_->setVisible(date);
        if (selector) {
            popup_->show();
            caret_->show();
            ring_->show();
            input_->hide();
        }
        if (date) ring_->hide();
    } else {
        mini1_->hide();
        mini2_->hide();
        ring_->show();
        popup_->hide();
        if (!isMultiline_ || style_ == FormFieldStyle::secureTextField) textField()->show();
    }
    updateMask();
    gradient_->useAlternate = isEditing_;
    gradient_->layer().setNeedsDisplay();
}

void FormFieldView::updateAccessoryViewSizeUI() {
    if (!accessory_) return;
    const double inset =
        isEditing_ ? FormFieldMetrics::kAccessoryInsetEditing : FormFieldMetrics::kAccessoryInsetViewing;
    if (auto *wrapper = accessory_->parentWidget(); wrapper && wrapper->layout())
        wrapper->layout()->setContentsMargins(int(inset), int(FormFieldMetrics::kAccessoryPadding), int(inset),
                                              int(FormFieldMetrics::kAccessoryPadding));
    accessory_->update();
}

void FormFieldView::addAccessoryView(QWidget *view) {
    if (view) {
        if (accessory_) return;
        accessory_ = view;
        const double accessoryHeight = view->height();
        height_ = formFieldHeight(accessoryHeight);
        auto *wrapper = new QWidget(this);
        auto *layout = new QHBoxLayout(wrapper);
        layout->addWidget(view);
        view->setFixedHeight(int(accessoryHeight));
        grid_->addWidget(wrapper, 2, 1, 1, 2);
        updateAccessoryViewSizeUI();
    } else {
        height_ = FormFieldMetrics::defaultHeight();
        if (accessory_) {
            QWidget *wrapper = accessory_->parentWidget();
            accessory_ = nullptr;
            if (wrapper) wrapper->deleteLater();
        }
    }
    applyLayout();
}

double FormFieldView::heightForMultiLineTextUI() const {
    const double width = inputWidth_.value_or(FormFieldMetrics::kInputDefaultWidth);
    const int lines = numberOfLines(text(), QSizeF(width, 0), multiline_->font());
    return multilineTextHeight(lines);
}

void FormFieldView::updateTextFieldHeightForMultiLineTextUI() {
    if (!isMultiline_ || multilineUpdateQueued_) return;
    // After the current event, from the text as it is then; several requests in a row measure once.
    multilineUpdateQueued_ = true;
    Queue::main()->async([self = QPointer<FormFieldView>(this)] {
        if (!self) return;
        self->multilineUpdateQueued_ = false;
        self->applyMultilineHeight();
    });
}

void FormFieldView::applyMultilineHeight() {
    const double lines = (heightForMultiLineTextUI() - 2 * FormFieldMetrics::kMultilineHeightPadding) /
                         FormFieldMetrics::kMultilinePerLineHeight;
    height_ = multilineFieldHeight(int(std::lround(lines)), isEditing_);
    focusHeight_ = height_;
    applyLayout();
    multiline_->ensureCursorVisible();
}

void FormFieldView::updateFieldWidths() {
    if (const auto width = formFieldShortWidth(style_, options_.value_or(FormFieldOptions()), isMultiline_, isEditing_))
        inputWidth_ = *width;
    applyLayout();
}

void FormFieldView::applyLayout() {
    setFixedHeight(int(std::ceil(height_)));
    if (isMultiline_) ring_->setFixedHeight(int(std::ceil(focusHeight_)) - 2);
    QWidget *input = isMultiline_ && style_ != FormFieldStyle::secureTextField ? static_cast<QWidget *>(multiline_)
                                                                               : static_cast<QWidget *>(textField());
    if (inputWidthActive_ && inputWidth_) {
        input->setFixedWidth(int(*inputWidth_));
    } else {
        input->setMinimumWidth(0);
        input->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void FormFieldView::setTextVisible(bool visible) {
    if (isTextRevealed_ == visible) return;
    isTextRevealed_ = visible;
    reveal_->setChecked(visible);
    if (!visible) reveal_->resetToggleState();
    if (style_ == FormFieldStyle::secureTextField) {
        secureInput_->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
        // A revealed secret reads in the mono face, so that O and 0, l and 1 differ.
        secureInput_->setFont(visible ? SecureTextItemFieldView::revealedFont() : QFont());
        updateLegibleSecret();
    }
    updateMask();
}

void FormFieldView::updateLegibleSecret() {
    // A revealed secret shows in its legible form: dashes, digits and the other characters each in their own
    // face and colour. A masked one shows its mask in the field's own look.
    if (style_ != FormFieldStyle::secureTextField) return;
    legibleFormats_ = isTextRevealed_ ? makeKeyLegible(secureInput_->text(), kLegibleFontSize).formats
                                      : QList<QTextLayout::FormatRange>();
    setTextFormats(*secureInput_, legibleFormats_);
}

void FormFieldView::setLoginButtonEnabled(bool enabled) {
    login_->setEnabled(enabled);
}

std::vector<QWidget *> FormFieldView::tabOrderViews() const {
    switch (style_) {
        case FormFieldStyle::dateMMYYField: {
            auto *month = miniField(mini1_);
            auto *yearField = miniField(mini2_);
            if (!month || !yearField) return {};
            return {month, yearField};
        }
        case FormFieldStyle::selectorField:
            return {popup_};
        default:
            if (isMultiline_ && style_ != FormFieldStyle::secureTextField) return {multiline_};
            return {textField()};
    }
}

void FormFieldView::connectKeyViews(const std::vector<QWidget *> &views) {
    std::vector<QWidget *> chain;
    for (QWidget *view : views) {
        if (!view) continue;
        if (auto *field = qobject_cast<FormFieldView *>(view)) {
            for (QWidget *inner : field->tabOrderViews()) chain.push_back(inner);
        } else {
            chain.push_back(view);
        }
    }
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void FormFieldView::makeFirstResponder() {
    if (window()) tabOrderViews().empty() ? textField()->setFocus() : tabOrderViews().front()->setFocus();
}

void FormFieldView::hover(bool entered) {
    updateButtonVisibilityUI(entered);
    isHovering_ = entered;
    if (EXTENSION.load()) bottomLine_->setVisible(!entered);
}

void FormFieldView::inputTextDidChange(QWidget &input) {
    if (!isMultiline_) {
        if (auto *line = qobject_cast<QLineEdit *>(&input)) {
            if (auto edited = removingLineBreaks(line->text(), line->cursorPosition())) {
                line->setText(edited->text);
                line->setCursorPosition(edited->caret);
            }
        }
    }
    if (style_ == FormFieldStyle::dateMMYYField && &input != input_)
        input_->setText(month() == 0 ? QString() : expiryText(month(), year()));
    updateButtonVisibilityUI(isHovering_);
    updateTextFieldHeightForMultiLineTextUI();
    if (&input == secureInput_) updateLegibleSecret();
    if (auto delegate = delegate_.lock()) delegate->formFieldViewTextDidChange(*this);
}

void FormFieldView::inputFocusDidChange(QWidget &input, bool focused) {
    if (!focused) {
        const QString trimmed = text().trimmed();
        if (trimmed != text()) setText(trimmed);
    }
    setFocused(focused);
    if (&input == secureInput_) updateLegibleSecret();
    if (auto delegate = delegate_.lock()) delegate->formFieldViewFocusDidChange(*this, focused);
}

bool FormFieldView::inputHandleSpecialCharacter(QWidget &input, KeyboardSelector selector) {
    if (!isEditing_) return false;
    auto delegate = delegate_.lock();
    if (delegate && delegate->formFieldViewDidPressKeyboardSelector(*this, selector)) return true;
    switch (selector) {
        case KeyboardSelector::Escape:
            if (delegate) delegate->formFieldViewShouldCancel(*this);
            return true;
        case KeyboardSelector::Enter:
            if (isMultiline_) return false;
            if (delegate) delegate->formFieldViewDidSave(*this);
            return true;
        case KeyboardSelector::Down:
        case KeyboardSelector::Up: {
            if (isMultiline_) return false;
            QWidget *target = validKeyView(input, selector == KeyboardSelector::Down);
            if (!target) return false;
            target->setFocus(Qt::OtherFocusReason);
            return true;
        }
        default:
            return false;
    }
}

bool FormFieldView::eventFilter(QObject *watched, QEvent *event) {
    // The multi-line input's key commands take the same road as the single-line inputs'; what nobody
    // consumes (a line break, a tab) the editor inserts itself.
    if (watched == multiline_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (const auto selector = keyboardSelectorFor(key->key(), key->modifiers()))
            if (inputHandleSpecialCharacter(*multiline_, *selector)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FormFieldView::copyPressed() {
    if (auto delegate = delegate_.lock()) delegate->formFieldViewDidPressCopy(*this);
}

void FormFieldView::loginPressed() {
    if (auto delegate = delegate_.lock()) delegate->formFieldViewDidPressLogin(*this);
}

void FormFieldView::revealPressed() {
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    setTextVisible(!isTextRevealed_);
    if (auto delegate = delegate_.lock()) delegate->formFieldViewDidPressReveal(*this);
}

void FormFieldView::generatePressed() {
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    if (auto delegate = delegate_.lock()) delegate->formFieldViewDidPressGeneratePassword(*this, *generate_);
}

void FormFieldView::popupChanged() {
    QString value;
    if (popup_->currentIndex() >= 0) {
        value = popup_->currentText();
    } else if (values_ && !values_->empty()) {
        value = values_->back();
    }
    input_->setText(value);
    if (auto delegate = delegate_.lock()) delegate->formFieldViewSelectorDidChange(*this, input_->text());
}

}  // namespace hearthcore::screens
