// IPv4 and IPv6 addresses as they stand in a page's or a login's host.
#include "Hearthcore/Core/Libs/keyloom/src/ip_address.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto text = fuzzing::view(data, size);
    (void)keyloom::parse_ipv4(text);
    (void)keyloom::parse_ipv6(text);
    (void)keyloom::parse_ip(text);
    return 0;
}
