// Process-wide state of the core. Each container is created on first use, never destroyed, and holds an
// optional value behind its own mutex. No function holds two of these mutexes at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "secret.h"

namespace keyloom {

template <class T>
class StateCell {
public:
    // Runs f(std::optional<T>&) under the cell's mutex and returns what f returns.
    template <class F>
    auto with(F &&f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(value_);
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
};

// The open keyring: three 32-byte keys, wiped when destroyed.
struct UnencryptedKeyRing {
    SecretBytes pk;
    SecretBytes sk;
    SecretBytes vault_key;
};

StateCell<UnencryptedKeyRing> &unencrypted_keyring();

// The keyring lifetime values: plain sequentially consistent atomics.
std::atomic<int64_t> &keyring_wipe_timeout();
std::atomic<bool> &keyring_no_timeout();
std::atomic<int64_t> &keyring_keep_until_timestamp();

// Public suffix list: the parsed list, replaced whole by each successful load.
class PublicSuffixList;
StateCell<PublicSuffixList> &public_suffix_list();

}  // namespace keyloom

/* SRP-6a client */
namespace keyloom {

// The SRP client secret a as hex text, from srp_calculate_A until srp_calculate_m1 reads it.
StateCell<SecretBytes> &srp_a();
// The hex text of the server proof that the last successful srp_calculate_m1 expects.
StateCell<std::string> &srp_m2();

}  // namespace keyloom
