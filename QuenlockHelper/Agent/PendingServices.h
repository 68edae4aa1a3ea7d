// The least the vault agent needs of the services that have no interface in Hearthcore yet: the account
// operations beyond the lock state, the sync, the updater, the in-app messages and the public suffix list's
// sync. Each is looked up in the service container like every other service; once the service's own interface
// is in Hearthcore, its declaration here becomes an alias of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/Foundation/DateHelpers.h"
#include "Core/Foundation/Event.h"
#include "Core/Foundation/Future.h"
#include "Core/Storage/AccountService.h"
#include "Core/ProcessLink/LinkModels.h"

namespace quenlockhelper {

using hearthcore::Date;
using hearthcore::Future;
using hearthcore::Unit;

// Sign-up, login, unlock, account changes and logout. Secrets are taken by reference and never copied here.
class AccountOperations {
public:
    virtual ~AccountOperations();
    virtual Future<Unit> createAccount(const std::string &email, const std::string &vaultPass) = 0;
    virtual Future<Unit> login(const std::string &email, const std::string &vaultPass,
                               const std::optional<std::string> &newDeviceKey) = 0;
    virtual Future<Unit> loginVault(const std::string &vaultPass, bool triggerSync) = 0;
    virtual Future<Unit> verifyPassword(const std::string &vaultPass) = 0;
    virtual Future<Unit> changePassword(const std::string &oldPassword, const std::string &newPassword,
                                        const std::optional<std::string> &newDeviceKey) = 0;
    virtual Future<Unit> changeEmail(const std::string &newEmail, const std::string &vaultPass) = 0;
    virtual Future<Unit> logout() = 0;
    virtual Future<Unit> softLogout() = 0;
    virtual Future<std::string> getNewDeviceKey() = 0;
    virtual Future<std::string> getEmailAndNewDeviceKeyAsJsonString() = 0;
    virtual Future<hearthcore::VaultStatus> getVaultStatusPurely() = 0;
    virtual Future<std::string> getAccountURL() = 0;
    virtual Future<std::string> getLoginURL(const std::optional<std::map<std::string, std::string>> &params) = 0;
};

// The sync's state, crossing the link as its integer.
enum class SyncStatus : int { cancelled = 0, completedWithError = 1, success = 2, syncing = 3, none = 4 };
// A status with the date of the last sync.
using SyncState = std::pair<SyncStatus, std::optional<Date>>;

class SyncService {
public:
    virtual ~SyncService();
    virtual Future<Unit> sync() = 0;
    virtual void cancelSync() = 0;
    virtual Future<SyncState> getSyncStatus() = 0;
    virtual hearthcore::Event<SyncState> &onSyncStatusChanged() = 0;
};

enum class UpdateStatus {
    disabled,
    updateReady,
    installingUpdate,
    checkingForUpdates,
    noUpdateAvailable,
    updateCheckFailed,
    installFailed
};
std::string_view rawValue(UpdateStatus status);

class UpdateService {
public:
    virtual ~UpdateService();
    virtual void setupUpdater(const std::optional<std::string> &bundlePath) = 0;
    virtual Future<Unit> checkForUpdates() = 0;
    virtual Future<Unit> restartAndUpdate() = 0;
    virtual Future<std::string> getReleaseNotesURL() = 0;
    virtual hearthcore::Event<UpdateStatus> &onUpdateStatusChanged() = 0;
};

using ClippyMessagePtr = std::shared_ptr<const hearthcore::link::ClippyMessage>;

// The in-app messages, and the service in its role as a source of message conditions.
class ClippyService {
public:
    // The highest in-app context.
    static constexpr int64_t kMaxContext = 6;

    virtual ~ClippyService();
    virtual std::string getName() = 0;
    virtual void registerMessages(const std::vector<ClippyMessagePtr> &messages) = 0;
    virtual void registerMessage(const ClippyMessagePtr &message) = 0;
    virtual void postAction(const std::shared_ptr<const hearthcore::link::ClippyAction> &action,
                            const ClippyMessagePtr &message) = 0;
    // `context` is 0 to kMaxContext.
    virtual Future<ClippyMessagePtr> shouldShow(int64_t context, std::optional<bool> flag) = 0;
    virtual Future<bool> shouldShowMessage(const std::shared_ptr<const hearthcore::link::ClippyCondition> &condition,
                                           const ClippyMessagePtr &message) = 0;
};

class HostResolverSyncService {
public:
    virtual ~HostResolverSyncService();
    virtual Future<Unit> initializePSL() = 0;
    virtual Future<bool> shouldUpdatePSL() = 0;
};

}  // namespace quenlockhelper
