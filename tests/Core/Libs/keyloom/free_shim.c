/*
 * A preloaded free() for the freed-memory tests. While a test records, every block released with free() (and so
 * every block of operator delete, which ends in free()) is copied, before it is released, into an arena of its
 * own; the test then asks whether a secret is to be found in any of the copies.
 *
 * Built without sanitizers and preloaded ahead of the sanitizer runtime (which the test tells to accept that), so
 * its free() is the one the program calls; it hands every block on to the free() it belongs to.
 */
#define _GNU_SOURCE
#include <malloc.h>
#include <stdatomic.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>

#define ARENA_BYTES ((size_t)1 << 30)

/* The free() the block belongs to: the address sanitizer's when its runtime is loaded, else the C library's. */
extern void __interceptor_free(void *) __attribute__((weak));
extern void __libc_free(void *);
static unsigned char *arena;
static size_t arena_used;
static atomic_int recording;
static atomic_flag arena_lock = ATOMIC_FLAG_INIT;
static __thread int inside;

/* Each record: the block's length, then its bytes. */
static void keep(const void *p, size_t n) {
    while (atomic_flag_test_and_set_explicit(&arena_lock, memory_order_acquire)) {
    }
    if (arena != NULL && arena_used + sizeof n + n <= ARENA_BYTES) {
        memcpy(arena + arena_used, &n, sizeof n);
        memcpy(arena + arena_used + sizeof n, p, n);
        arena_used += sizeof n + n;
    }
    atomic_flag_clear_explicit(&arena_lock, memory_order_release);
}

void free(void *p) {
    if (p != NULL && atomic_load(&recording) && !inside) {
        inside = 1;
        keep(p, malloc_usable_size(p));
        inside = 0;
    }
    if (__interceptor_free != NULL)
        __interceptor_free(p);
    else
        __libc_free(p);
}

/* operator delete, in all its unaligned forms, ends in this free() too: the sanitizer runtime would otherwise
 * release those blocks itself. (The test turns off the sanitizer's check that new pairs with delete.) */
void _ZdlPv(void *p) {
    free(p);
}
void _ZdaPv(void *p) {
    free(p);
}
void _ZdlPvm(void *p, size_t n) {
    (void)n;
    free(p);
}
void _ZdaPvm(void *p, size_t n) {
    (void)n;
    free(p);
}

/* Starts recording afresh (1) or stops (0). */
__attribute__((visibility("default"))) void ql_free_shim_record(int on) {
    if (on) {
        if (arena == NULL) {
            void *m =
                mmap(NULL, ARENA_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            arena = m == MAP_FAILED ? NULL : (unsigned char *)m;
        }
        arena_used = 0;
    }
    atomic_store(&recording, on);
}

/* The number of blocks recorded since recording started. */
__attribute__((visibility("default"))) size_t ql_free_shim_blocks(void) {
    size_t count = 0;
    for (size_t at = 0; at < arena_used;) {
        size_t n;
        memcpy(&n, arena + at, sizeof n);
        at += sizeof n + n;
        ++count;
    }
    return count;
}

/* 1 when one of the recorded blocks holds the bytes. */
__attribute__((visibility("default"))) int ql_free_shim_seen(const void *needle, size_t len) {
    for (size_t at = 0; at < arena_used;) {
        size_t n;
        memcpy(&n, arena + at, sizeof n);
        if (len > 0 && len <= n && memmem(arena + at + sizeof n, n, needle, len) != NULL) return 1;
        at += sizeof n + n;
    }
    return 0;
}

/* Where the arena lies, so that a search of the live memory can leave the copies out (nothing before the first
 * recording). */
__attribute__((visibility("default"))) void ql_free_shim_arena(const void **base, size_t *size) {
    *base = arena;
    *size = arena == NULL ? 0 : ARENA_BYTES;
}
