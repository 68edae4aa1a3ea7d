#include "base64.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace keyloom {

namespace {
constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr int decode_char(char c, Base64Alphabet a) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (a == Base64Alphabet::Standard) {
        if (c == '+') return 62;
        if (c == '/') return 63;
    } else {
        if (c == '-') return 62;
        if (c == '_') return 63;
    }
    return -1;
}

// Lookup tables from a character to its 6-bit value, 0xFF for a character outside the alphabet.
struct DecodeTable {
    uint8_t v[256];
};
constexpr DecodeTable make_table(Base64Alphabet a) {
    DecodeTable t{};
    for (int c = 0; c < 256; ++c) {
        int d = decode_char(static_cast<char>(c), a);
        t.v[c] = d < 0 ? 0xFF : static_cast<uint8_t>(d);
    }
    return t;
}
constexpr DecodeTable kStdTable = make_table(Base64Alphabet::Standard);
constexpr DecodeTable kUrlTable = make_table(Base64Alphabet::UrlSafe);

// For each of the four positions in a group of four characters, the character's bits already placed in the three
// output bytes (byte 0 lowest); a character outside the alphabet sets bit 24.
struct GroupTables {
    uint32_t d[4][256];
};
constexpr GroupTables make_group_tables(Base64Alphabet a) {
    GroupTables t{};
    for (int c = 0; c < 256; ++c) {
        int v = decode_char(static_cast<char>(c), a);
        if (v < 0) {
            for (auto &d : t.d) d[c] = 0x01000000u;
            continue;
        }
        auto u = static_cast<uint32_t>(v);
        t.d[0][c] = u << 2;
        t.d[1][c] = (u >> 4) | ((u & 0x0F) << 12);
        t.d[2][c] = ((u >> 2) << 8) | ((u & 0x03) << 22);
        t.d[3][c] = u << 16;
    }
    return t;
}
constexpr GroupTables kStdGroups = make_group_tables(Base64Alphabet::Standard);
constexpr GroupTables kUrlGroups = make_group_tables(Base64Alphabet::UrlSafe);

// Every 12-bit value as its two characters, so three bytes are written with two lookups.
struct PairTable {
    char p[2 * 4096];
};
constexpr PairTable make_pairs() {
    PairTable t{};
    for (int v = 0; v < 4096; ++v) {
        t.p[2 * v] = kStd[v >> 6];
        t.p[2 * v + 1] = kStd[v & 63];
    }
    return t;
}
constexpr PairTable kPairs = make_pairs();

// The pair of characters for a 12-bit value as the two bytes of one load.
inline uint16_t pair16(uint32_t v) {
    uint16_t p;
    std::memcpy(&p, kPairs.p + 2 * v, 2);
    return p;
}

// The decoder's message for the first character outside the alphabet.
Failure invalid_character(std::string_view text, size_t end, const uint8_t *table) {
    size_t i = 0;
    while (i < end && table[static_cast<unsigned char>(text[i])] != 0xFF) ++i;
    if (text[i] == '=') return fail("Invalid padding");
    return fail("Invalid byte " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
                std::to_string(i) + ".");
}
}  // namespace

void base64_encode_into(std::string &out, const uint8_t *data, size_t len) {
    const size_t start = out.size();
    out.resize(start + base64_encoded_length(len));
    base64_encode_to(out.data() + start, data, len);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// Twelve bytes to sixteen characters a step with SSSE3 byte shuffles, while sixteen bytes can be read; the bytes
// done. The three bytes of each group are spread over one 32-bit lane, split into four 6-bit values with masks and
// multiplies, and each value is moved to its character by the offset of its range (A-Z, a-z, 0-9, '+', '/').
__attribute__((target("ssse3"))) size_t base64_encode_ssse3(char *o, const uint8_t *data, size_t len) {
    const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m128i high_mask = _mm_set1_epi32(0x0fc0fc00), high_shift = _mm_set1_epi32(0x04000040);
    const __m128i low_mask = _mm_set1_epi32(0x003f03f0), low_shift = _mm_set1_epi32(0x01000010);
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t i = 0;
    for (; i + 16 <= len; i += 12, o += 16) {
        __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        in = _mm_shuffle_epi8(in, spread);
        const __m128i values = _mm_or_si128(_mm_mulhi_epu16(_mm_and_si128(in, high_mask), high_shift),
                                            _mm_mullo_epi16(_mm_and_si128(in, low_mask), low_shift));
        // 0..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12; then 0..25 -> 13.
        __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range)));
    }
    return i;
}

// False until set (a call made before the library's initialisers ran takes the plain way).
const bool kHasSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();

}  // namespace
#endif

void base64_encode_to(char *o, const uint8_t *data, size_t len) {
    size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (kHasSsse3 && len >= 16) {
        i = base64_encode_ssse3(o, data, len);
        o += i / 3 * 4;
    }
#endif
    // Six bytes at a time from one 8-byte load, as four pairs of characters.
    for (; i + 8 <= len; i += 6) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        w = __builtin_bswap64(w);
        const auto hi = static_cast<uint32_t>(w >> 40), lo = static_cast<uint32_t>(w >> 16) & 0xFFFFFF;
        if constexpr (std::endian::native == std::endian::little) {
            // The four pairs gathered into one 8-byte store.
            const uint64_t chars = uint64_t(pair16(hi >> 12)) | uint64_t(pair16(hi & 0xFFF)) << 16 |
                                   uint64_t(pair16(lo >> 12)) << 32 | uint64_t(pair16(lo & 0xFFF)) << 48;
            std::memcpy(o, &chars, 8);
        } else {
            std::memcpy(o, kPairs.p + 2 * (hi >> 12), 2);
            std::memcpy(o + 2, kPairs.p + 2 * (hi & 0xFFF), 2);
            std::memcpy(o + 4, kPairs.p + 2 * (lo >> 12), 2);
            std::memcpy(o + 6, kPairs.p + 2 * (lo & 0xFFF), 2);
        }
        o += 8;
    }
    for (; i + 3 <= len; i += 3) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        std::memcpy(o, kPairs.p + 2 * (n >> 12), 2);
        std::memcpy(o + 2, kPairs.p + 2 * (n & 0xFFF), 2);
        o += 4;
    }
    size_t rest = len - i;
    if (rest == 1) {
        uint32_t n = uint32_t(data[i]) << 16;
        *o++ = kStd[(n >> 18) & 63];
        *o++ = kStd[(n >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (rest == 2) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        *o++ = kStd[(n >> 18) & 63];
        *o++ = kStd[(n >> 12) & 63];
        *o++ = kStd[(n >> 6) & 63];
        *o++ = '=';
    }
    (void)kUrl;
}

std::string base64_encode(const uint8_t *data, size_t len) {
    std::string out;
    base64_encode_into(out, data, len);
    return out;
}

std::optional<Failure> base64_decode_into(std::string_view text, Base64Alphabet alphabet, Bytes &out) {
    size_t end = text.size();
    size_t pad = 0;
    while (end > 0 && text[end - 1] == '=' && pad < 2) {
        --end;
        ++pad;
    }
    if (pad > 0 && text.size() % 4 != 0) return fail("Invalid padding");
    size_t rem = end % 4;
    if (rem == 1) return fail("Encoded text cannot have a 6-bit remainder.");
    const uint8_t *table = (alphabet == Base64Alphabet::Standard ? kStdTable : kUrlTable).v;
    auto at = [&](size_t i) { return table[static_cast<unsigned char>(text[i])]; };
    const GroupTables &g = alphabet == Base64Alphabet::Standard ? kStdGroups : kUrlGroups;
    auto u = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    out.resize(end / 4 * 3 + (rem == 0 ? 0 : rem - 1));
    uint8_t *o = out.data();
    size_t i = 0;
    // Eight characters at a time while an 8-byte store still fits in the output.
    for (; i + 12 <= end; i += 8) {
        uint64_t n = g.d[0][u(i)] | g.d[1][u(i + 1)] | g.d[2][u(i + 2)] | g.d[3][u(i + 3)];
        uint64_t m = g.d[0][u(i + 4)] | g.d[1][u(i + 5)] | g.d[2][u(i + 6)] | g.d[3][u(i + 7)];
        if ((n | m) & 0x01000000u) {
            wipe(out);
            return invalid_character(text, end, table);
        }
        uint64_t six = n | (m << 24);  // little-endian byte order
        if constexpr (std::endian::native == std::endian::big) six = __builtin_bswap64(six);
        std::memcpy(o, &six, 8);
        o += 6;
    }
    for (; i + 4 <= end; i += 4) {
        uint32_t n = g.d[0][u(i)] | g.d[1][u(i + 1)] | g.d[2][u(i + 2)] | g.d[3][u(i + 3)];
        if (n & 0x01000000u) {
            wipe(out);
            return invalid_character(text, end, table);
        }
        o[0] = static_cast<uint8_t>(n);
        o[1] = static_cast<uint8_t>(n >> 8);
        o[2] = static_cast<uint8_t>(n >> 16);
        o += 3;
    }
    if (rem > 0) {
        if ((at(i) | at(i + 1) | (rem == 3 ? at(i + 2) : 0)) & 0x80) {
            wipe(out);
            return invalid_character(text, end, table);
        }
        uint32_t n = (uint32_t(at(i)) << 18) | (uint32_t(at(i + 1)) << 12) | (rem == 3 ? uint32_t(at(i + 2)) << 6 : 0);
        *o++ = static_cast<uint8_t>(n >> 16);
        if (rem == 3) *o++ = static_cast<uint8_t>(n >> 8);
        // Bits left over in the last character must be zero.
        uint32_t leftover = rem == 2 ? (n >> 12) & 0x0F : (n >> 6) & 0x03;
        if (leftover != 0) {
            wipe(out);
            return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[end - 1])) +
                        ", offset " + std::to_string(end - 1) + ".");
        }
    }
    return std::nullopt;
}

Outcome<Bytes> base64_decode(std::string_view text, Base64Alphabet alphabet) {
    Bytes out;
    if (auto failure = base64_decode_into(text, alphabet, out)) return *failure;
    return out;
}

}  // namespace keyloom
