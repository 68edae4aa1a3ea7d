// Punycode: a host in any form to its ASCII form.
#include "Hearthcore/Core/Hosts/Punycode.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    (void)hearthcore::Punycode::toASCII(fuzzing::view(data, size));
    return 0;
}
