#include "Hearthcore/Core/Foundation/DictionaryHelpers.h"

namespace hearthcore {

Json &merge(Json &receiver, const Json &other) {
    if (!receiver.is_object() || !other.is_object() || &receiver == &other) return receiver;
    for (auto it = other.begin(); it != other.end(); ++it) receiver[it.key()] = *it;
    return receiver;
}

}  // namespace hearthcore
