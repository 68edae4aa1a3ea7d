// Base64 as the web service, the keychain and the project's own files write it: the standard alphabet with "="
// padding to a multiple of four characters. Decoding takes only that canonical form — no characters outside the
// alphabet, padding only at the end, no bits left over in the last character — so a text has one meaning. On
// libsodium's codec. The crypto core keeps a codec of its own (it also reads the URL-safe alphabet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore::base64 {

HEARTHCORE_EXPORT std::string encode(const void *data, std::size_t size);
inline std::string encode(std::string_view bytes) {
    return encode(bytes.data(), bytes.size());
}
// Appends the encoding of `size` bytes to `out`.
HEARTHCORE_EXPORT void encodeAppend(std::string &out, const void *data, std::size_t size);

// Decodes `text` into `out` (room for `capacity` bytes) and says how many bytes it wrote in `decoded`; false
// when `text` is not canonical Base64 or its bytes do not fit.
HEARTHCORE_EXPORT bool decodeTo(std::string_view text, void *out, std::size_t capacity, std::size_t &decoded);
HEARTHCORE_EXPORT bool isValid(std::string_view text);

// Decodes into a buffer of the caller's type (std::string, SecretString, std::vector<uint8_t>): sized once, never
// grown, so a wiping buffer leaves no copy of the bytes behind. On failure `out` is empty.
template <class Buffer>
bool decode(std::string_view text, Buffer &out) {
    out.clear();
    out.resize(text.size() / 4 * 3);
    std::size_t decoded = 0;
    if (!decodeTo(text, out.data(), out.size(), decoded)) {
        out.clear();
        return false;
    }
    out.resize(decoded);
    return true;
}

}  // namespace hearthcore::base64
