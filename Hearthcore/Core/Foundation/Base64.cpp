#include "Hearthcore/Core/Foundation/Base64.h"

#include <sodium.h>

namespace hearthcore::base64 {

void encodeAppend(std::string &out, const void *data, std::size_t size) {
    const std::size_t at = out.size();
    // libsodium writes a terminating NUL after the text; room for it, then cut.
    const std::size_t length = sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(at + length);
    sodium_bin2base64(out.data() + at, length, static_cast<const unsigned char *>(data), size,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
}

std::string encode(const void *data, std::size_t size) {
    std::string out;
    encodeAppend(out, data, size);
    return out;
}

bool decodeTo(std::string_view text, void *out, std::size_t capacity, std::size_t &decoded) {
    decoded = 0;
    if (text.size() % 4 != 0) return false;
    if (text.empty()) return true;
    // libsodium 1.0.18 reads a byte above 0x7f as a character of the alphabet (it compares signed chars as
    // unsigned values): only the alphabet and "=" reach it.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool inAlphabet = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                u == '+' || u == '/' || u == '=';
        if (!inAlphabet) return false;
    }
    const char *end = nullptr;
    std::size_t length = 0;
    const int rc = sodium_base642bin(static_cast<unsigned char *>(out), capacity, text.data(), text.size(), nullptr,
                                     &length, &end, sodium_base64_VARIANT_ORIGINAL);
    if (rc != 0 || end != text.data() + text.size()) return false;
    decoded = length;
    return true;
}

bool isValid(std::string_view text) {
    std::string scratch;
    return decode(text, scratch);
}

}  // namespace hearthcore::base64
