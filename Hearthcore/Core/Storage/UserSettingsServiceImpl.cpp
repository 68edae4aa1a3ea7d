#include "Hearthcore/Core/Storage/UserSettingsServiceImpl.h"

#include <chrono>
#include <limits>

#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

namespace {

bool sameKind(const PropertyList &a, const PropertyList &b) {
    return a.v.index() == b.v.index();
}

bool isNotStored(const SharedError &error) {
    return error.isExactly(SharedError::persistenceError(PersistenceError::keyNotFound));
}

}  // namespace

const std::vector<std::pair<UserDefaultKey, PropertyList>> &UserSettingsServiceImpl::defaultValues() {
    static const std::vector<std::pair<UserDefaultKey, PropertyList>> values{
        {UserDefaultKey::launchOnStartup, PropertyList(true)},
        {UserDefaultKey::addToMenuBar, PropertyList(false)},
        {UserDefaultKey::alertNotifications, PropertyList(true)},
        {UserDefaultKey::appUpdateNotifications, PropertyList(true)},
        {UserDefaultKey::lockVaultAfterIdle, PropertyList(true)},
        {UserDefaultKey::lockVaultAfterIdleTimeoutSeconds, PropertyList(int64_t{32400})},
        {UserDefaultKey::lockVaultOnSleep, PropertyList(false)},
        {UserDefaultKey::lockAfterAppWindowClosed, PropertyList(false)},
    };
    return values;
}

std::optional<PropertyList> UserSettingsServiceImpl::defaultValue(UserDefaultKey key) {
    for (const auto &[k, v] : defaultValues()) {
        if (k == key) return v;
    }
    return std::nullopt;
}

std::int32_t UserSettingsServiceImpl::effectiveTimeout(const PropertyList &lockAfterIdle,
                                                       const PropertyList &timeoutSeconds) {
    const bool *on = lockAfterIdle.get<bool>();
    const int64_t *seconds = timeoutSeconds.get<int64_t>();
    // A timeout of 0 or below cannot mean "lock at once while working"; it means no idle lock, as when the flag
    // is off, whichever of the two settings changed last.
    if (on == nullptr || !*on || seconds == nullptr || *seconds <= 0) return largeTimeoutSeconds;
    if (*seconds > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(*seconds);
}

UserSettingsServiceImpl::UserSettingsServiceImpl(std::shared_ptr<PersistenceService> persistenceService,
                                                 std::shared_ptr<AccountService> accountService,
                                                 std::shared_ptr<SystemSleepMonitor> sleepMonitor,
                                                 std::shared_ptr<Clock> clock)
    : persistenceService_(std::move(persistenceService)),
      accountService_(std::move(accountService)),
      sleepMonitor_(std::move(sleepMonitor)),
      clock_(std::move(clock)) {}

std::shared_ptr<UserSettingsServiceImpl> UserSettingsServiceImpl::create(
    std::shared_ptr<PersistenceService> persistenceService, std::shared_ptr<AccountService> accountService,
    std::shared_ptr<SystemSleepMonitor> sleepMonitor, std::shared_ptr<Clock> clock) {
    std::shared_ptr<UserSettingsServiceImpl> service(new UserSettingsServiceImpl(
        std::move(persistenceService), std::move(accountService), std::move(sleepMonitor), std::move(clock)));
    service->vaultLockEventHandler_ = service->accountService_->vaultLockEvent().addHandler(
        service, [](UserSettingsServiceImpl &self, const VaultStatus &status) { self.handleVaultLockEvent(status); });
    if (service->sleepMonitor_) {
        std::weak_ptr<UserSettingsServiceImpl> weak = service;
        service->sleepHandler_ = service->sleepMonitor_->onSleep([weak] {
            if (auto self = weak.lock()) self->handleSleep();
        });
    }
    return service;
}

UserSettingsServiceImpl::~UserSettingsServiceImpl() {
    if (sleepHandler_) sleepHandler_->dispose();
    if (vaultLockEventHandler_) vaultLockEventHandler_->dispose();
}

void UserSettingsServiceImpl::setLockTimeout(std::int32_t seconds) {
    accountService_->setLockTimeout(seconds, true);
}

std::optional<PropertyList> UserSettingsServiceImpl::storedOrDefault(UserDefaultKey key) {
    std::optional<PropertyList> fallback = defaultValue(key);
    Result<PropertyList> stored = persistenceService_->getFromDefaults(key);
    if (stored.hasError() && !isNotStored(stored.error())) return std::nullopt;
    if (stored.isSuccess() && (!fallback || sameKind(stored.value(), *fallback))) return stored.value();
    return fallback.value_or(PropertyList());
}

void UserSettingsServiceImpl::handleSettingsChange(const PropertyList &value, UserDefaultKey key,
                                                   std::function<void(bool)> completion) {
    switch (key) {
        case UserDefaultKey::launchOnStartup:
        case UserDefaultKey::lockVaultOnSleep:
        case UserDefaultKey::lockAfterAppWindowClosed:
            completion(true);
            return;
        case UserDefaultKey::lockVaultAfterIdle:
        case UserDefaultKey::lockVaultAfterIdleTimeoutSeconds: {
            const bool flagChanged = key == UserDefaultKey::lockVaultAfterIdle;
            UserDefaultKey other =
                flagChanged ? UserDefaultKey::lockVaultAfterIdleTimeoutSeconds : UserDefaultKey::lockVaultAfterIdle;
            std::weak_ptr<UserSettingsServiceImpl> weak = weak_from_this();
            getValue(other).onComplete(ExecutionContext::immediate(),
                                       [weak, value, flagChanged, completion](const Result<PropertyList> &read) {
                                           auto self = weak.lock();
                                           if (!self || read.hasError()) {
                                               completion(false);
                                               return;
                                           }
                                           const PropertyList &flag = flagChanged ? value : read.value();
                                           const PropertyList &seconds = flagChanged ? read.value() : value;
                                           self->setLockTimeout(effectiveTimeout(flag, seconds));
                                           completion(true);
                                       });
            return;
        }
        default:
            // addToMenuBar, alertNotifications, appUpdateNotifications and keys that are no settings of this service.
            completion(false);
            return;
    }
}

Future<Unit> UserSettingsServiceImpl::setDefaults(bool force) {
    for (const auto &[key, value] : defaultValues()) {
        if (!force) {
            Result<PropertyList> stored = persistenceService_->getFromDefaults(key);
            if (stored.isSuccess() && !stored.value().isNull()) continue;
        }
        std::weak_ptr<UserSettingsServiceImpl> weak = weak_from_this();
        handleSettingsChange(value, key, [weak, key = key, value = value](bool accepted) {
            auto self = weak.lock();
            if (accepted && self) (void)self->persistenceService_->persistToDefaults(key, value);
        });
    }
    return Future<Unit>::succeeded(Unit{});
}

Future<Unit> UserSettingsServiceImpl::setValue(const PropertyList &value, UserDefaultKey key) {
    Promise<Unit> promise;
    Future<Unit> future = promise.future();
    std::weak_ptr<UserSettingsServiceImpl> weak = weak_from_this();
    handleSettingsChange(value, key, [weak, promise, value, key](bool accepted) mutable {
        auto self = weak.lock();
        if (!accepted || !self) {
            promise.tryFailure(SharedError::persistenceError(PersistenceError::persistFailed));
            return;
        }
        promise.tryComplete(self->persistenceService_->persistToDefaults(key, value));
    });
    return future;
}

Future<PropertyList> UserSettingsServiceImpl::getValue(UserDefaultKey key) {
    Result<PropertyList> stored = persistenceService_->getFromDefaults(key);
    if (stored.isSuccess()) return Future<PropertyList>::succeeded(stored.value());
    if (stored.error().isExactly(SharedError::persistenceError(PersistenceError::keyNotFound))) {
        if (std::optional<PropertyList> fallback = defaultValue(key)) return Future<PropertyList>::succeeded(*fallback);
    }
    return Future<PropertyList>::failed(stored.error());
}

Future<Unit> UserSettingsServiceImpl::userDidInteract() {
    const Clock::TimePoint now = clock_->now();
    {
        std::lock_guard lock(mutex_);
        if (lastResetIdleDate_ &&
            std::chrono::duration<double>(now - *lastResetIdleDate_).count() <= idleRenewalInterval) {
            return Future<Unit>::succeeded(Unit{});
        }
        lastResetIdleDate_ = now;
    }
    // Settings that cannot be read (other than not stored) leave the timeout as it was set last: renewing it
    // from the defaults could put off a lock the user asked for sooner.
    const std::optional<PropertyList> lockAfterIdle = storedOrDefault(UserDefaultKey::lockVaultAfterIdle);
    const std::optional<PropertyList> timeout = storedOrDefault(UserDefaultKey::lockVaultAfterIdleTimeoutSeconds);
    if (!lockAfterIdle || !timeout) {
        QL_LOG_WARNING("Idle lock settings can't be read, the lock timeout is not renewed");
        return Future<Unit>::succeeded(Unit{});
    }
    setLockTimeout(effectiveTimeout(*lockAfterIdle, *timeout));
    return Future<Unit>::succeeded(Unit{});
}

Future<Unit> UserSettingsServiceImpl::userDidCloseWindow() {
    lockVault(UserDefaultKey::lockAfterAppWindowClosed);
    return Future<Unit>::succeeded(Unit{});
}

Future<Unit> UserSettingsServiceImpl::userDidQuitApplication() {
    return Future<Unit>::succeeded(Unit{});
}

void UserSettingsServiceImpl::lockVault(UserDefaultKey whenTrue) {
    Result<PropertyList> stored = persistenceService_->getFromDefaults(whenTrue);
    if (stored.hasError() && isNotStored(stored.error())) return;
    if (stored.hasError()) {
        // Fails closed: a setting that cannot be read may well be on.
        QL_LOG_WARNING("Locking the vault: setting {} can't be read", rawValue(whenTrue));
        accountService_->lockVault();
        return;
    }
    const bool *on = stored.value().get<bool>();
    if (on != nullptr && *on) {
        QL_LOG_INFO("Locking the vault for setting {}", rawValue(whenTrue));
        accountService_->lockVault();
    }
}

void UserSettingsServiceImpl::handleSleep() {
    lockVault(UserDefaultKey::lockVaultOnSleep);
}

void UserSettingsServiceImpl::handleVaultLockEvent(VaultStatus status) {
    if (status == VaultStatus::noAccount || status == VaultStatus::accountDataMissing) (void)setDefaults(true);
}

}  // namespace hearthcore
