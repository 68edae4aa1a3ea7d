#include "Hearthcore/Core/Account/AccountServiceImpl.h"

#include <limits>
#include <mutex>
#include <utility>

#include "Hearthcore/Core/Account/AccountServiceSupport.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/Utils.h"

namespace hearthcore {

using namespace accountdetail;

namespace {

// The one service that the crypto core's wipe callback locks. Never destroyed: the core calls back on threads of
// its own, which may still run while the process exits.
struct Registration {
    std::mutex mutex;
    std::weak_ptr<AccountServiceImpl> service;
};
Registration &registration() {
    static Registration *const instance = new Registration;
    return *instance;
}

}  // namespace

std::shared_ptr<AccountServiceImpl> AccountServiceImpl::create(Services services) {
    std::shared_ptr<AccountServiceImpl> service(new AccountServiceImpl(std::move(services)));
    std::lock_guard lock(registration().mutex);
    registration().service = service;
    return service;
}

AccountServiceImpl::AccountServiceImpl(Services services)
    : services_(std::move(services)), queue_(SerialQueue::create("AccountService.queue")) {
    if (!services_.touchID) services_.touchID = std::make_shared<TouchIDServiceImpl>();
    if (!services_.clock) services_.clock = Clock::system();
}

AccountServiceImpl::~AccountServiceImpl() = default;

std::int32_t AccountServiceImpl::vaultLockCallback() {
    std::shared_ptr<AccountServiceImpl> service;
    {
        std::lock_guard lock(registration().mutex);
        service = registration().service.lock();
    }
    if (service) service->onKeyringWiped();
    return 0;
}

void AccountServiceImpl::onKeyringWiped() {
    // The core calls this after every wipe, also after the ones of a lock, on a thread of its own and at a time
    // of its choosing. An unlock may have opened the keyring again by then: only a keyring that is still closed
    // locks the vault, so a late call never undoes the unlock that followed a lock.
    queue_->async([self = shared_from_this()] {
        if (self->services_.encryption->checkInitialised().hasError()) (void)self->lockVaultOnQueue();
    });
}

AccountServiceImpl::Secret AccountServiceImpl::storedNewDeviceKey() {
    std::optional<std::string> key = services_.accountInfo->getNewDeviceKey();
    if (!key) return nullptr;
    Secret out = secret(*key);
    wipe(*key);
    return out;
}

// --- Status ---

void AccountServiceImpl::setVaultStatus(VaultStatus status, bool raise) {
    if (status == status_) return;
    if (status == VaultStatus::softLoggedOut && status_ == VaultStatus::noAccount) return;
    status_ = status;
    statusMirror_ = status;
    if (raise) vaultLockEvent_.raise(status);
    updateSyncTimer(status);
}

void AccountServiceImpl::updateSyncTimer(VaultStatus status) {
    if (status != VaultStatus::unlocked) {
        invalidateSyncTimer();
        return;
    }
    if (syncTimer_) return;
    syncTimer_ = std::make_unique<Timer>(queue_, services_.clock);
    syncTimer_->start(kDefaultSyncInterval, true, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->syncTimerHandler();
    });
    timerMirror_ = true;
}

void AccountServiceImpl::syncTimerHandler() {
    if (status_ == VaultStatus::unlocked) {
        (void)services_.syncService->sync();
    } else {
        invalidateSyncTimer();
    }
}

void AccountServiceImpl::invalidateSyncTimer() {
    if (syncTimer_) syncTimer_->cancel();
    syncTimer_.reset();
    timerMirror_ = false;
}

Future<VaultStatus> AccountServiceImpl::getVaultStatus() {
    return runOnQueue<VaultStatus>([](AccountServiceImpl &self) { return self.resolveVaultStatus(true); });
}

Future<VaultStatus> AccountServiceImpl::getVaultStatusPurely() {
    return runOnQueue<VaultStatus>([](AccountServiceImpl &self) { return self.resolveVaultStatus(false); });
}

Future<VaultStatus> AccountServiceImpl::resolveVaultStatus(bool update) {
    Promise<VaultStatus> promise;
    Future<VaultStatus> future = promise.future();
    services_.accountInfo->hasAccount().onComplete(
        onQueue(), [self = shared_from_this(), update, promise](const Result<bool> &hasAccount) mutable {
            if (hasAccount.hasError()) {
                // The store could not be read: that is not "no account", and nothing may be wiped on it.
                QL_LOG_ERROR("the account could not be read: {}", describe(hasAccount.error()));
                promise.failure(hasAccount.error());
                return;
            }
            const bool has = hasAccount.value();
            VaultStatus status = VaultStatus::noAccount;
            if (has && self->services_.encryption->checkInitialised().isSuccess()) {
                status = VaultStatus::unlocked;
            } else {
                Result<Json> keypair = self->services_.accountInfo->getKeyPair();
                if (keypair.hasError()) {
                    if (has && !isNotFound(keypair.error())) {
                        QL_LOG_ERROR("the key pair could not be read: {}", describe(keypair.error()));
                        promise.failure(keypair.error());
                        return;
                    }
                    status = has ? VaultStatus::softLoggedOut : VaultStatus::noAccount;
                } else if (has) {
                    status = VaultStatus::locked;
                } else if (update) {
                    QL_LOG_WARNING("no account but existing keypair found: wiping account");
                    (void)self->wipeAccount();
                }
            }
            if (update) {
                self->setVaultStatus(status, !self->skipRaiseOnFirstResolution_);
                self->skipRaiseOnFirstResolution_ = false;
            }
            promise.success(status);
        });
    return future;
}

// --- Locking ---

void AccountServiceImpl::lockVault() {
    (void)lockVaultConfirmed();
}

Future<Unit> AccountServiceImpl::lockVaultConfirmed() {
    // A lock cancels the follow-up of an unlock at once, also one whose keyring is being opened right now.
    {
        std::lock_guard lock(tokenMutex_);
        unlockToken_.cancel();
    }
    return runOnQueue<Unit>([](AccountServiceImpl &self) { return Future<Unit>::completed(self.lockVaultOnQueue()); });
}

Result<Unit> AccountServiceImpl::lockVaultOnQueue() {
    {
        std::lock_guard lock(tokenMutex_);
        unlockToken_.cancel();
    }
    // A keyring opened in the background on a known device leaves the status locked: it is wiped all the same.
    QL_LOG_INFO(status_ == VaultStatus::locked ? "vault already locked" : "locking vault");
    Result<Unit> outcome = Unit{};
    if (services_.encryption->checkInitialised().isSuccess()) {
        outcome = services_.encryption->wipeKeyRing();
        services_.tleApiService->wipeTLE();
        if (outcome.isSuccess()) {
            QL_LOG_INFO("vault locked");
        } else {
            QL_LOG_ERROR("the keyring could not be wiped");
        }
    }
    if (status_ == VaultStatus::unlocked) setVaultStatus(VaultStatus::locked, true);
    return outcome;
}

void AccountServiceImpl::onApiForbidden() {
    resolveVaultStatus(true).onComplete(onQueue(), [self = shared_from_this()](const Result<VaultStatus> &status) {
        if (status.isSuccess() && status.value() == VaultStatus::unlocked) (void)self->lockVaultOnQueue();
    });
}

// --- Settings and small queries ---

std::int32_t AccountServiceImpl::currentTimeout() {
    return int32Of(services_.persistence->getFromDefaults(UserDefaultKey::keyringTimeout))
        .value_or(defaultKeyringTimeout_);
}

void AccountServiceImpl::setLockTimeout(std::int32_t seconds, bool persist) {
    queue_->async([self = shared_from_this(), seconds, persist] {
        (void)self->services_.encryption->changeKeyringTimeout(seconds);
        if (persist) {
            (void)self->services_.persistence->persistToDefaults(UserDefaultKey::keyringTimeout,
                                                                 PropertyList(static_cast<std::int64_t>(seconds)));
        }
    });
}

Future<std::int32_t> AccountServiceImpl::getCurrentTimeout() {
    return runOnQueue<std::int32_t>(
        [](AccountServiceImpl &self) { return Future<std::int32_t>::succeeded(self.currentTimeout()); });
}

bool AccountServiceImpl::isSoftLoggedOutFromTooManyFailedAttempts() {
    Result<PropertyList> stored =
        services_.persistence->getFromDefaults(UserDefaultKey::isSoftLoggedOutFromTooManyFailedAttempts);
    if (stored.hasError()) return false;
    const bool *flag = stored.value().get<bool>();
    return flag != nullptr && *flag;
}

Future<std::string> AccountServiceImpl::getNewDeviceKey() {
    return runOnQueue<std::string>([](AccountServiceImpl &self) {
        Secret key = self.storedNewDeviceKey();
        if (!key) return Future<std::string>::failed(SharedError::generalError(std::string("newDeviceKey missing")));
        return Future<std::string>::succeeded(key->str());
    });
}

Future<std::string> AccountServiceImpl::getEmailAndNewDeviceKeyAsJsonString() {
    return runOnQueue<std::string>([](AccountServiceImpl &self) {
        Secret key = self.storedNewDeviceKey();
        Result<std::string> email = self.services_.accountInfo->currentAccountForced();
        if (key && email.isSuccess()) {
            if (auto text = JsonHelpers::stringFromJson(Json{{"email", email.value()}, {"new_device_key", key->str()}}))
                return Future<std::string>::succeeded(std::move(*text));
        }
        return Future<std::string>::failed(SharedError::generalError(std::string("newDeviceKey or email missing")));
    });
}

Future<std::string> AccountServiceImpl::getLoginURL(const std::optional<std::map<std::string, std::string>> &params) {
    return runOnQueue<std::string>([params](AccountServiceImpl &self) {
        Promise<std::string> promise;
        Future<std::string> future = promise.future();
        self.services_.apiClient->getLoginToken().onComplete(
            self.onQueue(), [self = self.shared_from_this(), params, promise](const Result<SecretText> &token) mutable {
                if (token.hasError()) {
                    promise.failure(token.error());
                    return;
                }
                std::vector<std::pair<std::string, std::string>> query{{"token", token.value().str()}};
                if (params) {
                    for (const auto &[key, value] : *params) {
                        if (key != "token") query.emplace_back(key, value);
                    }
                }
                const std::string root = self->services_.apiClient->API_ROOT();
                std::string url = root + "/web/account/login?" + Utils::urlEncode(query);
                wipe(query.front().second);
                if (root.rfind("https://", 0) != 0 || root.size() <= 8) {
                    wipe(url);
                    promise.failure(SharedError::apiError(ApiError::other));
                    return;
                }
                promise.success(std::move(url));
            });
        return future;
    });
}

// --- Sign-up ---

Future<Unit> AccountServiceImpl::createAccount(const std::string &email, const std::string &vaultPass) {
    return runOnQueue<Unit>([email, pass = secret(vaultPass)](AccountServiceImpl &self) {
        Result<std::string> generated = self.services_.encryption->generateNewDeviceKey();
        if (generated.hasError()) {
            return Future<Unit>::failed(SharedError::generalError(std::string("couldn't generate newDeviceKey")));
        }
        std::string generatedKey = std::move(generated).value();
        Secret key = secret(generatedKey);
        wipe(generatedKey);
        Promise<Unit> promise;
        Future<Unit> future = promise.future();
        self.services_.srpAuth->createAccount(email, pass->str(), key->str(), kOpsLimit, kMemLimit)
            .onComplete(self.onQueue(), [self = self.shared_from_this(), email, key,
                                         promise](const Result<Json> &created) mutable {
                if (created.hasError()) {
                    QL_LOG_ERROR("error creating account {}", describe(created.error()));
                    QL_LOG_ERROR("wiping persisted keychain elements");
                    (void)self->services_.encryption->wipeKeyRing();
                    self->services_.accountInfo->wipeInfo();
                    promise.failure(created.error());
                    return;
                }
                QL_LOG_INFO("successfully created account, now persisting info");
                // The sealed session values cannot be written without a keyring and fail here by design; but
                // without the stored e-mail and new-device key the account could never be opened on another
                // device, so a store that refuses those fails the sign-up instead of reporting success.
                (void)self->services_.accountInfo->persistAccountInfo(email, "", "", "", std::nullopt, key->str());
                Result<std::string> storedEmail = self->services_.accountInfo->currentAccountForced();
                if (storedEmail.hasError() || !self->storedNewDeviceKey()) {
                    QL_LOG_ERROR("the new account could not be stored");
                    promise.failure(storedEmail.hasError()
                                        ? storedEmail.error()
                                        : SharedError::generalError(std::string("newDeviceKey missing")));
                    return;
                }
                promise.success(Unit{});
            });
        return future;
    });
}

}  // namespace hearthcore
