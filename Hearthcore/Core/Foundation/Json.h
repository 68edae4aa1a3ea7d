// The JSON value type of the library. Objects keep their keys in insertion order, so a dictionary read from
// a peer is written back with its keys in the order they came.
#pragma once

#include <nlohmann/json.hpp>

namespace hearthcore {

using Json = nlohmann::ordered_json;

}  // namespace hearthcore
