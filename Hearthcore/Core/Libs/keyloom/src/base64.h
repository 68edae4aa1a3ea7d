// Base64 with the standard and the URL-safe alphabets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils.h"

namespace keyloom {

enum class Base64Alphabet { Standard, UrlSafe };

// Standard alphabet with "=" padding.
std::string base64_encode(const uint8_t *data, size_t len);
inline std::string base64_encode(const Bytes &b) {
    return base64_encode(b.data(), b.size());
}
// Appends the encoding to out.
void base64_encode_into(std::string &out, const uint8_t *data, size_t len);
// Writes the encoding, exactly base64_encoded_length(len) characters, to o.
void base64_encode_to(char *o, const uint8_t *data, size_t len);
constexpr size_t base64_encoded_length(size_t len) {
    return (len + 2) / 3 * 4;
}

// Decodes padded or unpadded text; fails on a character outside the alphabet, a misplaced "=", or a length that
// no encoding produces. Bits left over in the last character must be zero.
Outcome<Bytes> base64_decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::Standard);
// The same into a buffer the caller keeps, whose storage is reused; on failure the reason (the buffer then holds
// nothing of use).
std::optional<Failure> base64_decode_into(std::string_view text, Base64Alphabet alphabet, Bytes &out);

}  // namespace keyloom
