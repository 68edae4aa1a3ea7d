// Replaces the global allocation functions of this test program with ones that count what is held.
#include "tests/Core/WebService/allocation_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> highest{0};

void *take(std::size_t size, std::size_t alignment) {
    if (size == 0) size = 1;
    void *p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (p == nullptr) return nullptr;
    const std::size_t now = held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t top = highest.load();
    while (now > top && !highest.compare_exchange_weak(top, now)) {
    }
    return p;
}

void give(void *p) {
    if (p == nullptr) return;
    held.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

void *takeOrThrow(std::size_t size, std::size_t alignment) {
    void *p = take(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace wstest::allocations {
std::size_t current() {
    return held.load();
}
std::size_t peak() {
    return highest.load();
}
void resetPeak() {
    highest.store(held.load());
}
}  // namespace wstest::allocations

void *operator new(std::size_t size) {
    return takeOrThrow(size, 0);
}
void *operator new[](std::size_t size) {
    return takeOrThrow(size, 0);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return take(size, 0);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return take(size, 0);
}
void *operator new(std::size_t size, std::align_val_t a) {
    return takeOrThrow(size, static_cast<std::size_t>(a));
}
void *operator new[](std::size_t size, std::align_val_t a) {
    return takeOrThrow(size, static_cast<std::size_t>(a));
}
void *operator new(std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
    return take(size, static_cast<std::size_t>(a));
}
void *operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
    return take(size, static_cast<std::size_t>(a));
}
void operator delete(void *p) noexcept {
    give(p);
}
void operator delete[](void *p) noexcept {
    give(p);
}
void operator delete(void *p, std::size_t) noexcept {
    give(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    give(p);
}
void operator delete(void *p, std::align_val_t) noexcept {
    give(p);
}
void operator delete[](void *p, std::align_val_t) noexcept {
    give(p);
}
void operator delete(void *p, std::size_t, std::align_val_t) noexcept {
    give(p);
}
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept {
    give(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    give(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    give(p);
}
