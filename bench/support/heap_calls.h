// Counts the heap allocations the calling thread makes, for a benchmark that reports how many one operation takes:
//
//   const std::uint64_t before = qlbench::heapCalls();
//   ... one operation ...
//   state.counters["allocations"] = double(qlbench::heapCalls() - before);
//
// The program's own malloc, calloc, realloc and aligned forms count on the thread that calls them and pass on to the
// C library's; they stand for the C library's in every shared library of the process (the program's symbols come
// first), so the crypto core's C blocks count as well as the C++ ones. Include this header in one source file of a
// benchmark program only: it defines those functions.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
}

namespace qlbench {

namespace detail {
// Initial-exec TLS of the program itself: reading it allocates nothing, so malloc can count in it.
inline thread_local std::uint64_t heapCallsOfThread = 0;
}  // namespace detail

// Allocations made by this thread since it started.
inline std::uint64_t heapCalls() {
    return detail::heapCallsOfThread;
}

}  // namespace qlbench

extern "C" {

void *malloc(std::size_t size) {
    ++qlbench::detail::heapCallsOfThread;
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) {
    ++qlbench::detail::heapCallsOfThread;
    return __libc_calloc(count, size);
}

void *realloc(void *block, std::size_t size) {
    ++qlbench::detail::heapCallsOfThread;
    return __libc_realloc(block, size);
}

void *memalign(std::size_t alignment, std::size_t size) {
    ++qlbench::detail::heapCallsOfThread;
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *block = memalign(alignment, size);
    if (block == nullptr && size != 0) return ENOMEM;
    *out = block;
    return 0;
}

}  // extern "C"
