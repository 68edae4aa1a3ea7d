// Memory for secrets: an allocator that overwrites every block before it is freed, and texts and lists built
// on it, so that neither a text that grows nor a list that moves its elements leaves a copy behind.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// Overwrites `size` bytes at `data` in a way the compiler cannot drop.
HEARTHCORE_EXPORT void wipeBytes(void *data, std::size_t size) noexcept;

template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U> &) noexcept {}  // NOLINT: allocators convert
    T *allocate(std::size_t n) { return static_cast<T *>(::operator new(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept {
        wipeBytes(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const WipingAllocator<U> &) const noexcept {
        return true;
    }
};

using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
template <class T>
using SecretVector = std::vector<T, WipingAllocator<T>>;

// Overwrites a plain text's bytes (its whole capacity) and empties it.
HEARTHCORE_EXPORT void wipe(std::string &text) noexcept;

}  // namespace hearthcore
