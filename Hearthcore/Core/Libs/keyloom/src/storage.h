// Process-wide state of the core. Each container is created on first use, never destroyed, and holds an
// optional value behind its own mutex. No function holds two of these mutexes at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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

// ---- Open keyring and timeout ----

// The vault-lock function the system registers; run on a thread of the core's own after a wipe.
using VaultLockCallback = int32_t (*)(void);
StateCell<VaultLockCallback> &vault_lock_callback();

// A copy of the open keyring, taken under its lock. The copy wipes its keys when it is destroyed.
std::optional<UnencryptedKeyRing> get_keyring();

// Wipes an open keyring and then runs the vault-lock function on a new detached thread. Nothing happens,
// and no function runs, when no keyring is open. (Qualify the call: the C interface has a function of the
// same name.)
void wipe_keyring();

// Starts the wipe timer once, then sets the deadline to now plus the lifetime (60 seconds while it is 0).
void reset_wipe_timer();

// Seconds on the keyring clock. The deadline is measured on CLOCK_BOOTTIME, which the user cannot set back
// and which keeps counting while the machine sleeps.
int64_t keyring_clock_now();

// ---- Transport messages ----

// A fingerprint of a transport key: a keyed hash under a key drawn once per process, so it tells keys apart
// without saying anything about them.
using TransportKeyFingerprint = std::array<uint8_t, 16>;

// Counters of the transport nonces: those received recently, in order of acceptance, and the last one sent.
// `key` is the transport key the counters belong to, set by the first seal or open after they were loaded;
// `reset` marks counters started afresh (for a new key) that no seal or open has used yet.
struct TransportNonces {
    std::vector<int64_t> rec_nonces;
    int64_t sent_nonce = 0;
    std::optional<TransportKeyFingerprint> key;
    bool reset = false;
};

StateCell<TransportNonces> &transport_nonce_list();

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
