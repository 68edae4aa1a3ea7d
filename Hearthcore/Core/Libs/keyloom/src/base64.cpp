#include "base64.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KEYLOOM_BASE64_AVX2 1
// 32 characters at a time with AVX2, where the processor has it. Each step does exactly what the scalar loops do
// for those characters; anything the vector step cannot take as it stands (a character outside the standard
// alphabet, padding) is left to the scalar loops, which also give the failures their messages.
bool have_avx2() {
    // Initialised here too: the first call may come from another library's static initialiser.
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}

// Encodes 24 bytes of each step into 32 characters while 28 bytes can be read; the count of bytes encoded.
__attribute__((target("avx2"))) size_t encode_avx2(char *o, const uint8_t *data, size_t len) {
    // Each group of three bytes s0 s1 s2 spread over four as s1 s0 s2 s1, so each 16-bit half holds the bits of
    // two characters.
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    // The offset from a 6-bit value to its character, chosen by the value's range.
    const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                             'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t i = 0;
    for (; i + 28 <= len; i += 24) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 12));
        __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        in = _mm256_shuffle_epi8(in, spread);
        const __m256i first_third =
            _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
        const __m256i second_fourth =
            _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
        const __m256i values = _mm256_or_si256(first_third, second_fourth);
        __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
        const __m256i capitals = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
        range = _mm256_or_si256(range, _mm256_and_si256(capitals, _mm256_set1_epi8(13)));
        const __m256i chars = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), values);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), chars);
        o += 32;
    }
    return i;
}

// Decodes 32 characters of the standard alphabet into 24 bytes each step while at least 44 remain before `end`
// (so that the 32 bytes stored stay inside the output); the count of characters decoded. It stops before the
// first group holding anything else.
__attribute__((target("avx2"))) size_t decode_avx2(uint8_t *o, const char *text, size_t end) {
    // Checks by nibbles: a character is in the alphabet when the flags of its low and its high nibble share no bit.
    const __m256i low_flags = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                               0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                               0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i high_flags = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // The offset from a character to its value by its high nibble ('/' shares its nibble with '+': index 1).
    const __m256i shifts = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                            0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2f);
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                            2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 44 <= end; i += 32) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i));
        // Nibble indices with bit 7 clear (0x2f keeps the nibble and a bit the shuffle does not read).
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), slash);
        const __m256i low = _mm256_and_si256(chars, slash);
        const __m256i bad =
            _mm256_and_si256(_mm256_shuffle_epi8(low_flags, low), _mm256_shuffle_epi8(high_flags, high));
        if (!_mm256_testz_si256(bad, bad)) break;
        const __m256i shift = _mm256_shuffle_epi8(shifts, _mm256_add_epi8(_mm256_cmpeq_epi8(chars, slash), high));
        const __m256i values = _mm256_add_epi8(chars, shift);
        // Four 6-bit values into 24 bits of each 32-bit lane, then the three bytes of each in order, packed.
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, gather), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), bytes);
        o += 24;
    }
    return i;
}
#endif

}  // namespace

void base64_encode_into(std::string &out, const uint8_t *data, size_t len) {
    const size_t start = out.size();
    out.resize(start + base64_encoded_length(len));
    base64_encode_to(out.data() + start, data, len);
}

void base64_encode_to(char *o, const uint8_t *data, size_t len) {
    size_t i = 0;
#ifdef KEYLOOM_BASE64_AVX2
    if (have_avx2()) {
        i = encode_avx2(o, data, len);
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
#ifdef KEYLOOM_BASE64_AVX2
    if (alphabet == Base64Alphabet::Standard && have_avx2()) {
        i = decode_avx2(o, text.data(), end);
        o += i / 4 * 3;
    }
#endif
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
