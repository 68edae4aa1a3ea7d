#include "storage.h"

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

}  // namespace keyloom
