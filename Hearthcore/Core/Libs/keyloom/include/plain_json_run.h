// The run of a text that a JSON string holds as it is, for the writers that copy such runs whole.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keyloom {

// The length of the leading part of the text with no control character, '"' or '\\' (sixteen bytes a step where the
// processor has SSE2).
inline std::size_t plain_json_run(const char *text, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i printable = _mm_cmpeq_epi8(_mm_max_epu8(v, space), v);  // unsigned v >= 0x20
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
        const unsigned stop =
            (~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFFu) | static_cast<unsigned>(_mm_movemask_epi8(special));
        if (stop != 0) return i + static_cast<std::size_t>(__builtin_ctz(stop));
    }
#endif
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') return i;
    }
    return size;
}

}  // namespace keyloom
