// The freed-memory checks: the preloaded free() of free_shim.c, which keeps a copy of every block released while a
// test records, and a search of the process's live memory (heaps, stacks, anonymous and writable mappings, the
// arena of copies left out) for a secret that must be gone. Live memory is read through /proc/self/mem, page by
// present page, so that neither the sanitizers nor an unmapped page stop the search.
//
// The secrets the tests plant are kept masked (Needle): the test's own memory never holds them in the clear but
// for the moment it hands one to the code under test, through a buffer it wipes.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace freedmemory {

using RecordFn = void (*)(int);
using SeenFn = int (*)(const void *, size_t);
using BlocksFn = size_t (*)();
using ArenaFn = void (*)(const void **, size_t *);

struct Shim {
    RecordFn record = nullptr;
    SeenFn seen = nullptr;
    BlocksFn blocks = nullptr;
    ArenaFn arena = nullptr;
};

// Called through pointers the optimiser cannot see through, so that the probe's block really is allocated and
// released (an optimising build otherwise removes a malloc that is freed at once).
inline void *(*volatile probeAlloc)(size_t) = std::malloc;
inline void (*volatile probeRelease)(void *) = std::free;

// The shim when it is preloaded and really sees the program's free(); otherwise the reason it cannot run (a
// build whose sanitizer runtime is linked statically keeps its own free()).
inline std::string findShim(Shim &shim) {
    shim.record = reinterpret_cast<RecordFn>(dlsym(RTLD_DEFAULT, "ql_free_shim_record"));
    shim.seen = reinterpret_cast<SeenFn>(dlsym(RTLD_DEFAULT, "ql_free_shim_seen"));
    shim.blocks = reinterpret_cast<BlocksFn>(dlsym(RTLD_DEFAULT, "ql_free_shim_blocks"));
    shim.arena = reinterpret_cast<ArenaFn>(dlsym(RTLD_DEFAULT, "ql_free_shim_arena"));
    if (!shim.record || !shim.seen || !shim.blocks || !shim.arena)
        return "the free() shim is not preloaded into this test";
    const char marker[] = "freed-memory-marker-7f3a";
    shim.record(1);
    char *block = static_cast<char *>(probeAlloc(sizeof marker));
    std::memcpy(block, marker, sizeof marker);
    probeRelease(block);
    shim.record(0);
    if (shim.seen(marker, sizeof marker - 1) == 0) return "the free() shim does not see the blocks this test frees";
    return {};
}

// A secret held masked: byte i is stored XOR-ed with a mask byte of its own.
class Needle {
public:
    static constexpr std::string_view kLettersAndDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr std::string_view kDigits = "0123456789";
    static constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

    // `length` random characters of `alphabet` after `prefix` (which is no secret).
    Needle(std::string_view prefix, size_t length, std::mt19937_64 &random,
           std::string_view alphabet = kLettersAndDigits) {
        for (char c : prefix) push(c, random);
        for (size_t i = 0; i < length; ++i) push(alphabet[random() % alphabet.size()], random);
    }
    // A needle for a text the test did not make (a passphrase read from the keychain); the text is the caller's
    // to wipe.
    Needle(std::string_view plain, std::mt19937_64 &random) {
        for (char c : plain) push(c, random);
    }
    size_t size() const { return masked_.size(); }
    char at(size_t i) const { return static_cast<char>(masked_[i] ^ mask_[i]); }
    // Appends the secret in the clear to a wiping text.
    void appendTo(hearthcore::SecretString &out) const {
        for (size_t i = 0; i < size(); ++i) out.push_back(at(i));
    }
    // True when `bytes` hold the secret.
    bool in(const unsigned char *bytes, size_t n) const {
        if (size() == 0 || n < size()) return false;
        const unsigned char first = static_cast<unsigned char>(at(0));
        const size_t last = n - size();  // the last place the secret could start
        for (size_t i = 0; i <= last; ++i) {
            const void *hit = std::memchr(bytes + i, first, last - i + 1);
            if (hit == nullptr) return false;
            i = static_cast<size_t>(static_cast<const unsigned char *>(hit) - bytes);
            size_t j = 1;
            while (j < size() && bytes[i + j] == static_cast<unsigned char>(at(j))) ++j;
            if (j == size()) return true;
        }
        return false;
    }
    // True when one of the blocks the shim kept holds the secret (revealed only for the shim's search, in a wiping
    // buffer).
    bool inFreedBlocks(const Shim &shim) const {
        hearthcore::SecretString plain;
        plain.reserve(64 + size());  // never in the text's own inline room, which no allocator wipes
        appendTo(plain);
        const bool seen = shim.seen(plain.data(), plain.size()) != 0;
        hearthcore::wipeBytes(plain.data(), plain.size());
        return seen;
    }

private:
    void push(char c, std::mt19937_64 &random) {
        const auto m = static_cast<unsigned char>(random() | 1);
        mask_.push_back(m);
        masked_.push_back(static_cast<unsigned char>(c) ^ m);
    }
    std::vector<unsigned char> masked_, mask_;
};

// Where a secret was found in live memory, for the failure message: the mapping's line of /proc/self/maps.
struct Found {
    bool found = false;
    std::string where;
};

// Searches the process's writable private mappings (but those of a gigabyte or more, which are the sanitizers'
// shadow and the shim's arena) for each needle.
inline std::vector<Found> inLiveMemory(const std::vector<const Needle *> &needles, const Shim *shim = nullptr) {
    std::vector<Found> found(needles.size());
    uintptr_t arenaBegin = 0, arenaEnd = 0;
    if (shim && shim->arena) {
        const void *base = nullptr;
        size_t size = 0;
        shim->arena(&base, &size);
        arenaBegin = reinterpret_cast<uintptr_t>(base);
        arenaEnd = arenaBegin + size;
    }
    struct Region {
        uintptr_t begin, end;
        std::string line;
    };
    std::vector<Region> regions;
    {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            std::istringstream fields(line);
            std::string range, perms;
            fields >> range >> perms;
            const size_t dash = range.find('-');
            if (dash == std::string::npos || perms.size() < 4) continue;
            const uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
            const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
            if (perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') continue;
            if (end - begin >= (uintptr_t(1) << 30)) continue;
            if (begin < arenaEnd && arenaBegin < end) continue;
            regions.push_back({begin, end, line});
        }
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (mem < 0 || pagemap < 0) {
        for (auto &f : found) f = {true, "/proc/self/mem or pagemap cannot be read"};
        if (mem >= 0) ::close(mem);
        if (pagemap >= 0) ::close(pagemap);
        return found;
    }
    // A run of present pages is read whole, with the bytes before it that a secret could start in.
    std::vector<unsigned char> buffer;
    std::vector<uint64_t> entries;
    for (const Region &region : regions) {
        const size_t pages = (region.end - region.begin) / static_cast<size_t>(page);
        entries.assign(pages, 0);
        const off_t at = static_cast<off_t>(region.begin / static_cast<uintptr_t>(page) * sizeof(uint64_t));
        if (::pread(pagemap, entries.data(), pages * sizeof(uint64_t), at) != static_cast<ssize_t>(pages * 8)) continue;
        for (size_t p = 0; p < pages;) {
            const bool present = (entries[p] >> 63 & 1) || (entries[p] >> 62 & 1);
            if (!present) {
                ++p;
                continue;
            }
            // At most 16 MiB at a time; the next part starts a page early, so that a secret across the cut is
            // still whole in one of them.
            constexpr size_t kMostPages = 4096;
            size_t q = p;
            while (q < pages && q - p < kMostPages && ((entries[q] >> 63 & 1) || (entries[q] >> 62 & 1))) ++q;
            const bool cut = q < pages && q - p == kMostPages && ((entries[q] >> 63 & 1) || (entries[q] >> 62 & 1));
            const size_t bytes = (q - p) * static_cast<size_t>(page);
            buffer.resize(bytes);
            const uintptr_t from = region.begin + p * static_cast<size_t>(page);
            const ssize_t got = ::pread(mem, buffer.data(), bytes, static_cast<off_t>(from));
            if (got > 0) {
                for (size_t i = 0; i < needles.size(); ++i) {
                    if (found[i].found || !needles[i]->in(buffer.data(), static_cast<size_t>(got))) continue;
                    char offset[32];
                    std::snprintf(offset, sizeof offset, " (at +0x%zx)", static_cast<size_t>(from - region.begin));
                    found[i] = {true, region.line + offset};
                }
            }
            p = cut ? q - 1 : q;
        }
    }
    hearthcore::wipeBytes(buffer.data(), buffer.size());
    ::close(mem);
    ::close(pagemap);
    return found;
}

}  // namespace freedmemory
