// What the settings, the search and the vault lists use of the account service: the vault's lock state, its
// change event, the keyring timeout and locking.
#pragma once

#include <cstdint>

#include "Core/Foundation/Event.h"
#include "Core/Foundation/Export.h"
#include "Core/Foundation/Future.h"

namespace hearthcore {

// The account and lock state. Every value but `unlocked` is a vault whose items must not be shown or cached;
// `unknown` is what a list holds before it has learned the state.
enum class VaultStatus : int { unknown = 0, locked = 1, unlocked = 2, noAccount = 3, accountDataMissing = 4 };

class HEARTHCORE_EXPORT AccountService {
public:
    virtual ~AccountService();

    virtual Future<VaultStatus> getVaultStatus() = 0;
    // Raised with the new status whenever the account service changes it.
    virtual Event<VaultStatus> &vaultLockEvent() = 0;
    // Sets the keyring's wipe timeout; when `persist`, also stores it under keyringTimeout.
    virtual void setLockTimeout(std::int32_t seconds, bool persist) = 0;
    virtual void lockVault() = 0;
};

}  // namespace hearthcore
