// Merging one dictionary into another.
#pragma once

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"

namespace hearthcore {

// Writes every entry of `other` into `receiver`, replacing the receiver's value where the key is present and
// adding the entry where it is missing, and returns the receiver. Values are not merged recursively: a nested
// dictionary of `other` replaces the receiver's value whole. Both must be objects; otherwise the receiver is
// left as it is.
HEARTHCORE_EXPORT Json &merge(Json &receiver, const Json &other);

}  // namespace hearthcore
