// An item's stored ciphertext as it reaches the core: the JSON is read before any key is looked at, so with no
// keyring open every input runs the whole reader and ends in a clear failure. Both item entries, the text result
// and the plain bytes into a buffer, must fail alike.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "keyloom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = (initialise_library(), true);
    (void)started;
    auto [ciphertext, generator] = fuzzing::two_texts(data, size);
    ExternalResult r = decrypt_data(ciphertext.c_str(), generator.c_str());
    std::vector<uint8_t> plain(KEYLOOM_DECRYPTED_CAPACITY(ciphertext.size()));
    size_t length = 0;
    ExternalResult into = decrypt_data_into(ciphertext.data(), ciphertext.size(), generator.data(), generator.size(),
                                            plain.data(), plain.size(), &length);
    if (into.status != r.status || (r.body == nullptr) != (into.body == nullptr) ||
        (r.body != nullptr && std::strcmp(r.body, into.body) != 0))
        std::abort();
    free_string(into.body);
    free_string(r.body);
    r = decrypt_secret_message(generator.c_str(), ciphertext.c_str());
    free_string(r.body);
    return 0;
}
