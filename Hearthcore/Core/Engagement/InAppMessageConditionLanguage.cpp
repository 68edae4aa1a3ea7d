// The visual language of conditions ("VaultService:itemsCount:greaterThan:4") and the comparison a service applies
// to its current value. Both are pure functions of their inputs.
#include <locale.h>
#include <stdlib.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <charconv>

#include "Hearthcore/Core/Engagement/InAppMessageModel.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"

namespace hearthcore {

namespace {

// The pieces of `text` between the separators, empty pieces kept; nothing when there are not exactly `count`.
std::optional<std::vector<std::string_view>> splitExactly(std::string_view text, char separator, std::size_t count) {
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    while (true) {
        const std::size_t at = text.find(separator, begin);
        pieces.push_back(text.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin));
        if (pieces.size() > count) return std::nullopt;
        if (at == std::string_view::npos) break;
        begin = at + 1;
    }
    if (pieces.size() != count) return std::nullopt;
    return pieces;
}

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Lower-cased with the locale-independent full mapping, then in canonical composition, so that canonically
// equivalent texts compare equal.
std::optional<icu::UnicodeString> comparable(const std::string &text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return std::nullopt;
    icu::UnicodeString normalized = nfc->normalize(unicode, status);
    if (U_FAILURE(status)) return std::nullopt;
    return normalized;
}

bool compareTexts(InAppMessageConditionOperation operation, const std::string &current, const std::string &target) {
    if (operation != InAppMessageConditionOperation::equal && operation != InAppMessageConditionOperation::notEqual)
        return false;
    // Two ASCII texts compare as their ASCII lower cases (a text beyond ASCII may still map onto an ASCII one: the
    // Kelvin sign lower-cases to "k").
    if (strings::isASCII(current) && strings::isASCII(target)) {
        return compareNonRange(operation, strings::lowercased(current), strings::lowercased(target));
    }
    auto a = comparable(current);
    auto b = comparable(target);
    if (!a || !b) return false;
    return compareNonRange(operation, *a, *b);
}

double secondsSince1970(Date date) {
    return date.time_since_epoch().count();
}

template <class T>
bool strictlyBetween(const T &low, const T &value, const T &high) {
    return low < value && value < high;
}

}  // namespace

std::optional<std::int64_t> parseConditionInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const char *end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

std::optional<double> parseConditionDouble(std::string_view text) {
    if (text.empty() || cLocale() == static_cast<locale_t>(nullptr)) return std::nullopt;
    const std::string copy(text);
    char *end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

bool compareBoolean(InAppMessageConditionOperation operation, bool current, bool target) {
    if (operation != InAppMessageConditionOperation::equal && operation != InAppMessageConditionOperation::notEqual)
        return false;
    return compareNonRange(operation, current, target);
}

bool compareRange(const InAppMessageValue &currentValue, const std::optional<std::string> &rangeStart,
                  const std::optional<std::string> &rangeEnd) {
    if (!rangeStart || !rangeEnd) return false;
    if (const auto *integer = std::get_if<std::int64_t>(&currentValue)) {
        auto low = parseConditionInteger(*rangeStart);
        auto high = parseConditionInteger(*rangeEnd);
        return low && high && strictlyBetween(*low, *integer, *high);
    }
    auto low = parseConditionDouble(*rangeStart);
    auto high = parseConditionDouble(*rangeEnd);
    if (!low || !high) return false;
    if (const auto *number = std::get_if<double>(&currentValue)) return strictlyBetween(*low, *number, *high);
    if (const auto *date = std::get_if<Date>(&currentValue))
        return strictlyBetween(*low, secondsSince1970(*date), *high);
    return false;
}

InAppMessageConditionComparePtr InAppMessageConditionCompare::fromVisualLanguage(std::string_view text) {
    auto fields = splitExactly(text, ':', 4);
    if (!fields) return nullptr;
    auto operation = conditionOperationFromRawValue((*fields)[2]);
    if (!operation) return nullptr;
    if (*operation != InAppMessageConditionOperation::range) {
        return std::make_shared<InAppMessageConditionCompare>(*operation, std::string((*fields)[3]), std::nullopt,
                                                              std::nullopt);
    }
    auto bounds = splitExactly((*fields)[3], '-', 2);
    if (!bounds) return nullptr;
    return std::make_shared<InAppMessageConditionCompare>(*operation, std::nullopt, std::string((*bounds)[0]),
                                                          std::string((*bounds)[1]));
}

bool InAppMessageConditionCompare::compare(const InAppMessageValue &currentValue) const {
    if (!value_ || operation_ == InAppMessageConditionOperation::range) return compareRange(currentValue, start_, end_);
    const std::string &target = *value_;
    if (const auto *date = std::get_if<Date>(&currentValue)) {
        auto seconds = parseConditionDouble(target);
        return seconds && compareNonRange(operation_, secondsSince1970(*date), *seconds);
    }
    if (const auto *text = std::get_if<std::string>(&currentValue)) return compareTexts(operation_, *text, target);
    if (const auto *integer = std::get_if<std::int64_t>(&currentValue)) {
        auto parsed = parseConditionInteger(target);
        return parsed && compareNonRange(operation_, *integer, *parsed);
    }
    if (const auto *number = std::get_if<double>(&currentValue)) {
        auto parsed = parseConditionDouble(target);
        return parsed && compareNonRange(operation_, *number, *parsed);
    }
    if (const auto *flag = std::get_if<bool>(&currentValue)) {
        if (target != "true" && target != "false") return false;
        return compareBoolean(operation_, *flag, target == "true");
    }
    return false;
}

InAppMessageConditionPtr InAppMessageCondition::fromVisualLanguage(std::string_view text) {
    auto fields = splitExactly(text, ':', 4);
    if (!fields) return nullptr;
    auto compare = InAppMessageConditionCompare::fromVisualLanguage(text);
    if (!compare) return nullptr;
    return std::make_shared<InAppMessageCondition>(std::string((*fields)[0]), std::string((*fields)[1]),
                                                   std::move(compare));
}

}  // namespace hearthcore
