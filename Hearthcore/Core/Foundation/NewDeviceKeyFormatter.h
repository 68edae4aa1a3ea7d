// The display form of a new-device key: "BROM-" followed by the 25 key characters in groups of five joined by
// dashes, 34 characters in all.
#pragma once

#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

class HEARTHCORE_EXPORT NewDeviceKeyFormatter {
public:
    NewDeviceKeyFormatter() = delete;

    // The length of a complete display form: the prefix, 25 key characters and four dashes.
    static constexpr int expectedLength = 34;

    // The display form of what a key field holds, as it is typed: a partly deleted prefix gives the prefix
    // again; a display form pasted behind the prefix the field already shows loses the doubled prefix; more
    // than 25 key characters are cut to 25; a complete group that is not the last is followed by a dash.
    static std::string addBROMAndDashesForDisplay(std::string_view text);

    // The bare key of a display form or of typed text: spaces, the prefix at the very start (exact case) and
    // every character that is not a letter, mark or digit removed, the rest upper-cased.
    static std::string removeDashesAndBROM(std::string_view text);
};

}  // namespace hearthcore
