// Base64 in both alphabets; whatever decodes must encode back to a text that decodes to the same bytes, and the
// standard alphabet, decoded in blocks, must take and give exactly what one character at a time takes and gives.
#include <cstdlib>
#include <optional>
#include <string_view>

#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "fuzz/fuzz_input.h"

namespace {

// Padded or unpadded text of the standard alphabet, one character at a time.
std::optional<keyloom::Bytes> reference_decode(std::string_view text) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t end = text.size(), pad = 0;
    while (end > 0 && text[end - 1] == '=' && pad < 2) --end, ++pad;
    if ((pad > 0 && text.size() % 4 != 0) || end % 4 == 1) return std::nullopt;
    keyloom::Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < end; ++i) {
        const size_t v = alphabet.find(text[i]);
        if (v == std::string_view::npos) return std::nullopt;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text = fuzzing::view(data, size);
    for (auto alphabet : {keyloom::Base64Alphabet::Standard, keyloom::Base64Alphabet::UrlSafe}) {
        auto bytes = keyloom::base64_decode(text, alphabet);
        if (alphabet == keyloom::Base64Alphabet::Standard) {
            const std::optional<keyloom::Bytes> reference = reference_decode(text);
            if (bytes.ok() != reference.has_value() || (reference && *reference != bytes.value())) std::abort();
        }
        if (!bytes.ok()) continue;
        auto again = keyloom::base64_decode(keyloom::base64_encode(bytes.value()));
        if (!again.ok() || again.value() != bytes.value()) std::abort();
    }
    return 0;
}
