// otpauth:// addresses and bare Base32 secrets, as a user pastes or a QR code gives them.
#include "Hearthcore/Core/Libs/keyloom/src/otp.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto text = fuzzing::view(data, size);
    (void)keyloom::parse_url(text);
    (void)keyloom::base32_decode(text);
    (void)keyloom::_generate_otp(text, 1700000000);
    (void)keyloom::_generate_otp_from_secret(text, 1700000000);
    return 0;
}
