// Status of a keychain operation, with the numeric codes the persistence layer logs and maps to its errors.
#pragma once

#include <cstdint>

namespace hearthcore {

enum class KeychainStatus : std::int32_t {
    success = 0,
    // The store was reached but reading or writing it failed (disk full, I/O error, a malformed answer).
    ioError = -36,
    // A credential was refused. Neither backend produces it; kept for the persistence layer's error mapping.
    authFailed = -25293,
    // The store answered and holds no such item. The only status that means "empty".
    itemNotFound = -25300,
    // The store is locked, refuses access or cannot be reached now (no Secret Service, unlock dismissed, folder
    // unreadable). Never to be read as "not found".
    interactionNotAllowed = -25308,
    // The program may not use the store. Neither backend produces it; like every status but success it is a
    // failure, on a write too.
    missingEntitlement = -34018,
};

constexpr std::int32_t keychainStatusCode(KeychainStatus status) {
    return static_cast<std::int32_t>(status);
}

}  // namespace hearthcore
