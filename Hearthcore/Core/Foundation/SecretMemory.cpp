#include "Hearthcore/Core/Foundation/SecretMemory.h"

#include <sodium.h>

namespace hearthcore {

void wipeBytes(void *data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) sodium_memzero(data, size);
}

void wipe(std::string &text) noexcept {
    // The whole capacity: a text that shrank keeps its old bytes past its end.
    text.resize(text.capacity());
    wipeBytes(text.data(), text.size());
    text.clear();
}

}  // namespace hearthcore
