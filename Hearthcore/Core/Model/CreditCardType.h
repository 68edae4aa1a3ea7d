// Card brands: their display names, recognising a brand from the leading digits of a number (also from a number
// of only a few digits), grouping a number for display, and the masked hint shown in lists.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

enum class CreditCardType { visa, masterCard, masterCardMaestro, amex, discover, dinersClub, unionPay, jcb, other };

namespace creditcard {

inline constexpr std::array<CreditCardType, 9> all = {
    CreditCardType::visa,     CreditCardType::masterCard, CreditCardType::masterCardMaestro,
    CreditCardType::amex,     CreditCardType::discover,   CreditCardType::dinersClub,
    CreditCardType::unionPay, CreditCardType::jcb,        CreditCardType::other};
inline constexpr size_t count = all.size();

// The display name, e.g. "Visa" or "Diner's Club".
HEARTHCORE_EXPORT std::string_view rawValue(CreditCardType type);
// The brand whose display name is exactly `text`.
HEARTHCORE_EXPORT std::optional<CreditCardType> fromRawValue(std::string_view text);

// The brand of a number, or of its first digits; the number must already be free of spaces. Anything holding a
// character other than an ASCII digit, and numbers of 0 or 20 and more digits, give `other`.
HEARTHCORE_EXPORT CreditCardType getCardType(std::string_view number);

// The number grouped with single spaces in the brand's pattern; the brand is detected when none is given. A number
// holding anything but digits and spaces comes back unchanged.
HEARTHCORE_EXPORT std::string getNumberStringWithSpacing(std::string_view number,
                                                         std::optional<CreditCardType> cardType = std::nullopt);

// The group sizes of a brand for a number of `length` digits.
HEARTHCORE_EXPORT std::vector<int> getNumberSpacing(CreditCardType type, size_t length);

// The masked number shown in lists, counted in characters (as the user sees them) of the number as typed,
// spaces included:
// 13 or more: first four " **** " last four; 7 to 12: first two " **** " last two; fewer: "".
HEARTHCORE_EXPORT std::string generateHint(std::string_view number);

}  // namespace creditcard
}  // namespace hearthcore
