// The one limit on how deeply JSON may nest anywhere in the system: this library's reader of replies and the
// core library's JSON readers both take it from here. It depends on nothing, so any library may include it.
#pragma once

namespace mwhttp {

// The deepest nesting of arrays and objects a JSON reader accepts. Anything deeper is refused before it is
// parsed, so no input can make a value that copying, printing or comparing would have to follow through more
// levels than that. (The crypto core's own reader has the same limit.)
inline constexpr int kJSONMaximumNestingDepth = 128;

}  // namespace mwhttp
