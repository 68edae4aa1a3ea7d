// The account service of the helper: the one object that knows whether this device has an account and whether
// the vault is locked, and that moves the device between these states.
//
// Every change of its state happens on one serial queue of its own: the public operations hand their work to it
// and the continuations of the futures they wait on run there too, so no field is ever touched by two threads.
// The sync timer runs on the same queue.
//
// A read error of the secret store is never taken for "no account": only a store that answers "no such item"
// leads to a wipe or a logout, so a locked or absent Secret Service never costs the items not yet uploaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Hearthcore/Core/Account/AccountSyncControl.h"
#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Hearthcore/Core/WebService/SRPAuthService.h"
#include "Hearthcore/Core/WebService/SecretText.h"
#include "Hearthcore/Core/WebService/TLEApiService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT AccountServiceImpl final : public AccountService,
                                                   public std::enable_shared_from_this<AccountServiceImpl> {
public:
    // The work factors with which key material is sealed.
    static constexpr std::int32_t kOpsLimit = 1572864;
    static constexpr std::int32_t kMemLimit = 16777216;
    // Wrong master passwords in a row after which the device is soft-logged-out.
    static constexpr int kMaxWrongInputs = 10;
    static constexpr double kDefaultSyncInterval = 180.0;
    static constexpr std::int32_t kDefaultKeyringTimeout = 86400;
    // The key of the master password in the biometric store.
    static constexpr const char *kTouchIDKey = "touchID";

    struct Services {
        std::shared_ptr<SRPAuthService> srpAuth;
        std::shared_ptr<ApiClientService> apiClient;
        std::shared_ptr<PersistenceService> persistence;
        std::shared_ptr<InternalAccountInfoService> accountInfo;
        std::shared_ptr<EncryptionService> encryption;
        std::shared_ptr<InternalVaultService> vaultService;
        std::shared_ptr<AccountSyncControl> syncService;
        std::shared_ptr<TLEApiService> tleApiService;
        std::shared_ptr<HealthMonitorService> healthMonitorService;
        std::shared_ptr<PasswordService> passwordService;
        std::shared_ptr<InternalAchievementService> achievementService;
        // The biometric store; by default the platform's.
        std::shared_ptr<TouchIDService> touchID;
        // Times the sync timer.
        std::shared_ptr<Clock> clock = Clock::system();
    };

    // The service, registered as the one that the crypto core's keyring timeout locks.
    static std::shared_ptr<AccountServiceImpl> create(Services services);
    ~AccountServiceImpl() override;
    AccountServiceImpl(const AccountServiceImpl &) = delete;
    AccountServiceImpl &operator=(const AccountServiceImpl &) = delete;

    Future<Unit> createAccount(const std::string &email, const std::string &vaultPass) override;
    void lockVault() override;
    Future<Unit> lockVaultConfirmed() override;
    Future<Unit> loginVault(const std::string &vaultPass, bool triggerSync) override;
    Future<Unit> verifyPassword(const std::string &vaultPass) override;
    Future<VaultStatus> getVaultStatus() override;
    Future<VaultStatus> getVaultStatusPurely() override;
    Future<std::string> getNewDeviceKey() override;
    Future<std::string> getEmailAndNewDeviceKeyAsJsonString() override;
    void setLockTimeout(std::int32_t seconds, bool persist) override;
    Future<std::int32_t> getCurrentTimeout() override;
    Future<Unit> login(const std::string &email, const std::string &vaultPass,
                       const std::optional<std::string> &newDeviceKey) override;
    Future<Unit> logout() override;
    Future<Unit> softLogout() override;
    bool isSoftLoggedOutFromTooManyFailedAttempts() override;
    Future<Unit> changePassword(const std::string &oldPassword, const std::string &newPassword,
                                const std::optional<std::string> &newDeviceKey) override;
    Future<Unit> changeEmail(const std::string &newEmail, const std::string &vaultPass) override;
    Future<std::string> getLoginURL(const std::optional<std::map<std::string, std::string>> &params) override;
    Event<VaultStatus> &vaultLockEvent() override { return vaultLockEvent_; }

    // The status now (read from any thread).
    VaultStatus vaultStatus() const { return statusMirror_.load(); }
    // Consecutive wrong master passwords at unlock.
    int nbWrongInputs() const { return wrongInputsMirror_.load(); }
    bool hasSyncTimer() const { return timerMirror_.load(); }
    // The queue on which the service changes its state.
    std::shared_ptr<Queue> queue() const { return queue_; }

    // What the crypto core calls after it wiped the keyring: locks the registered service, if there is one and
    // the keyring is still closed when that service gets to it.
    static std::int32_t vaultLockCallback();

private:
    explicit AccountServiceImpl(Services services);

    // Everything below runs on queue_.
    using Secret = std::shared_ptr<const SecretText>;
    static Secret secret(std::string_view text) { return std::make_shared<const SecretText>(text); }
    ExecutionContext onQueue() const { return ExecutionContext(queue_); }
    template <class T, class F>
    Future<T> runOnQueue(F work);

    void setVaultStatus(VaultStatus status, bool raise);
    void updateSyncTimer(VaultStatus status);
    void syncTimerHandler();
    void invalidateSyncTimer();
    void onApiForbidden();
    // The failure when the keyring could not be wiped.
    Result<Unit> lockVaultOnQueue();
    void onKeyringWiped();
    Future<VaultStatus> resolveVaultStatus(bool update);
    Future<Unit> loginOnQueue(const std::string &email, const Secret &vaultPass, const Secret &newDeviceKey);
    Future<Unit> loginWithSession(const std::string &email, const Secret &vaultPass, const Secret &key,
                                  const SRPLogin &session);
    // `inBackground`: the keyring is opened for a login on a known device, which leaves the status as it is.
    Future<Unit> loginVaultOnQueue(const Secret &vaultPass, bool triggerSync, bool inBackground = false);
    Future<Unit> checkAccountChange(const Secret &vaultPass);
    void completeLoginVault(const Secret &vaultPass, const Secret &newDeviceKey, const CancellationToken &token);
    Result<Unit> initEncryptionAndVault(const Secret &vaultPass, const Secret &newDeviceKey, const Json &keypair);
    Future<Unit> changePasswordOnQueue(const Secret &oldPassword, const Secret &newPassword,
                                       const Secret &newDeviceKey);
    Future<Unit> changeAccount(const std::string &email, const Secret &oldPassword, const Secret &newPassword,
                               const Secret &newDeviceKey);
    Future<Unit> wipeAccount();
    void softWipeAccount();
    Future<Unit> logoutOnQueue();
    void softLogoutOnQueue();
    std::int32_t currentTimeout();
    // The stored new-device key, moved into a wiped buffer; null when none is stored.
    Secret storedNewDeviceKey();

    Services services_;
    const std::shared_ptr<SerialQueue> queue_;
    Event<VaultStatus> vaultLockEvent_;
    VaultStatus status_ = VaultStatus::undetermined;
    bool skipRaiseOnFirstResolution_ = true;
    int nbWrongInputs_ = 0;
    std::int32_t defaultKeyringTimeout_ = kDefaultKeyringTimeout;
    std::optional<std::string> email_;
    std::mutex tokenMutex_;  // guards unlockToken_, which a lock cancels from the caller's thread
    CancellationToken unlockToken_;
    std::unique_ptr<Timer> syncTimer_;
    std::shared_ptr<Disposable> apiForbiddenEvent_;
    std::atomic<VaultStatus> statusMirror_{VaultStatus::undetermined};
    std::atomic<int> wrongInputsMirror_{0};
    std::atomic<bool> timerMirror_{false};
};

template <class T, class F>
inline Future<T> AccountServiceImpl::runOnQueue(F work) {
    Promise<T> promise;
    Future<T> future = promise.future();
    queue_->async([self = shared_from_this(), work = std::move(work), promise = std::move(promise)]() mutable {
        promise.completeWith(work(*self));
    });
    return future;
}

}  // namespace hearthcore
