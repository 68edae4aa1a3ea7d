// Base64 in both alphabets; whatever decodes must encode back to a text that decodes to the same bytes.
#include <cstdlib>

#include "base64.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (auto alphabet : {keyloom::Base64Alphabet::Standard, keyloom::Base64Alphabet::UrlSafe}) {
        auto bytes = keyloom::base64_decode(fuzzing::view(data, size), alphabet);
        if (!bytes.ok()) continue;
        auto again = keyloom::base64_decode(keyloom::base64_encode(bytes.value()));
        if (!again.ok() || again.value() != bytes.value()) std::abort();
    }
    return 0;
}
