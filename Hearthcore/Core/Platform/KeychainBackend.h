// Where the keychain's secrets live: the Secret Service of the desktop session, or an owner-only folder of files
// where no Secret Service answers. Both keep generic-password items addressed by a service name and an account
// name, and both tell "not found" from "unavailable".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Platform/KeychainStatus.h"

namespace hearthcore {

using KeychainBytes = std::vector<std::uint8_t>;

enum class KeychainBackendKind { secretService, file };

class HEARTHCORE_EXPORT KeychainBackend {
public:
    virtual ~KeychainBackend();

    virtual KeychainBackendKind kind() const = 0;

    // Stores `secret` under (service, account), replacing an existing item in one step: the old secret stays
    // readable until the new one is in place, and a failed write leaves it as it was.
    virtual KeychainStatus store(const std::string &service, const std::string &account,
                                 std::span<const std::uint8_t> secret) = 0;

    // Fills `secret` and returns success, or returns itemNotFound when the store answered and has no such item;
    // any other status means the store could not tell.
    virtual KeychainStatus load(const std::string &service, const std::string &account, KeychainBytes &secret) = 0;

    // Removes the item; itemNotFound when there was none.
    virtual KeychainStatus remove(const std::string &service, const std::string &account) = 0;

    // Removes every item of the service; itemNotFound when there was none.
    virtual KeychainStatus removeAll(const std::string &service) = 0;
};

// True when a Secret Service answers on the session bus now (starting an activatable one).
HEARTHCORE_EXPORT bool secretServiceAnswers();

// How the Secret Service can be reached now: not at all; only through its prompt (its default collection is
// locked or missing, so a password dialog must be shown first); or directly.
enum class SecretServiceAccess { none, throughPrompt, direct };
HEARTHCORE_EXPORT SecretServiceAccess secretServiceAccess();
// Whether the keychain may be kept in the Secret Service: it answers directly, or through its prompt where a
// display is named to show it. One that could answer only through a prompt no one can see is logged as such.
HEARTHCORE_EXPORT bool secretServiceUsable();

// The keychain folder of the file store: $XDG_DATA_HOME/Quenlock/keychain.
HEARTHCORE_EXPORT std::filesystem::path defaultKeychainFolder();

// Opens the backend recorded in `keychainFolder`/backend. On first use it takes the Secret Service when
// `secretServiceAnswers` says so and the file store otherwise, and records the choice, so that a later session in
// which the Secret Service is missing reports the keychain unavailable instead of opening an empty file store
// (and a file store stays in use when a Secret Service appears). When the record exists but cannot be read or
// names no backend, the returned backend reports every operation as interactionNotAllowed.
HEARTHCORE_EXPORT std::shared_ptr<KeychainBackend> openKeychainBackend(
    const std::filesystem::path &keychainFolder, const std::function<bool()> &secretServiceAnswers);

// openKeychainBackend(defaultKeychainFolder(), secretServiceUsable).
HEARTHCORE_EXPORT std::shared_ptr<KeychainBackend> openKeychainBackend();

}  // namespace hearthcore
