// The ASCII form of an internationalised domain name or an e-mail-style text: every label that holds a character
// beyond U+007E becomes "xn--" and its Punycode encoding (RFC 3492). Only this direction exists.
#pragma once

#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

struct HEARTHCORE_EXPORT Punycode {
    // Never fails: malformed names pass through label by label. No IDNA mapping is applied.
    static std::string toASCII(std::string_view text);
    // RFC 3492 encoding of one label given as code points (no "xn--" prefix).
    static std::string encode(const std::u32string &label);
};

}  // namespace hearthcore
