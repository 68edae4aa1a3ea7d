#include "Hearthcore/Core/Foundation/NewDeviceKeyFormatter.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>

#include "Hearthcore/Core/Foundation/StringHelpers.h"

namespace hearthcore {
namespace {

constexpr std::string_view kPrefix = "BROM-";
constexpr std::string_view kDoubledPrefix = "BROM-BROM-";
constexpr long kKeyLength = 25;
constexpr long kGroupLength = 5;

std::string withoutSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ') out.push_back(c);
    }
    return out;
}

// Keeps the letters, marks and digits (general categories L, M and N).
std::string alphanumericsOnly(std::string_view text) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const std::int32_t length = text.size() > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(text.size());
    std::string out;
    out.reserve(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;  // not UTF-8
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

}  // namespace

std::string NewDeviceKeyFormatter::removeDashesAndBROM(std::string_view text) {
    std::string key = withoutSpaces(text);
    std::string_view rest = key;
    if (rest.starts_with(kPrefix)) rest.remove_prefix(kPrefix.size());
    return strings::uppercased(alphanumericsOnly(rest));
}

std::string NewDeviceKeyFormatter::addBROMAndDashesForDisplay(std::string_view text) {
    std::string field = strings::uppercased(withoutSpaces(text));
    if (field.empty() || field == "B" || field == "BR" || field == "BRO" || field == "BROM") {
        return std::string(kPrefix);
    }
    const long doubledLength = static_cast<long>(kDoubledPrefix.size());
    if (static_cast<long>(strings::length(field)) > doubledLength &&
        strings::substringTo(field, doubledLength) == kDoubledPrefix) {
        field = strings::substringFrom(field, doubledLength);
    }
    const std::string key = strings::substringTo(removeDashesAndBROM(field), kKeyLength);
    const long keyLength = static_cast<long>(strings::length(key));

    std::string display(kPrefix);
    for (long group = 0; group * kGroupLength < keyLength; ++group) {
        if (group > 0) display.push_back('-');
        display += strings::substring(key, group * kGroupLength, (group + 1) * kGroupLength);
    }
    // One to four complete groups: the next group starts visibly.
    if (keyLength > 0 && keyLength < kKeyLength && keyLength % kGroupLength == 0) display.push_back('-');
    return display;
}

}  // namespace hearthcore
