// The decisions of the item form's labelled field, free of widgets: which action buttons show in each style
// and mode, when the field itself shows, the input's width and the field's height, the expiry month and year,
// and the rewriting of pasted line breaks.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace hearthcore::screens {

// What the field's input is. Construction from a raw value outside 0 to 3 gives none.
enum class FormFieldStyle { textField = 0, secureTextField = 1, dateMMYYField = 2, selectorField = 3 };
std::optional<FormFieldStyle> formFieldStyleFromRaw(int raw);

// Which buttons a field may offer and how it lays out.
class FormFieldOptions {
public:
    static const FormFieldOptions copyText;
    static const FormFieldOptions generatePassword;
    static const FormFieldOptions launchUrl;
    static const FormFieldOptions numeric;
    static const FormFieldOptions onlyVisibleWhileEditing;
    static const FormFieldOptions shortLayout;

    constexpr FormFieldOptions() = default;
    constexpr explicit FormFieldOptions(std::uint64_t raw) : raw_(raw) {}
    FormFieldOptions(std::initializer_list<FormFieldOptions> options);
    // The option of bit `n`; the empty set for n outside 0 to 63.
    static FormFieldOptions bit(int n);

    constexpr std::uint64_t rawValue() const { return raw_; }
    bool contains(FormFieldOptions other) const { return (raw_ & other.raw_) == other.raw_; }
    bool isEmpty() const { return raw_ == 0; }
    FormFieldOptions operator|(FormFieldOptions o) const { return FormFieldOptions(raw_ | o.raw_); }
    FormFieldOptions operator&(FormFieldOptions o) const { return FormFieldOptions(raw_ & o.raw_); }
    FormFieldOptions operator^(FormFieldOptions o) const { return FormFieldOptions(raw_ ^ o.raw_); }
    FormFieldOptions subtracting(FormFieldOptions o) const { return FormFieldOptions(raw_ & ~o.raw_); }
    bool isSubset(FormFieldOptions of) const { return (raw_ & ~of.raw_) == 0; }
    bool isDisjoint(FormFieldOptions with) const { return (raw_ & with.raw_) == 0; }
    friend bool operator==(FormFieldOptions, FormFieldOptions) = default;

private:
    std::uint64_t raw_ = 0;
};

struct FormFieldButtons {
    bool copy = false, login = false, reveal = false, generate = false;
    int count() const { return int(copy) + int(login) + int(reveal) + int(generate); }
    friend bool operator==(const FormFieldButtons &, const FormFieldButtons &) = default;
};

// The buttons shown while the pointer is over the field (`hovering`): copy and login in view mode only, with a
// value; reveal for a secret with a value; generate in edit mode only. Nothing shows without hover.
FormFieldButtons formFieldButtons(FormFieldStyle style, FormFieldOptions options, bool isEditing, bool textEmpty,
                                  bool hovering);

// Whether the field shows at all: always in edit mode, in view mode only with a value and without
// onlyVisibleWhileEditing; an inactive field never.
bool formFieldVisible(FormFieldOptions options, bool isEditing, bool textEmpty, bool isActive);

struct FormFieldMetrics {
    static constexpr double kInputDefaultWidth = 310;
    static constexpr double kFocusViewShortWidth = 206;
    static constexpr double kInputPaddingRight = 14;
    static constexpr double kSelectorPaddingRight = 20;
    static constexpr double kMultilinePerLineHeight = 18.8;
    static constexpr double kMultilineHeightPadding = 15;
    static constexpr double kAccessoryPadding = 6;       // above and below an accessory view
    static constexpr double kAccessoryInsetViewing = 9;  // its side insets in view mode
    static constexpr double kAccessoryInsetEditing = 2;  // and in edit mode
    // The height of a single-line field: 34 in the main app, 61 in the helper (the flag is set at launch).
    static double defaultHeight();
};

// The input's width under shortLayout (none: the width is left as it is).
std::optional<double> formFieldShortWidth(FormFieldStyle style, FormFieldOptions options, bool isMultiline,
                                          bool isEditing);
// The text's height for `lines` lines, and the field's height around it (at least three lines while editing).
double multilineTextHeight(int lines);
double multilineFieldHeight(int lines, bool isEditing);
// The field's height with an accessory view of height `accessoryHeight` (none: without one).
double formFieldHeight(std::optional<double> accessoryHeight);

// The expiry inputs. A month reads as 1 to 12, anything else (empty, not a number, 0, 13) as 0. A year of one
// or two digits is in this century ("25" reads 2025); four digits read as they stand; an empty, three-digit
// or non-numeric entry reads 0, so a half-typed year gives no date.
int expiryMonth(const QString &entry);
int expiryYear(const QString &entry);
// "MM/YYYY" when both are set, else the empty text.
QString expiryText(int month, int year);
// What an input shows for a value: "%02d" or "%04d", or empty for 0.
QString expiryMonthEntry(int month);
QString expiryYearEntry(int year);

// What a masked secret shows: a mask of fixed length, so that the secret's length stays unseen; nothing for an
// empty secret.
inline constexpr int kSecretMaskLength = 8;
QString secretMask(bool secretEmpty);

// A single-line field's text after an edit: none when it holds no line break (the text and caret stay as they
// are); otherwise the text with the breaks removed and the caret moved back by the breaks before it.
struct EditedText {
    QString text;
    int caret = 0;
    friend bool operator==(const EditedText &, const EditedText &) = default;
};
std::optional<EditedText> removingLineBreaks(const QString &text, int caret);

}  // namespace hearthcore::screens
