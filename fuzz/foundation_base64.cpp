// The project's Base64: a text decodes exactly when it is canonical — the crypto core's independent codec takes it,
// padded, with a length a multiple of four — and then to the same bytes, which encode back to the same text.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Base64.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text = fuzzing::view(data, size);
    std::vector<uint8_t> bytes;
    const bool ok = hearthcore::base64::decode(text, bytes);
    auto reference = keyloom::base64_decode(text);
    const bool canonical = reference.ok() && text.size() % 4 == 0;
    if (ok != canonical || hearthcore::base64::isValid(text) != ok) std::abort();
    if (!ok) return 0;
    if (bytes != reference.value()) std::abort();
    if (hearthcore::base64::encode(bytes.data(), bytes.size()) != text) std::abort();
    hearthcore::SecretString secret;
    if (!hearthcore::base64::decode(text, secret) ||
        std::string_view(secret.data(), secret.size()) !=
            std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()))
        std::abort();
    return 0;
}
