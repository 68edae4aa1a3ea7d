#include "Hearthcore/Desktop/Text/TextFields.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <set>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"

namespace hearthcore::desktop {
namespace {

// The end positions (in UTF-16 units) of the text's first `limit` user-perceived characters, or of all.
int graphemeEnd(const QString &text, int limit, int *count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    int end = 0;
    while (seen < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = static_cast<int>(next);
        ++seen;
    }
    if (count) *count = seen;
    return end;
}

bool containsCodePoint(const std::u32string &set, char32_t codePoint) {
    return set.find(codePoint) != std::u32string::npos;
}

std::set<QLSecureTextField *> &secureFields() {
    static std::set<QLSecureTextField *> fields;
    return fields;
}

void mirrorFocus(QWidget &field, bool focused) {
    if (auto *ring = qobject_cast<QLFocusRingView *>(field.parentWidget())) ring->setFocused(focused);
}

// The routing of the key table: a key naming a text command goes to the delegate, which may take it over.
bool offerToDelegate(QLineEdit &field, const std::weak_ptr<QLTextFieldDelegate> &weak, const QKeyEvent &event) {
    const auto selector = keyboardSelectorFor(event.key(), event.modifiers());
    if (!selector) return false;
    const auto delegate = weak.lock();
    return delegate && delegate->handleSpecialCharacter(field, *selector);
}

}  // namespace

int graphemeCount(const QString &text) {
    int count = 0;
    graphemeEnd(text, std::numeric_limits<int>::max(), &count);
    return count;
}

QString firstGraphemes(const QString &text, int count) {
    if (count <= 0) return {};
    return text.left(graphemeEnd(text, count, nullptr));
}

QLTextFieldDelegate::~QLTextFieldDelegate() = default;

QLTextFieldFormatter::QLTextFieldFormatter(std::int64_t length, std::optional<std::u32string> inclusive,
                                           std::optional<std::u32string> exclusive)
    : maxLength(length), inclusiveCharset(std::move(inclusive)), exclusiveCharset(std::move(exclusive)) {}

bool QLTextFieldFormatter::isPartialStringValid(const QString &proposed) const {
    if (graphemeCount(proposed) > maxLength) return false;
    if (proposed.isEmpty()) return true;
    for (char32_t codePoint : proposed.toUcs4()) {
        if (inclusiveCharset && !containsCodePoint(*inclusiveCharset, codePoint)) return false;
        if (exclusiveCharset && containsCodePoint(*exclusiveCharset, codePoint)) return false;
    }
    return true;
}

QValidator::State FormatterValidator::validate(QString &input, int &) const {
    return formatter_.isPartialStringValid(input) ? Acceptable : Invalid;
}

std::string_view rawValue(QLValidationType type) {
    return type == QLValidationType::password ? "password" : "email";
}

std::optional<QLValidationType> validationTypeFromRawValue(std::string_view text) {
    if (text == "password") return QLValidationType::password;
    if (text == "email") return QLValidationType::email;
    return std::nullopt;
}

QLValidator::QLValidator(QLineEdit *field)
    : controlView(field), success_(std::make_unique<FrameAnimation>("success_checkmark_", true, false)) {
    success_->setDuration(0.625);
    QPointer<QLineEdit> redraw(field);
    success_->updateFrame = [this, redraw](const QImage *image) {
        if (image) validIcon_ = *image;
        if (redraw) redraw->update();
    };
}

QLValidator::~QLValidator() = default;

FrameAnimation &QLValidator::errorAnimatedIcon() {
    if (!error_) error_ = std::make_unique<FrameAnimation>("form-field-error-", true, false);
    return *error_;
}

void QLValidator::setEmailField(bool email) {
    isEmailField_ = email;
    if (email) {
        validationType = QLValidationType::email;
    } else if (validationType == QLValidationType::email) {
        validationType.reset();
    }
}

bool QLValidator::isValid() {
    bool valid = false;
    if (validationType && controlView) {
        const QString text = controlView->text();
        const int count = graphemeCount(text);
        if (*validationType == QLValidationType::password) {
            valid = count > 7 && (!targetPassword || text == *targetPassword);
        } else {
            static const QRegularExpression email(QStringLiteral("^[^@]+@[^@]+\\.[^@]+$"));
            valid = count > 2 && email.match(text).hasMatch();
        }
    }
    if (valid != becameValid_) {
        becameValid_ = valid;
        if (valid) {
            success_->start();
        } else {
            success_->stop();
        }
    }
    return valid;
}

void QLValidator::draw(QPainter &painter, const QRectF &frame) {
    if (!isValid() || !validIcon_) return;
    const QRectF target(frame.right() - kIconWidth, frame.center().y() - kIconHeight / 2, kIconWidth, kIconHeight);
    painter.drawImage(target, *validIcon_);
}

// --- colours

namespace {

// Follows the kit's appearance for one field and keeps the selection colours it was given.
class FieldAppearance final : public QObject {
public:
    explicit FieldAppearance(QWidget &field) : QObject(&field), field_(field), token_(std::make_shared<int>(0)) {
        setObjectName("kitAppearance");
        subscription_ = systemAppearanceChanged().addHandler(token_, [this](int &, const bool &) { apply(); });
    }
    ~FieldAppearance() override {
        if (subscription_) subscription_->dispose();
    }
    static FieldAppearance &of(QWidget &field) {
        if (auto *existing = field.findChild<FieldAppearance *>("kitAppearance", Qt::FindDirectChildrenOnly))
            return *existing;
        return *new FieldAppearance(field);
    }
    void apply() { field_.setPalette(kitFieldPalette(field_.palette(), isDarkMode(), selection, text)); }
    SelectionColours selection;
    std::optional<QColor> text;

private:
    QWidget &field_;
    std::shared_ptr<int> token_;
    std::shared_ptr<Disposable> subscription_;
};

}  // namespace

QPalette kitFieldPalette(QPalette palette, bool dark, const SelectionColours &selection,
                         const std::optional<QColor> &ownText) {
    const auto colour = [dark](const char *name, const char *light, const char *darkHex) {
        return catalogueColor(name, dark).value_or(colorFromHex(dark ? darkHex : light));
    };
    const QColor base = colour("QLBackgroundPrimaryColor", "#FFFFFF", "#1A1A1A");
    const QColor text = ownText.value_or(colour("QLTextPrimaryColor", "#202020", "#CCCCCC"));
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Window, base);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::PlaceholderText, colour("QLSubTextColor", "#85837F", "#817F7A"));
        palette.setColor(group, QPalette::Highlight,
                         selection.background.value_or(colour("QLHighlightBackgroundColor", "#50BBFF", "#6BC5FF")));
        palette.setColor(group, QPalette::HighlightedText, selection.foreground.value_or(QColor(Qt::white)));
    }
    QColor disabledText = text;
    disabledText.setAlphaF(0.5f);
    palette.setColor(QPalette::Disabled, QPalette::Base, base);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    return palette;
}

void followKitAppearance(QWidget &field) {
    FieldAppearance::of(field).apply();
}

void setSelectionColours(QLineEdit &field, SelectionColours colours) {
    FieldAppearance &appearance = FieldAppearance::of(field);
    appearance.selection = std::move(colours);
    appearance.apply();
}

void setFieldTextColour(QLineEdit &field, std::optional<QColor> colour) {
    FieldAppearance &appearance = FieldAppearance::of(field);
    appearance.text = std::move(colour);
    appearance.apply();
}

// --- the plain field

QLTextField::QLTextField(QWidget *parent) : QLineEdit(parent) {
    followKitAppearance(*this);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (auto delegate = delegate_.lock()) delegate->textDidChange(*this);
    });
}

QLTextField::~QLTextField() = default;

void QLTextField::setFormatter(std::optional<QLTextFieldFormatter> formatter) {
    if (formatter) {
        setValidator(new FormatterValidator(std::move(*formatter), this));
    } else {
        setValidator(nullptr);
    }
}

QLValidator &QLTextField::validator() {
    if (!validator_) validator_ = std::make_unique<QLValidator>(this);
    return *validator_;
}

void QLTextField::setShowValidation(bool show) {
    showValidation_ = show;
    if (show) validator();
    update();
}

void QLTextField::setValidateEmail(bool validate) {
    validateEmail_ = validate;
    validator().setEmailField(validate);
    update();
}

void QLTextField::setSelectedColor(const QColor &colour) {
    selectedColor_ = colour;
    setSelectionColours(*this, {colour, std::nullopt});
}

void QLTextField::setShowBorder(bool show) {
    showBorder_ = show;
    setStyleSheet(show ? QStringLiteral("QLineEdit { border: 1px solid #B0B0B0; }") : QString());
}

void QLTextField::reportFocus(bool focused) {
    if (auto delegate = delegate_.lock()) delegate->focusDidChange(*this, focused);
    focused_ = focused;
    if (shouldFocus) mirrorFocus(*this, focused);
}

void QLTextField::focusInEvent(QFocusEvent *event) {
    reportFocus(true);
    QLineEdit::focusInEvent(event);
}

void QLTextField::focusOutEvent(QFocusEvent *event) {
    reportFocus(false);
    QLineEdit::focusOutEvent(event);
}

void QLTextField::keyPressEvent(QKeyEvent *event) {
    if (offerToDelegate(*this, delegate_, *event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Escape empties a focused field and goes no further.
        if (focused_) {
            setText(QString());
            if (auto delegate = delegate_.lock()) delegate->textDidChange(*this);
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QLTextField::paintEvent(QPaintEvent *event) {
    QLineEdit::paintEvent(event);
    if (showValidation_ && validator_) {
        QPainter painter(this);
        validator_->draw(painter, QRectF(rect()));
    }
}

bool QLTextField::event(QEvent *event) {
    if (passOnShortcutOverride(event)) return false;
    return QLineEdit::event(event);
}

// --- the secure field

QLSecureTextField::QLSecureTextField(QWidget *parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    setDragEnabled(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    secureFields().insert(this);
    followKitAppearance(*this);
    connect(this, &QLineEdit::textEdited, this, [this] {
        update();
        if (auto delegate = delegate_.lock()) delegate->textDidChange(*this);
    });
}

QLSecureTextField::~QLSecureTextField() {
    secureFields().erase(this);
    wipe();
}

void QLSecureTextField::setValidatesPassword(bool validates) {
    if (!validates || validator_) return;
    validator_ = std::make_unique<QLValidator>(this);
    validator_->validationType = QLValidationType::password;
    validator_->targetPassword = shouldEqual_;
}

void QLSecureTextField::setShouldEqual(std::optional<QString> value) {
    shouldEqual_ = std::move(value);
    if (validator_) validator_->targetPassword = shouldEqual_;
}

bool QLSecureTextField::isValid() const {
    return validator_ && validator_->isValid();
}

SecretString QLSecureTextField::secretText() const {
    QByteArray utf8 = text().toUtf8();
    SecretString secret(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    wipeBytes(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secret;
}

void QLSecureTextField::wipe() {
    // text() shares the field's own buffer: overwrite it there before the field lets it go.
    const QString current = text();
    if (!current.isEmpty()) {
        wipeBytes(const_cast<QChar *>(current.constData()), static_cast<std::size_t>(current.size()) * sizeof(QChar));
    }
    setText(QString());  // also drops the undo history
}

void QLSecureTextField::keyPressEvent(QKeyEvent *event) {
    if (offerToDelegate(*this, delegate_, *event)) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        event->accept();  // nothing leaves the field
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QLSecureTextField::focusInEvent(QFocusEvent *event) {
    if (auto delegate = delegate_.lock()) delegate->focusDidChange(*this, true);
    mirrorFocus(*this, true);
    QLineEdit::focusInEvent(event);
}

void QLSecureTextField::focusOutEvent(QFocusEvent *event) {
    if (auto delegate = delegate_.lock()) delegate->focusDidChange(*this, false);
    mirrorFocus(*this, false);
    QLineEdit::focusOutEvent(event);
}

void QLSecureTextField::paintEvent(QPaintEvent *event) {
    QLineEdit::paintEvent(event);
    if (validator_ && showValidation) {
        QPainter painter(this);
        validator_->draw(painter, QRectF(rect()));
    }
}

void QLSecureTextField::setSelectedColorForeground(std::optional<QColor> colour) {
    selectedForeground_ = std::move(colour);
    applySelectedColors();
}

void QLSecureTextField::setSelectedColorBackground(std::optional<QColor> colour) {
    selectedBackground_ = std::move(colour);
    applySelectedColors();
}

void QLSecureTextField::applySelectedColors() {
    if (selectedForeground_ && selectedBackground_)
        setSelectionColours(*this, {selectedForeground_, selectedBackground_});
    else
        setSelectionColours(*this, {});
}

void QLSecureTextField::contextMenuEvent(QContextMenuEvent *event) {
    event->accept();
}

bool QLSecureTextField::event(QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Copy and cut stay with the field (which refuses them) rather than reaching an application action
        // that would copy from it.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void wipeAllSecureTextFields() {
    for (QLSecureTextField *field : secureFields()) field->wipe();
}

}  // namespace hearthcore::desktop
