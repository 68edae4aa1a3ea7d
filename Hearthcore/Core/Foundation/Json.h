// The JSON value type of the library. Objects keep their keys in insertion order, so a dictionary read from
// a peer is written back with its keys in the order they came.
#pragma once

#include <nlohmann/json.hpp>

#include "MWHTTP/JSONLimits.h"

namespace hearthcore {

using Json = nlohmann::ordered_json;

// How deeply arrays and objects may nest in JSON that the library reads: the system's one limit, the same as
// the HTTP library's reader of replies. Deeper input is refused: values are copied and converted by recursion,
// and outside input must not decide how deep that goes.
inline constexpr int kMaxJsonNesting = mwhttp::kJSONMaximumNestingDepth;

}  // namespace hearthcore
