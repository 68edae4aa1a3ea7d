#include "base64.h"

namespace keyloom {

namespace {
constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int decode_char(char c, Base64Alphabet a) {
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
}  // namespace

std::string base64_encode(const uint8_t *data, size_t len) {
    std::string out;
    out.reserve((len + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= len; i += 3) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out.push_back(kStd[(n >> 18) & 63]);
        out.push_back(kStd[(n >> 12) & 63]);
        out.push_back(kStd[(n >> 6) & 63]);
        out.push_back(kStd[n & 63]);
    }
    size_t rest = len - i;
    if (rest == 1) {
        uint32_t n = uint32_t(data[i]) << 16;
        out.push_back(kStd[(n >> 18) & 63]);
        out.push_back(kStd[(n >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out.push_back(kStd[(n >> 18) & 63]);
        out.push_back(kStd[(n >> 12) & 63]);
        out.push_back(kStd[(n >> 6) & 63]);
        out.push_back('=');
    }
    (void)kUrl;
    return out;
}

Outcome<Bytes> base64_decode(std::string_view text, Base64Alphabet alphabet) {
    size_t end = text.size();
    size_t pad = 0;
    while (end > 0 && text[end - 1] == '=' && pad < 2) {
        --end;
        ++pad;
    }
    if (pad > 0 && text.size() % 4 != 0) return fail("Invalid padding");
    size_t rem = end % 4;
    if (rem == 1) return fail("Encoded text cannot have a 6-bit remainder.");
    Bytes out;
    out.reserve(end / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < end; ++i) {
        int v = decode_char(text[i], alphabet);
        if (v < 0) {
            wipe(out);
            if (text[i] == '=') return fail("Invalid padding");
            return fail("Invalid byte " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
                        std::to_string(i) + ".");
        }
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
        }
    }
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        wipe(out);
        return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[end - 1])) +
                    ", offset " + std::to_string(end - 1) + ".");
    }
    return out;
}

}  // namespace keyloom
