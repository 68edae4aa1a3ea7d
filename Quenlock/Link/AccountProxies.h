// The app's account, account information, sync and settings services over the helper, which owns them. Like
// the vault proxies each is made once and sends through the agent transport; the account and sync proxies'
// events are raised from the helper's callbacks once listenTo() has tied them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Quenlock/Link/AgentTransport.h"
#include "Quenlock/Link/ClientAgentService.h"

namespace quenlock {

// The raw vault status the helper sent: a value outside 0 to 4 reads as locked.
hearthcore::VaultStatus vaultStatusOrLocked(int64_t raw);

class AppAccountServiceImpl final : public hearthcore::AccountService,
                                    public std::enable_shared_from_this<AppAccountServiceImpl> {
public:
    // The keyring timeout while nothing is stored under its setting, as the helper's own default.
    static constexpr std::int32_t defaultKeyringTimeout = 86400;

    explicit AppAccountServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}

    hearthcore::Future<hearthcore::Unit> createAccount(const std::string &email, const std::string &vaultPass) override;
    // Sends the lock and returns; the new status arrives through vaultLockEvent.
    void lockVault() override;
    hearthcore::Future<hearthcore::Unit> lockVaultConfirmed() override;
    hearthcore::Future<hearthcore::Unit> loginVault(const std::string &vaultPass, bool triggerSync) override;
    hearthcore::Future<hearthcore::Unit> verifyPassword(const std::string &vaultPass) override;
    hearthcore::Future<hearthcore::VaultStatus> getVaultStatus() override;
    hearthcore::Future<hearthcore::VaultStatus> getVaultStatusPurely() override;
    hearthcore::Future<std::string> getNewDeviceKey() override;
    hearthcore::Future<std::string> getEmailAndNewDeviceKeyAsJsonString() override;
    // The helper sets its own keyring timeout from the settings; nothing is sent.
    void setLockTimeout(std::int32_t seconds, bool persist) override;
    // The timeout stored under keyringTimeout in the helper's settings, or the default when none is stored.
    hearthcore::Future<std::int32_t> getCurrentTimeout() override;
    hearthcore::Future<hearthcore::Unit> login(const std::string &email, const std::string &vaultPass,
                                               const std::optional<std::string> &newDeviceKey) override;
    hearthcore::Future<hearthcore::Unit> logout() override;
    hearthcore::Future<hearthcore::Unit> softLogout() override;
    bool isSoftLoggedOutFromTooManyFailedAttempts() override { return false; }
    // The new-device key is the helper's: it keeps its own, so the argument is not sent.
    hearthcore::Future<hearthcore::Unit> changePassword(const std::string &oldPassword, const std::string &newPassword,
                                                        const std::optional<std::string> &newDeviceKey) override;
    hearthcore::Future<hearthcore::Unit> changeEmail(const std::string &newEmail,
                                                     const std::string &vaultPass) override;
    hearthcore::Future<std::string> getAccountURL() override;
    hearthcore::Future<std::string> getLoginURL(
        const std::optional<std::map<std::string, std::string>> &params) override;
    hearthcore::Event<hearthcore::VaultStatus> &vaultLockEvent() override { return vaultLockEvent_; }

    void listenTo(ClientAgentService &callbacks);

private:
    hearthcore::Future<hearthcore::VaultStatus> status(const char *selector);

    std::shared_ptr<AgentTransport> agent_;
    hearthcore::Event<hearthcore::VaultStatus> vaultLockEvent_;
    std::vector<std::shared_ptr<hearthcore::Disposable>> subscriptions_;
};

class AppAccountInfoServiceImpl final : public hearthcore::AccountInfoService {
public:
    explicit AppAccountInfoServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    // Fails with the helper's error when it could not read the account: that is never "no account".
    hearthcore::Future<bool> hasAccount() override;
    hearthcore::Future<std::optional<std::string>> currentAccount() override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

class AppSyncService final : public hearthcore::SyncService, public std::enable_shared_from_this<AppSyncService> {
public:
    explicit AppSyncService(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<hearthcore::Unit> sync() override;
    void cancelSync() override;
    // Fails with a general error "incorrect sync status" for a status outside 0 to 4.
    hearthcore::Future<hearthcore::SyncStatusReport> getSyncStatus() override;
    hearthcore::Event<hearthcore::SyncStatusReport> &onSyncStatusChanged() override { return onSyncStatusChanged_; }

    void listenTo(ClientAgentService &callbacks);

private:
    std::shared_ptr<AgentTransport> agent_;
    hearthcore::Event<hearthcore::SyncStatusReport> onSyncStatusChanged_;
    std::vector<std::shared_ptr<hearthcore::Disposable>> subscriptions_;
};

class AppUserSettingsServiceImpl final : public hearthcore::UserSettingsService {
public:
    // How often at most the helper hears of the user's activity.
    static constexpr std::chrono::seconds interactionInterval{10};

    explicit AppUserSettingsServiceImpl(std::shared_ptr<AgentTransport> agent,
                                        std::shared_ptr<hearthcore::Clock> clock = hearthcore::Clock::system())
        : agent_(std::move(agent)), clock_(std::move(clock)) {}
    // Fails with the helper's error when the defaults could not be written.
    hearthcore::Future<hearthcore::Unit> setDefaults(bool force) override;
    hearthcore::Future<hearthcore::Unit> setValue(const hearthcore::PropertyList &value,
                                                  hearthcore::UserDefaultKey key) override;
    hearthcore::Future<hearthcore::PropertyList> getValue(hearthcore::UserDefaultKey key) override;
    // Sends on the first call after a quiet spell of more than the interval; the others complete at once.
    hearthcore::Future<hearthcore::Unit> userDidInteract() override;
    hearthcore::Future<hearthcore::Unit> userDidCloseWindow() override;
    // Reads launchOnStartup, and completes when the read has finished, also when it failed: quitting never
    // waits on the helper for ever. A value read is handed to the start-at-login hook.
    hearthcore::Future<hearthcore::Unit> userDidQuitApplication() override;

    // What carries out launchOnStartup (true: start the helper at login), called with its value once the helper
    // has stored it, and at quitting with the value read; none: nothing is carried out.
    void setStartAtLogin(std::function<void(bool)> apply) { startAtLogin_ = std::move(apply); }

private:
    std::shared_ptr<AgentTransport> agent_;
    std::shared_ptr<hearthcore::Clock> clock_;
    std::mutex mutex_;
    std::optional<hearthcore::Clock::TimePoint> lastInteraction_;
    std::function<void(bool)> startAtLogin_;
};

}  // namespace quenlock
