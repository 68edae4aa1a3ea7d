// Signing keys and feeds for the update tests, and the main queue run until a condition holds.
#pragma once

#include <sodium.h>

#include <chrono>
#include <string>
#include <thread>

#include "Hearthcore/Core/Catalogue/UpdateFeed.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/Queue.h"

namespace updatetest {

using namespace hearthcore;

inline std::string base64(const void *data, size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char *>(data), size,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

struct SigningKey {
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    UpdateFeedKey publicKey{};

    SigningKey() {
        randombytes_buf(seed, sizeof seed);
        crypto_sign_seed_keypair(publicKey.data(), secretKey, seed);
    }
    ~SigningKey() {
        sodium_memzero(seed, sizeof seed);
        sodium_memzero(secretKey, sizeof secretKey);
    }
    std::string seedBase64() const { return base64(seed, sizeof seed); }
    std::string publicKeyBase64() const { return base64(publicKey.data(), publicKey.size()); }

    std::string signature(const std::string &text) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                             secretKey);
        return base64(sig, sizeof sig);
    }
    // A feed answer whose feed text is `text`, signed by this key.
    std::string feed(const std::string &text) const {
        return Json{{"feed", base64(text.data(), text.size())}, {"signature", signature(text)}}.dump();
    }
};

// Runs the main queue until `done()` holds or a generous time has passed; the last value of `done()`.
template <class Condition>
bool runMainQueueUntil(Condition done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (Queue::main()->runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace updatetest
