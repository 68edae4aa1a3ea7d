#include "storage.h"

#include "public_suffix.h"

namespace keyloom {

StateCell<UnencryptedKeyRing> &unencrypted_keyring() {
    static auto *cell = new StateCell<UnencryptedKeyRing>();  // lives until the process ends
    return *cell;
}

std::atomic<int64_t> &keyring_wipe_timeout() {
    static std::atomic<int64_t> v{0};
    return v;
}

std::atomic<bool> &keyring_no_timeout() {
    static std::atomic<bool> v{false};
    return v;
}

std::atomic<int64_t> &keyring_keep_until_timestamp() {
    static std::atomic<int64_t> v{0};
    return v;
}

// ---- Open keyring and timeout ----
// (the wipe, the timer and the keyring clock are in keyring_state.cpp)

StateCell<VaultLockCallback> &vault_lock_callback() {
    static auto *cell = new StateCell<VaultLockCallback>();
    return *cell;
}

// ---- Transport messages ----

StateCell<TransportNonces> &transport_nonce_list() {
    static auto *cell = new StateCell<TransportNonces>();
    return *cell;
}

// Public suffix list
StateCell<PublicSuffixList> &public_suffix_list() {
    static auto *cell = new StateCell<PublicSuffixList>();  // lives until the process ends
    return *cell;
}

}  // namespace keyloom

/* SRP-6a client */
namespace keyloom {

StateCell<SecretBytes> &srp_a() {
    static auto *cell = new StateCell<SecretBytes>();
    return *cell;
}

StateCell<std::string> &srp_m2() {
    static auto *cell = new StateCell<std::string>();
    return *cell;
}

}  // namespace keyloom
