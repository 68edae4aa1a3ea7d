// The run of a text that a JSON string holds as it is, for the writers that copy such runs whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace keyloom {

// The length of the leading part of the text with no control character, '"' or '\\': sixteen bytes a step in the
// compiler's vector types (SSE2 on x86-64), then byte by byte.
inline std::size_t plain_json_run(const char *text, std::size_t size) {
    std::size_t i = 0;
#if defined(__GNUC__)
    typedef unsigned char Bytes16 __attribute__((vector_size(16)));
    typedef std::uint64_t Words2 __attribute__((vector_size(16)));
    for (; i + 16 <= size; i += 16) {
        Bytes16 v;
        std::memcpy(&v, text + i, sizeof v);
        const auto stop = (v < 0x20) | (v == '"') | (v == '\\');  // all ones where a byte needs an escape
        Words2 words;
        std::memcpy(&words, &stop, sizeof words);
        if ((words[0] | words[1]) == 0) continue;
        // Little-endian lanes: the lowest set byte is the first one in the text.
        if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            return i + (words[0] != 0 ? static_cast<std::size_t>(__builtin_ctzll(words[0])) / 8
                                      : 8 + static_cast<std::size_t>(__builtin_ctzll(words[1])) / 8);
        }
        break;
    }
#endif
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') return i;
    }
    return size;
}

}  // namespace keyloom
