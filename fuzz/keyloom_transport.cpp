// A sealed transport message from the web service, opened under a fixed transport key, and the stored nonce
// state.
#include "fuzz/fuzz_input.h"
#include "keyloom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = (initialise_library(), true);
    (void)started;
    // 32 bytes of key, Base64.
    static const char *key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    auto [sealed, nonces] = fuzzing::two_texts(data, size);
    ExternalResult r = decrypt_transport_message(key, sealed.c_str(), "body");
    free_string(r.body);
    r = initialise_transport_nonces(nonces.c_str());
    free_string(r.body);
    r = initialise_transport_nonces("");
    free_string(r.body);
    return 0;
}
