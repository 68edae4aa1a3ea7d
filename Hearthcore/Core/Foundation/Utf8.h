// Checking that bytes are well-formed UTF-8.
#pragma once

#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore::utf8 {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
HEARTHCORE_EXPORT bool isValid(std::string_view bytes);

}  // namespace hearthcore::utf8
