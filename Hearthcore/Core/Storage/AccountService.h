// The account service: whether this device has an account, whether the vault is locked or unlocked, and the
// operations that move the device between these states (sign-up, login, unlock, lock, account changes, logout).
// Storage and the lists use the status, its event, the keyring timeout and locking; the rest serves the app.
//
// Secrets (master passwords, new-device keys) are taken by reference and never copied by the call into a text
// that is not wiped: callers keep them in a wiped buffer (SecretText, SecretString) and pass its text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"

namespace hearthcore {

// The account and lock state, crossing the process link as its integer. Every value but `unlocked` is a vault
// whose items must not be shown or cached; `undetermined` is the status before the first resolution.
enum class VaultStatus : int {
    undetermined = 0,
    locked = 1,
    unlocked = 2,
    noAccount = 3,
    softLoggedOut = 4,
    // Earlier names of the same values.
    unknown = undetermined,
    accountDataMissing = softLoggedOut,
};

// The status of an integer; nothing outside 0 to 4.
HEARTHCORE_EXPORT std::optional<VaultStatus> vaultStatusFromRawValue(int value);

namespace accountconstants {
// The shortest master password the sign-up screens accept.
inline constexpr int MIN_PASSWORD_LENGTH = 8;
}  // namespace accountconstants

class HEARTHCORE_EXPORT AccountService {
public:
    virtual ~AccountService();

    // Signs up with the web service and stores the e-mail and a new new-device key; does not log in.
    virtual Future<Unit> createAccount(const std::string &email, const std::string &vaultPass);
    virtual void lockVault() = 0;
    // Locks as lockVault() does; completes once the vault is locked (its keyring wiped), or with the failure
    // that kept it from being locked. The default, for services that lock at once, locks and succeeds.
    virtual Future<Unit> lockVaultConfirmed();
    // Opens the keyring with the stored key pair; with `triggerSync` also unlocks and starts the sync.
    virtual Future<Unit> loginVault(const std::string &vaultPass, bool triggerSync);
    // Succeeds when the password opens the stored key pair; changes nothing.
    virtual Future<Unit> verifyPassword(const std::string &vaultPass);
    // Resolves the status from what is stored, stores it and (after the first time) raises a change.
    virtual Future<VaultStatus> getVaultStatus() = 0;
    // The same resolution, storing and raising nothing.
    virtual Future<VaultStatus> getVaultStatusPurely();
    virtual Future<std::string> getNewDeviceKey();
    // {"email", "new_device_key"} as JSON text.
    virtual Future<std::string> getEmailAndNewDeviceKeyAsJsonString();
    // Sets the keyring's wipe timeout; when `persist`, also stores it under keyringTimeout.
    virtual void setLockTimeout(std::int32_t seconds, bool persist) = 0;
    virtual Future<std::int32_t> getCurrentTimeout();
    virtual Future<Unit> login(const std::string &email, const std::string &vaultPass,
                               const std::optional<std::string> &newDeviceKey);
    // Removes the account, its secrets and the vault database from this device.
    virtual Future<Unit> logout();
    // Removes the key pair and session but keeps the e-mail and new-device key, for a login with the password.
    virtual Future<Unit> softLogout();
    virtual bool isSoftLoggedOutFromTooManyFailedAttempts();
    virtual Future<Unit> changePassword(const std::string &oldPassword, const std::string &newPassword,
                                        const std::optional<std::string> &newDeviceKey);
    virtual Future<Unit> changeEmail(const std::string &newEmail, const std::string &vaultPass);
    // The address of the account page, with a fresh one-time login token.
    virtual Future<std::string> getAccountURL();
    virtual Future<std::string> getLoginURL(const std::optional<std::map<std::string, std::string>> &params);
    // Raised with the new status whenever the account service changes it.
    virtual Event<VaultStatus> &vaultLockEvent() = 0;
};

}  // namespace hearthcore
