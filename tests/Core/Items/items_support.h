// Helpers of the item service tests: waiting for futures on the test's main thread, and stored forms of items.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Queue.h"

namespace hearthcore::testing {

// The result of a future, running the main queue meanwhile (the services complete on the default context).
template <class T>
Result<T> await(const Future<T> &future) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!future.isCompleted() && std::chrono::steady_clock::now() < deadline) {
        if (Queue::main()->runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto result = future.result();
    if (!result) return SharedError::generalError(std::string("future did not complete"));
    return *result;
}

template <class T>
T awaitValue(const Future<T> &future) {
    Result<T> result = await(future);
    if (result.hasError()) {
        ADD_FAILURE() << "future failed: " << result.error().name();
        throw std::runtime_error("future failed");
    }
    return result.value();
}

// The plaintext dictionary of an encrypted text, opened with the service directly.
inline Json openText(EncryptionService &encryption, const std::string &text, const std::string &keyGenerator) {
    auto sealed = JsonHelpers::jsonObjFrom(text);
    if (!sealed) return nullptr;
    auto plain = encryption.decrypt(*sealed, keyGenerator);
    if (plain.hasError()) return nullptr;
    return JsonHelpers::jsonObjFromSecret(plain.value()).value_or(nullptr);
}

inline std::string sealText(EncryptionService &encryption, const Json &dict, const std::string &keyGenerator) {
    return encryption.encrypt(dict, keyGenerator).value().dump();
}

}  // namespace hearthcore::testing
