#include "Hearthcore/Screens/Detail/FormFieldRules.h"

#include <algorithm>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"

namespace hearthcore::screens {

std::optional<FormFieldStyle> formFieldStyleFromRaw(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return FormFieldStyle(raw);
}

const FormFieldOptions FormFieldOptions::copyText{1};
const FormFieldOptions FormFieldOptions::generatePassword{2};
const FormFieldOptions FormFieldOptions::launchUrl{4};
const FormFieldOptions FormFieldOptions::numeric{8};
const FormFieldOptions FormFieldOptions::onlyVisibleWhileEditing{16};
const FormFieldOptions FormFieldOptions::shortLayout{32};

FormFieldOptions::FormFieldOptions(std::initializer_list<FormFieldOptions> options) {
    for (FormFieldOptions option : options) raw_ |= option.raw_;
}

FormFieldOptions FormFieldOptions::bit(int n) {
    if (n < 0 || n > 63) return {};
    return FormFieldOptions(std::uint64_t{1} << n);
}

FormFieldButtons formFieldButtons(FormFieldStyle style, FormFieldOptions options, bool isEditing, bool textEmpty,
                                  bool hovering) {
    FormFieldButtons buttons;
    if (!hovering) return buttons;
    buttons.copy = !isEditing && options.contains(FormFieldOptions::copyText) && !textEmpty;
    buttons.login = !isEditing && options.contains(FormFieldOptions::launchUrl) && !textEmpty;
    buttons.reveal = style == FormFieldStyle::secureTextField && !textEmpty;
    buttons.generate = isEditing && options.contains(FormFieldOptions::generatePassword);
    return buttons;
}

bool formFieldVisible(FormFieldOptions options, bool isEditing, bool textEmpty, bool isActive) {
    const bool qualifies = isEditing || (!textEmpty && !options.contains(FormFieldOptions::onlyVisibleWhileEditing));
    return qualifies && isActive;
}

double FormFieldMetrics::defaultHeight() {
    return MAINAPP.load() ? 34 : 61;
}

std::optional<double> formFieldShortWidth(FormFieldStyle style, FormFieldOptions options, bool isMultiline,
                                          bool isEditing) {
    if (isMultiline || !options.contains(FormFieldOptions::shortLayout)) return std::nullopt;
    if (!isEditing) return FormFieldMetrics::kInputDefaultWidth;
    const double width = FormFieldMetrics::kFocusViewShortWidth - FormFieldMetrics::kInputPaddingRight;
    return style == FormFieldStyle::selectorField ? width - FormFieldMetrics::kSelectorPaddingRight : width;
}

double multilineTextHeight(int lines) {
    return lines * FormFieldMetrics::kMultilinePerLineHeight + 2 * FormFieldMetrics::kMultilineHeightPadding;
}

double multilineFieldHeight(int lines, bool isEditing) {
    double height = multilineTextHeight(lines);
    if (isEditing) height = std::max(height, 3 * FormFieldMetrics::kMultilinePerLineHeight);
    return height + FormFieldMetrics::kMultilineHeightPadding;
}

double formFieldHeight(std::optional<double> accessoryHeight) {
    if (!accessoryHeight) return FormFieldMetrics::defaultHeight();
    return 2 * FormFieldMetrics::kAccessoryPadding + *accessoryHeight + FormFieldMetrics::defaultHeight();
}

namespace {

// The entry's digits as a number; none when it is empty or holds anything else.
std::optional<int> digitsValue(const QString &entry) {
    if (entry.isEmpty() || entry.size() > 4) return std::nullopt;
    int value = 0;
    for (QChar c : entry) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

}  // namespace

int expiryMonth(const QString &entry) {
    const auto value = digitsValue(entry);
    return value && *value >= 1 && *value <= 12 ? *value : 0;
}

int expiryYear(const QString &entry) {
    const auto value = digitsValue(entry);
    if (!value) return 0;
    if (entry.size() <= 2) return 2000 + *value;
    return entry.size() == 4 ? *value : 0;
}

QString expiryText(int month, int year) {
    if (month < 1 || month > 12 || year <= 0) return {};
    return QString::asprintf("%02d/%04d", month, year);
}

QString expiryMonthEntry(int month) {
    return month == 0 ? QString() : QString::asprintf("%02d", month);
}
QString expiryYearEntry(int year) {
    return year == 0 ? QString() : QString::asprintf("%04d", year);
}

QString secretMask(bool secretEmpty) {
    return secretEmpty ? QString() : QString(kSecretMaskLength, QChar(0x2022));
}

std::optional<EditedText> removingLineBreaks(const QString &text, int caret) {
    const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    if (std::none_of(text.begin(), text.end(), isBreak)) return std::nullopt;
    EditedText edited;
    edited.caret = caret;
    for (int i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i])) {
            edited.text.append(text[i]);
        } else if (i < caret) {
            --edited.caret;
        }
    }
    return edited;
}

}  // namespace hearthcore::screens
