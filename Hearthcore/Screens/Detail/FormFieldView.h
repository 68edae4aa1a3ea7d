// The labelled field of the item form: a title over one input (plain text, a secret, an expiry month and
// year, or a chooser), the small action buttons beside it (copy, log in, reveal, generate a password) and an
// optional accessory view under it. In view mode it shows its value read-only, hides itself without one, and
// offers its buttons while the pointer is over it; in edit mode the input is editable and framed.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextLayout>
#include <memory>
#include <optional>

#include "Hearthcore/Desktop/Controls/Tooltip.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "Hearthcore/Screens/Detail/FormFieldRules.h"
#include "Hearthcore/Screens/Detail/ItemField.h"

class QFrame;
class QGridLayout;
class QHBoxLayout;

namespace hearthcore::screens {

// The ring around one of the expiry field's two small inputs; it names the input it frames.
class FormFocusRingView : public desktop::QLFocusRingView {
    Q_OBJECT

public:
    explicit FormFocusRingView(QWidget *parent = nullptr);
    QPointer<desktop::QLTextField> textField;
};

// The chooser of a selector field. It leaves its framing to the ring around it, tells that ring of focus, and
// opens its list as soon as it takes focus or Return is pressed on it.
class FormFieldPopupButton : public QComboBox {
    Q_OBJECT

public:
    explicit FormFieldPopupButton(QWidget *parent = nullptr);
    // How often the list was opened (for tests; on screen it is open until the user picks or dismisses).
    int popupCount() const { return popupCount_; }
    void showPopup() override;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int popupCount_ = 0;
};

class FormFieldView : public QWidget, public ItemField {
    Q_OBJECT

public:
    explicit FormFieldView(QWidget *parent = nullptr);
    ~FormFieldView() override;

    // May run again to reconfigure the field for another item type.
    void setup(const QString &title, FormFieldStyle style, FormFieldOptions options,
               std::optional<std::vector<QString>> values = std::nullopt, QWidget *accessoryView = nullptr,
               bool isMultiline = false);

    // ItemField
    bool isDirty() const override { return text() != initialText_; }
    bool isEditing() const override { return isEditing_; }
    void setEditing(bool editing) override;
    QString copyValue() const override { return text(); }
    std::shared_ptr<FormFieldViewDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FormFieldViewDelegate> delegate) override { delegate_ = std::move(delegate); }
    void clear() override { setText({}); }
    void resetDirty() override { initialText_ = text(); }

    // The value. Writing shows it and refreshes the buttons and visibility; the owner is not told.
    QString text() const;
    void setText(const QString &text);
    // The expiry month and year (0: none). Writing the value that is read now changes nothing.
    int month() const;
    void setMonth(int month);
    int year() const;
    void setYear(int year);

    FormFieldStyle style() const { return style_; }
    const std::optional<FormFieldOptions> &options() const { return options_; }
    bool isSecure() const { return style_ == FormFieldStyle::secureTextField; }
    bool isMultiline() const { return isMultiline_; }
    bool isActive() const { return isActive_; }
    // Takes effect at the next text write or mode switch.
    void setActive(bool active) { isActive_ = active; }
    bool highlightOnHover = true;
    bool isHovering() const { return isHovering_; }
    bool isFocused() const { return isFocused_; }
    void setFocused(bool focused);
    bool isTextRevealed() const { return isTextRevealed_; }
    void setTextVisible(bool visible);
    // The formats laid over the secret input: its legible form while revealed, none while masked.
    static constexpr double kLegibleFontSize = 14;
    const QList<QTextLayout::FormatRange> &legibleFormats() const { return legibleFormats_; }
    void setLoginButtonEnabled(bool enabled);

    // The input the style uses: the secret input for secrets, the plain one for the rest.
    QLineEdit *textField() const;
    QLabel *titleTextField() const { return title_; }
    desktop::QLFocusRingView *focusRingView() const { return ring_; }
    desktop::QLTextField *inputTextField() const { return input_; }
    desktop::QLSecureTextField *secureInputTextField() const { return secureInput_; }
    QPlainTextEdit *multilineInput() const { return multiline_; }
    FormFocusRingView *miniInput1FocusView() const { return mini1_; }
    FormFocusRingView *miniInput2FocusView() const { return mini2_; }
    FormFieldPopupButton *popupButton() const { return popup_; }
    QLabel *caretImageView() const { return caret_; }
    // Shows the fixed-length mask in place of a masked secret in view mode.
    QLabel *maskLabel() const { return mask_; }
    desktop::GradientView *gradientView() const { return gradient_; }
    desktop::QLTooltipButton *copyButton() const { return copy_; }
    desktop::QLTooltipButton *loginButton() const { return login_; }
    desktop::QLTooltipButton *revealButton() const { return reveal_; }
    desktop::QLTooltipButton *generateButton() const { return generate_; }
    QFrame *bottomLine() const { return bottomLine_; }
    QWidget *accessoryView() const { return accessory_; }

    // The constants the layout applies (the field's height, the ring's width and height, the input's width
    // and whether the input keeps its own width or leaves room for the buttons).
    double heightConstant() const { return height_; }
    double focusViewHeightConstant() const { return focusHeight_; }
    std::optional<double> inputWidthConstant() const { return inputWidth_; }
    bool inputWidthActive() const { return inputWidthActive_; }
    bool inputSpacingActive() const { return inputSpacingActive_; }

    // The views that take focus in this field, in order.
    std::vector<QWidget *> tabOrderViews() const;
    // Chains the views' focus order; a FormFieldView stands for its own tab-order views.
    static void connectKeyViews(const std::vector<QWidget *> &views);
    double heightForMultiLineTextUI() const;
    void addAccessoryView(QWidget *view);
    void makeFirstResponder();

    // The input events the field acts on (what its inputs report).
    void inputTextDidChange(QWidget &input);
    void inputFocusDidChange(QWidget &input, bool focused);
    bool inputHandleSpecialCharacter(QWidget &input, desktop::KeyboardSelector selector);
    void hover(bool entered);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct InputEvents;
    void updateButtonVisibilityUI(bool show);
    void updateFormFieldVisibilityUI();
    void updateMask();
    void updateLegibleSecret();
    void updateAccessoryViewSizeUI();
    void updateTextFieldHeightForMultiLineTextUI();
    void applyMultilineHeight();
    void updateFieldWidths();
    void updateEditability();
    void updateRingColours();
    void copyPressed();
    void loginPressed();
    void revealPressed();
    void generatePressed();
    void popupChanged();
    void applyLayout();
    bool textEmpty() const { return text().isEmpty(); }
    desktop::QLTextField *miniField(FormFocusRingView *ring) const { return ring ? ring->textField.data() : nullptr; }

    std::weak_ptr<FormFieldViewDelegate> delegate_;
    std::shared_ptr<InputEvents> events_;
    bool isEditing_ = false;
    bool isActive_ = true;
    FormFieldStyle style_ = FormFieldStyle::textField;
    std::optional<FormFieldOptions> options_;
    std::optional<std::vector<QString>> values_;
    bool isMultiline_ = false;
    QString initialText_;
    bool isTextRevealed_ = false;
    QList<QTextLayout::FormatRange> legibleFormats_;
    bool isHovering_ = false;
    bool isFocused_ = false;
    bool didRunInitialSetup_ = false;
    bool multilineUpdateQueued_ = false;

    double height_ = 0;
    double focusHeight_ = 0;
    std::optional<double> inputWidth_;
    bool inputWidthActive_ = true;
    bool inputSpacingActive_ = false;

    QGridLayout *grid_;
    QHBoxLayout *buttonsStack_;
    QLabel *title_;
    desktop::QLFocusRingView *ring_;
    desktop::QLTextField *input_;
    desktop::QLSecureTextField *secureInput_;
    QPlainTextEdit *multiline_;
    FormFocusRingView *mini1_;
    FormFocusRingView *mini2_;
    FormFieldPopupButton *popup_;
    QLabel *caret_;
    QLabel *mask_;
    desktop::GradientView *gradient_;
    desktop::QLTooltipButton *copy_, *login_, *reveal_, *generate_;
    QFrame *bottomLine_;
    QPointer<QWidget> accessory_;
};

}  // namespace hearthcore::screens
