// The user's eight application settings, stored in the shared preferences suite, and the automatic vault lock
// they control: the keyring timeout follows the idle-lock settings and is renewed while the user works, and the
// vault locks on sleep or when the window closes when those settings are on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Platform/SystemSleepMonitor.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT UserSettingsServiceImpl final : public UserSettingsService,
                                                        public std::enable_shared_from_this<UserSettingsServiceImpl> {
public:
    // The keyring timeout while idle locking is off: 28 days.
    static constexpr std::int32_t largeTimeoutSeconds = 2419200;
    // Activity reports closer together than this renew the timeout only once.
    static constexpr double idleRenewalInterval = 10.0;

    // Subscribes to the account service's lock event and, when a monitor is given, to the system's sleep
    // signals. `clock` times the renewals.
    static std::shared_ptr<UserSettingsServiceImpl> create(std::shared_ptr<PersistenceService> persistenceService,
                                                           std::shared_ptr<AccountService> accountService,
                                                           std::shared_ptr<SystemSleepMonitor> sleepMonitor = nullptr,
                                                           std::shared_ptr<Clock> clock = Clock::system());
    ~UserSettingsServiceImpl() override;

    Future<Unit> setDefaults(bool force) override;
    Future<Unit> setValue(const PropertyList &value, UserDefaultKey key) override;
    Future<PropertyList> getValue(UserDefaultKey key) override;
    Future<Unit> userDidInteract() override;
    Future<Unit> userDidCloseWindow() override;
    Future<Unit> userDidQuitApplication() override;

    // Applies a change of `key` to `value` and calls `completion` with whether it may be stored.
    void handleSettingsChange(const PropertyList &value, UserDefaultKey key, std::function<void(bool)> completion);
    // Locks the vault when the setting `key` is stored as true; a missing value does nothing.
    void lockVault(UserDefaultKey whenTrue);
    // What the sleep, screens-asleep and screen-saver signals do.
    void handleSleep();
    void handleVaultLockEvent(VaultStatus status);

    // The defaults of the handled settings, in a fixed order.
    static const std::vector<std::pair<UserDefaultKey, PropertyList>> &defaultValues();
    // The default of a handled setting; nothing for any other key.
    static std::optional<PropertyList> defaultValue(UserDefaultKey key);
    // The keyring timeout for an idle-lock flag and timeout: the timeout when the flag is true and the timeout is
    // a positive integer (held at the largest 32-bit value), else largeTimeoutSeconds.
    static std::int32_t effectiveTimeout(const PropertyList &lockAfterIdle, const PropertyList &timeoutSeconds);

private:
    UserSettingsServiceImpl(std::shared_ptr<PersistenceService> persistenceService,
                            std::shared_ptr<AccountService> accountService,
                            std::shared_ptr<SystemSleepMonitor> sleepMonitor, std::shared_ptr<Clock> clock);
    // The stored value or, when none is stored or it has another kind than the default, the default; nothing
    // when the setting cannot be read for another reason than not being stored.
    std::optional<PropertyList> storedOrDefault(UserDefaultKey key);
    void setLockTimeout(std::int32_t seconds);

    const std::shared_ptr<PersistenceService> persistenceService_;
    const std::shared_ptr<AccountService> accountService_;
    const std::shared_ptr<SystemSleepMonitor> sleepMonitor_;
    const std::shared_ptr<Clock> clock_;
    std::shared_ptr<Disposable> vaultLockEventHandler_;
    std::shared_ptr<Disposable> sleepHandler_;
    std::mutex mutex_;  // guards lastResetIdleDate_
    std::optional<Clock::TimePoint> lastResetIdleDate_;
};

}  // namespace hearthcore
