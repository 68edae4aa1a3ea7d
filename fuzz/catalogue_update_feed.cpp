// The update feed as its address could answer: the bytes once as the whole answer (read before any signature
// is checked), and once as the feed text of an answer that a test key has signed, so that the reading past the
// signature (the version, the release-notes address, the comparison) is reached too.
#include <sodium.h>

#include <cstdlib>

#include "Hearthcore/Core/Catalogue/UpdateFeed.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "fuzz/fuzz_base64.h"
#include "fuzz/fuzz_input.h"

using namespace hearthcore;

namespace {

struct TestKey {
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    UpdateFeedKey publicKey{};
    TestKey() {
        log()->set_level(spdlog::level::off);
        if (sodium_init() < 0) std::abort();
        unsigned char seed[crypto_sign_SEEDBYTES];
        for (size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);  // fixed: runs repeat
        crypto_sign_seed_keypair(publicKey.data(), secretKey, seed);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const TestKey key;
    static const SemanticVersion installed = *SemanticVersion::parse("2.1.0");
    (void)UpdateFeed::evaluate(fuzzing::view(data, size), key.publicKey, installed);

    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, data, size, key.secretKey);
    const std::string answer =
        Json{{"feed", fuzzing::base64(data, size)}, {"signature", fuzzing::base64(signature, sizeof signature)}}.dump();
    const UpdateFeedVerdict verdict = UpdateFeed::evaluate(answer, key.publicKey, installed);
    // A feed that reads under its own valid signature is never taken for a forged one.
    if (verdict.isFault() && verdict.fault() == UpdateFeedFault::badSignature) __builtin_trap();
    return 0;
}
