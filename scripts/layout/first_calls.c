/* Records the first call of every instrumented function, for scripts/layout-order. Preloaded into a program
 * built with -finstrument-functions: in the process whose executable is named $QL_LAYOUT_EXE it writes
 * $QL_LAYOUT_DIR/maps.<pid> (its mappings at the first call) and $QL_LAYOUT_DIR/calls.<pid> (one address a line,
 * in the order of first calls); every other process is left alone. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define SLOTS (1u << 21) /* far more than the functions of the instrumented code */

static _Atomic uintptr_t seen[SLOTS];
static atomic_int state; /* 0: not decided, 1: recording, 2: not this process */
static int out = -1;

__attribute__((no_instrument_function)) static void copy_maps(const char *path) {
    const int from = open("/proc/self/maps", O_RDONLY);
    const int to = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buffer[65536];
    ssize_t n;
    while (from >= 0 && to >= 0 && (n = read(from, buffer, sizeof buffer)) > 0) {
        if (write(to, buffer, (size_t)n) != n) break;
    }
    if (from >= 0) close(from);
    if (to >= 0) close(to);
}

__attribute__((no_instrument_function)) static int decide(void) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const char *want = getenv("QL_LAYOUT_EXE");
    const char *dir = getenv("QL_LAYOUT_DIR");
    if (n <= 0 || want == NULL || dir == NULL) return 2;
    exe[n] = '\0';
    const char *name = strrchr(exe, '/');
    if (strcmp(name != NULL ? name + 1 : exe, want) != 0) return 2;
    char path[4200];
    snprintf(path, sizeof path, "%s/maps.%d", dir, (int)getpid());
    copy_maps(path);
    snprintf(path, sizeof path, "%s/calls.%d", dir, (int)getpid());
    out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    return out >= 0 ? 1 : 2;
}

__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void *function, void *site) {
    (void)site;
    int s = atomic_load_explicit(&state, memory_order_acquire);
    if (s == 0) {
        static atomic_flag deciding = ATOMIC_FLAG_INIT;
        if (!atomic_flag_test_and_set(&deciding)) {
            atomic_store_explicit(&state, decide(), memory_order_release);
        }
        while ((s = atomic_load_explicit(&state, memory_order_acquire)) == 0) {
        }
    }
    if (s != 1) return;
    const uintptr_t address = (uintptr_t)function;
    for (uint64_t slot = ((uint64_t)address * 0x9E3779B97F4A7C15ull) >> 43;; ++slot) {
        _Atomic uintptr_t *cell = &seen[slot & (SLOTS - 1)];
        uintptr_t found = atomic_load_explicit(cell, memory_order_relaxed);
        if (found == 0 && atomic_compare_exchange_strong(cell, &found, address)) {
            char line[32];
            const int length = snprintf(line, sizeof line, "%lx\n", (unsigned long)address);
            if (write(out, line, (size_t)length) != length) atomic_store(&state, 2);
            return;
        }
        if (found == address) return;
    }
}

__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void *function, void *site) {
    (void)function;
    (void)site;
}
