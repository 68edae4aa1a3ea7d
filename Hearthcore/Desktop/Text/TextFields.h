// The kit's text inputs: the plain field (focus, text and special-key callbacks through the key table), the
// edit formatter (length in user-perceived characters, allowed and forbidden characters), the field validator
// (password and e-mail rules with the check mark), and the masked field for secrets.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QValidator>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Desktop/Controls/KeyTable.h"

namespace hearthcore::desktop {

class FrameAnimation;

// User-perceived characters (grapheme clusters): "e" with a combining accent, a flag, a skin-toned or joined
// emoji each count once.
int graphemeCount(const QString &text);
// The first `count` user-perceived characters of the text (a negative count gives the empty text).
QString firstGraphemes(const QString &text, int count);

// What a field tells its owner. Fields hold their delegate weakly.
class QLTextFieldDelegate {
public:
    virtual ~QLTextFieldDelegate();
    // True when the delegate has handled the command and the field must not perform it.
    virtual bool handleSpecialCharacter(QLineEdit &field, KeyboardSelector selector) = 0;
    virtual void focusDidChange(QLineEdit &field, bool focused) = 0;
    virtual void textDidChange(QLineEdit &field) = 0;
};

// The edit check of a field: a proposed whole text is accepted when it has at most `maxLength` characters and
// (unless empty) none outside `inclusiveCharset` and none inside `exclusiveCharset` (sets of code points).
class QLTextFieldFormatter {
public:
    QLTextFieldFormatter() = default;
    QLTextFieldFormatter(std::int64_t maxLength, std::optional<std::u32string> inclusiveCharset,
                         std::optional<std::u32string> exclusiveCharset);

    std::int64_t maxLength = std::numeric_limits<std::int64_t>::max();
    std::optional<std::u32string> inclusiveCharset;
    std::optional<std::u32string> exclusiveCharset;

    bool isPartialStringValid(const QString &proposed) const;
};

// The formatter as a Qt validator, for a line edit: an edit it rejects does not happen.
class FormatterValidator final : public QValidator {
public:
    explicit FormatterValidator(QLTextFieldFormatter formatter, QObject *parent = nullptr)
        : QValidator(parent), formatter_(std::move(formatter)) {}
    State validate(QString &input, int &position) const override;
    const QLTextFieldFormatter &formatter() const { return formatter_; }

private:
    QLTextFieldFormatter formatter_;
};

enum class QLValidationType { password, email };
std::string_view rawValue(QLValidationType type);
std::optional<QLValidationType> validationTypeFromRawValue(std::string_view text);

// Checks its field's text against the password or e-mail rules and plays the check mark while it is valid.
class QLValidator {
public:
    static constexpr double kIconWidth = 18;
    static constexpr double kIconHeight = 18;
    static constexpr double kIconPadding = 5;

    explicit QLValidator(QLineEdit *controlView);
    ~QLValidator();
    QLValidator(const QLValidator &) = delete;
    QLValidator &operator=(const QLValidator &) = delete;

    std::optional<QString> targetPassword;
    std::optional<QLValidationType> validationType;
    QPointer<QLineEdit> controlView;

    bool isEmailField() const { return isEmailField_; }
    // True makes this an e-mail validator; false takes the e-mail rules away again (the validator is then never
    // valid until given a type), so a field that stops asking for an address stops showing a mark for one.
    void setEmailField(bool email);

    // The check; a change from invalid to valid starts the check mark, from valid to invalid stops it.
    bool isValid();
    // Draws the check mark, 18 × 18 at the right edge, centred vertically, while valid.
    void draw(QPainter &painter, const QRectF &frame);

    const std::optional<QImage> &validIcon() const { return validIcon_; }
    FrameAnimation &successAnimatedIcon() { return *success_; }
    FrameAnimation &errorAnimatedIcon();

private:
    std::unique_ptr<FrameAnimation> success_;
    std::unique_ptr<FrameAnimation> error_;
    std::optional<QImage> validIcon_;
    bool becameValid_ = false;
    bool isEmailField_ = false;
};

// The colours of the kit's line edits in the light or dark appearance: background, text, placeholder and the
// selection, in the selection colours a field set where it set them.
struct SelectionColours {
    std::optional<QColor> foreground;
    std::optional<QColor> background;
};
QPalette kitFieldPalette(QPalette palette, bool dark, const SelectionColours &selection = {},
                         const std::optional<QColor> &text = std::nullopt);
// Keeps a line edit's (or text view's) palette in the kit's appearance from now on, following every change of it for as
// long as the field lives; the selection colours are the ones set last.
void followKitAppearance(QWidget &field);
void setSelectionColours(QLineEdit &field, SelectionColours colours);
// A text colour of the field's own in place of the kit's (none: the kit's again).
void setFieldTextColour(QLineEdit &field, std::optional<QColor> colour);

// The plain single-line field: focus reports (mirrored on an enclosing focus ring), text changes, the keys of
// the key table offered to the delegate, and Escape emptying a focused field.
class QLTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit QLTextField(QWidget *parent = nullptr);
    ~QLTextField() override;

    void setDelegate(std::weak_ptr<QLTextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isFocused() const { return focused_; }
    // When false the enclosing ring is left alone; the delegate still hears of focus.
    bool shouldFocus = true;

    void setFormatter(std::optional<QLTextFieldFormatter> formatter);

    // The cell's validation: show the check mark while valid; check the value as an e-mail address.
    bool showValidation() const { return showValidation_; }
    void setShowValidation(bool show);
    bool validateEmail() const { return validateEmail_; }
    void setValidateEmail(bool validate);
    QLValidator *fieldValidator() const { return validator_.get(); }

    bool showBorder() const { return showBorder_; }
    void setShowBorder(bool show);

    // The colour of selected text while the field is edited; the selection's background stays the kit's.
    // The initial white is applied only once set.
    QColor selectedColor() const { return selectedColor_; }
    void setSelectedColor(const QColor &colour);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void reportFocus(bool focused);
    QColor selectedColor_{Qt::white};
    QLValidator &validator();

    std::weak_ptr<QLTextFieldDelegate> delegate_;
    bool focused_ = false;
    bool showValidation_ = false;
    bool validateEmail_ = false;
    bool showBorder_ = false;
    std::unique_ptr<QLValidator> validator_;
};

// The masked field for secrets: password echo, nothing copied, cut, dragged or offered in a context menu, the
// input method told the text is hidden and sensitive. Its text can be read as a wiped secret and is wiped
// when the vault locks (wipeAllSecureTextFields).
class QLSecureTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit QLSecureTextField(QWidget *parent = nullptr);
    ~QLSecureTextField() override;

    void setDelegate(std::weak_ptr<QLTextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    // Checks the value as a password (eight characters, equal to `shouldEqual` when set).
    void setValidatesPassword(bool validates);
    std::optional<QString> shouldEqual() const { return shouldEqual_; }
    void setShouldEqual(std::optional<QString> value);
    bool showValidation = false;
    bool isValid() const;

    // The selection's text and background colours (initially white on clear, applied only once one is set).
    // Both set: the selection takes them; either none: the selection takes the kit's own colours.
    std::optional<QColor> selectedColorForeground() const { return selectedForeground_; }
    void setSelectedColorForeground(std::optional<QColor> colour);
    std::optional<QColor> selectedColorBackground() const { return selectedBackground_; }
    void setSelectedColorBackground(std::optional<QColor> colour);

    // The text as UTF-8 in wiped memory.
    SecretString secretText() const;
    // Overwrites the text in place and empties the field and its undo history.
    void wipe();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    std::weak_ptr<QLTextFieldDelegate> delegate_;
    std::unique_ptr<QLValidator> validator_;
    std::optional<QString> shouldEqual_;
    std::optional<QColor> selectedForeground_{QColor(Qt::white)};
    std::optional<QColor> selectedBackground_{QColor(Qt::transparent)};
    void applySelectedColors();
};

// Wipes every secure field there is: what the program runs when the vault locks.
void wipeAllSecureTextFields();

}  // namespace hearthcore::desktop
