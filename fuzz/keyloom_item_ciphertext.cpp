// An item's stored ciphertext as it reaches the core: the JSON is read before any key is looked at, so with no
// keyring open every input runs the whole reader and ends in a clear failure.
#include "fuzz_input.h"
#include "keyloom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = (initialise_library(), true);
    (void)started;
    auto [ciphertext, generator] = fuzzing::two_texts(data, size);
    ExternalResult r = decrypt_data(ciphertext.c_str(), generator.c_str());
    free_string(r.body);
    r = decrypt_secret_message(generator.c_str(), ciphertext.c_str());
    free_string(r.body);
    return 0;
}
