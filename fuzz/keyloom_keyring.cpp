// The keyring reader: the stored key set that the keychain, an import or the web service hands to the core.
#include "Hearthcore/Core/Libs/keyloom/src/structs.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    (void)keyloom::parse_keyring(fuzzing::view(data, size));
    (void)keyloom::parse_symmetric_encryption_key(fuzzing::view(data, size));
    return 0;
}
