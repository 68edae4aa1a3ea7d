// Login, unlock, password checks and account changes of the account service.
#include "Hearthcore/Core/Account/AccountServiceImpl.h"
#include "Hearthcore/Core/Account/AccountServiceSupport.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

using namespace accountdetail;

namespace {

// Whether a downloaded key pair was sealed with weaker work factors than new key material gets.
bool needsResealing(const Json &keypair) {
    if (!keypair.is_object() || !keypair.contains("work_factors")) return false;
    const Json &factors = keypair["work_factors"];
    if (!factors.is_object() || !factors.contains("opslimit") || !factors.contains("memlimit")) return false;
    const auto ops = int32Of(factors["opslimit"]);
    const auto mem = int32Of(factors["memlimit"]);
    if (!ops || !mem) return false;
    return *ops < AccountServiceImpl::kOpsLimit || *mem < AccountServiceImpl::kMemLimit;
}

}  // namespace

// --- Login ---

Future<Unit> AccountServiceImpl::login(const std::string &email, const std::string &vaultPass,
                                       const std::optional<std::string> &newDeviceKey) {
    Secret key = newDeviceKey ? secret(*newDeviceKey) : nullptr;
    return runOnQueue<Unit>([email, pass = secret(vaultPass), key](AccountServiceImpl &self) {
        return self.loginOnQueue(email, pass, key);
    });
}

Future<Unit> AccountServiceImpl::loginOnQueue(const std::string &email, const Secret &vaultPass,
                                              const Secret &newDeviceKey) {
    QL_LOG_DEBUG("loging in ****");
    Secret key = newDeviceKey ? newDeviceKey : storedNewDeviceKey();
    if (!key) key = secret("");
    Promise<Unit> promise;
    Future<Unit> future = promise.future();
    services_.srpAuth->login(email, vaultPass->str(), key->str())
        .onComplete(onQueue(), [self = shared_from_this(), email, vaultPass, key,
                                promise](const Result<SRPLogin> &session) mutable {
            if (session.hasError()) {
                QL_LOG_ERROR("failed logging in {}", describe(session.error()));
                promise.failure(session.error());
                return;
            }
            promise.completeWith(self->loginWithSession(email, vaultPass, key, session.value()));
        });
    return future;
}

Future<Unit> AccountServiceImpl::loginWithSession(const std::string &email, const Secret &vaultPass, const Secret &key,
                                                  const SRPLogin &session) {
    email_ = email;
    services_.tleApiService->initialize(services_.encryption, services_.accountInfo, services_.healthMonitorService,
                                        session.transportKey, session.deviceId, session.cookie);
    (void)services_.persistence->deleteFromDefaults(UserDefaultKey::softLogin);
    if (services_.touchID->canAuthWithBiometrics().isSuccess()) {
        services_.touchID->set(vaultPass->str(), kTouchIDKey).onFailure([](const SharedError &error) {
            QL_LOG_INFO("Failed to store password for TouchID: {}", describe(error));
        });
    }

    Result<Json> storedKeypair = services_.accountInfo->getKeyPair();
    if (storedKeypair.hasError() && !isNotFound(storedKeypair.error())) {
        // The store could not be read: whether this device holds a key pair is unknown, and nothing is replaced.
        QL_LOG_ERROR("the key pair could not be read at login: {}", describe(storedKeypair.error()));
        return Future<Unit>::failed(storedKeypair.error());
    }
    // The session values are stored sealed, which needs the keyring: on a known device it is opened (in the
    // background, the status stays as it is) before they are stored; on a new device they are stored again once
    // the downloaded key pair has opened it.
    if (storedKeypair.isSuccess()) {
        if (services_.encryption->checkInitialised().hasError()) (void)loginVaultOnQueue(vaultPass, false, true);
    }
    (void)services_.accountInfo->persistAccountInfo(email, session.deviceId, session.cookie, session.transportKey,
                                                    std::nullopt, key->str());
    if (storedKeypair.isSuccess()) {
        services_.syncService->startListener();
        return Future<Unit>::succeeded(Unit{});
    }

    Promise<Unit> promise;
    Future<Unit> future = promise.future();
    const std::string deviceId = session.deviceId, cookie = session.cookie;
    auto transportKey = std::make_shared<const SecretText>(session.transportKey);
    services_.apiClient->getKeyPair(deviceId).onComplete(
        onQueue(), [self = shared_from_this(), email, vaultPass, key, deviceId, cookie, transportKey,
                    promise](const Result<Json> &downloaded) mutable {
            if (downloaded.hasError()) {
                (void)self->services_.healthMonitorService->postUnauthenticatedEvent("srp_keypair_failed",
                                                                                     describe(downloaded.error()));
                promise.failure(downloaded.error());
                return;
            }
            const Json &keypair = downloaded.value();
            const bool reseal = needsResealing(keypair);
            if (reseal) QL_LOG_INFO("need to update keypair");
            Result<Unit> opened = self->initEncryptionAndVault(vaultPass, key, keypair);
            if (opened.hasError()) {
                // A key pair that the password and key do not open is neither stored nor reported as unlocked.
                QL_LOG_ERROR("the downloaded key pair does not open: {}", describe(opened.error()));
                promise.failure(opened.error());
                return;
            }
            self->setVaultStatus(VaultStatus::unlocked, true);
            (void)self->services_.accountInfo->persistAccountInfo(email, deviceId, cookie, transportKey->str(), keypair,
                                                                  key->str());
            self->services_.syncService->startListener();
            if (!self->apiForbiddenEvent_) {
                self->apiForbiddenEvent_ = self->services_.apiClient->onApiForbidden().addHandler(
                    self, [](AccountServiceImpl &service, const Unit &) {
                        service.queue_->async([weak = service.weak_from_this()] {
                            if (auto s = weak.lock()) s->onApiForbidden();
                        });
                    });
            }
            if (reseal) {
                promise.completeWith(self->changePasswordOnQueue(vaultPass, vaultPass, nullptr));
            } else {
                promise.success(Unit{});
            }
        });
    return future;
}

// --- Unlock ---

Future<Unit> AccountServiceImpl::loginVault(const std::string &vaultPass, bool triggerSync) {
    return runOnQueue<Unit>([pass = secret(vaultPass), triggerSync](AccountServiceImpl &self) {
        return self.loginVaultOnQueue(pass, triggerSync);
    });
}

Result<Unit> AccountServiceImpl::initEncryptionAndVault(const Secret &vaultPass, const Secret &newDeviceKey,
                                                        const Json &keypair) {
    Result<Unit> opened = services_.encryption->initEncryption(keypair, vaultPass->str(), textOf(newDeviceKey));
    if (opened.hasError()) return opened;
    if (auto stored = int32Of(services_.persistence->getFromDefaults(UserDefaultKey::keyringTimeout))) {
        defaultKeyringTimeout_ = *stored;
    }
    services_.encryption->onVaultLock(&AccountServiceImpl::vaultLockCallback);
    (void)services_.encryption->changeKeyringTimeout(currentTimeout());
    return Unit{};
}

Future<Unit> AccountServiceImpl::loginVaultOnQueue(const Secret &vaultPass, bool triggerSync, bool inBackground) {
    CancellationToken token;
    {
        std::lock_guard lock(tokenMutex_);
        unlockToken_ = token;
    }
    Secret key = storedNewDeviceKey();
    Result<Json> keypair = services_.accountInfo->getKeyPair();
    if (keypair.hasError() && !isNotFound(keypair.error())) {
        // A store that cannot be read now is no wrong password: it neither counts nor leads to a soft logout.
        QL_LOG_ERROR("the key pair could not be read at unlock: {}", describe(keypair.error()));
        return Future<Unit>::failed(keypair.error());
    }
    Result<Unit> opened =
        keypair.isSuccess() ? initEncryptionAndVault(vaultPass, key, keypair.value()) : Result<Unit>(keypair.error());
    if (opened.isSuccess()) {
        QL_LOG_INFO("TLE init");
        nbWrongInputs_ = 0;
        wrongInputsMirror_ = 0;
        services_.tleApiService->initialize(services_.encryption, services_.accountInfo, services_.healthMonitorService,
                                            std::nullopt, std::nullopt, std::nullopt);
        if (!triggerSync || !token.isCancelled()) {
            (void)services_.persistence->persistToDefaults(UserDefaultKey::isSoftLoggedOutFromTooManyFailedAttempts,
                                                           PropertyList(false));
        }
        if (!triggerSync) {
            // An unlock without a sync unlocks all the same: the status follows the open keyring and is announced,
            // so that those who follow it (the browser extensions and their held commands) learn of it.
            if (!inBackground && !token.isCancelled()) setVaultStatus(VaultStatus::unlocked, true);
            return Future<Unit>::succeeded(Unit{});
        }
        if (token.isCancelled()) {
            QL_LOG_INFO("userCancelled loginVault");
            (void)services_.encryption->wipeKeyRing();
            services_.tleApiService->wipeTLE();
            return Future<Unit>::failed(SharedError::userCancelled());
        }
        setVaultStatus(VaultStatus::unlocked, true);
        completeLoginVault(vaultPass, key, token);
        return Future<Unit>::succeeded(Unit{});
    }

    wrongInputsMirror_ = ++nbWrongInputs_;
    if (nbWrongInputs_ < kMaxWrongInputs) return checkAccountChange(vaultPass);
    QL_LOG_WARNING("too many wrong inputs -> soft logging out");
    (void)services_.persistence->persistToDefaults(UserDefaultKey::isSoftLoggedOutFromTooManyFailedAttempts,
                                                   PropertyList(true));
    softLogoutOnQueue();
    return Future<Unit>::failed(opened.error());
}

void AccountServiceImpl::completeLoginVault(const Secret &vaultPass, const Secret &newDeviceKey,
                                            const CancellationToken &token) {
    const ExecutionContext context = onQueue().cancellable(token);
    services_.accountInfo->currentAccount().onComplete(
        context,
        [self = shared_from_this(), vaultPass, newDeviceKey, context](const Result<std::optional<std::string>> &email) {
            if (email.hasError() && !isNotFound(email.error())) {
                // Only a store that says "no account" ends the account; one that cannot be read now ends nothing.
                QL_LOG_ERROR("the account could not be read after unlocking: {}", describe(email.error()));
                return;
            }
            if (email.hasError() || !email.value()) {
                QL_LOG_ERROR("weird - this should never happen unless playing around with keychain!");
                (void)self->logoutOnQueue();
                return;
            }
            const std::string address = *email.value();
            self->services_.apiClient->isAuthenticated(address).onComplete(
                context, [self, vaultPass, newDeviceKey, context, address](const Result<Unit> &authenticated) {
                    if (authenticated.isSuccess()) {
                        if (newDeviceKey) {
                            self->services_.syncService->startListener();
                            (void)self->services_.syncService->sync();
                            return;
                        }
                        Result<std::string> generated = self->services_.encryption->generateNewDeviceKey();
                        if (generated.hasError()) {
                            QL_LOG_ERROR("couldn't generate newDeviceKey");
                            return;
                        }
                        std::string text = std::move(generated).value();
                        Secret key = secret(text);
                        wipe(text);
                        self->changePasswordOnQueue(vaultPass, vaultPass, key)
                            .onComplete(context, [self, key](const Result<Unit> &changed) {
                                if (changed.hasError()) return;
                                (void)self->services_.accountInfo->persistNewDeviceKey(key->str());
                                self->services_.syncService->startListener();
                                (void)self->services_.syncService->sync();
                            });
                        return;
                    }
                    if (authenticated.error().area<ApiError>() == ApiError::wrongEmail) {
                        QL_LOG_WARNING("email didn't match with cookie - soft logging out");
                        self->softLogoutOnQueue();
                        return;
                    }
                    self->loginOnQueue(address, vaultPass, newDeviceKey)
                        .onComplete(context, [self](const Result<Unit> &relogin) {
                            if (relogin.isSuccess()) {
                                (void)self->services_.syncService->sync();
                            } else if (relogin.error().area<ApiError>() == ApiError::forbidden) {
                                QL_LOG_WARNING("soft logout: login -> forbidden");
                                self->softLogoutOnQueue();
                                self->setVaultStatus(VaultStatus::softLoggedOut, true);
                            }
                        });
                });
        });
}

Future<Unit> AccountServiceImpl::verifyPassword(const std::string &vaultPass) {
    return runOnQueue<Unit>([pass = secret(vaultPass)](AccountServiceImpl &self) {
        Secret key = self.storedNewDeviceKey();
        if (!key) return Future<Unit>::failed(SharedError::generalError(std::string("newDeviceKey missing")));
        Result<Json> keypair = self.services_.accountInfo->getKeyPair();
        if (keypair.hasError() ||
            self.services_.encryption->verifyPassphrase(keypair.value(), pass->str(), key->str()).hasError()) {
            return Future<Unit>::failed(SharedError::encryptionError(EncryptionError::wrongPassword));
        }
        return Future<Unit>::succeeded(Unit{});
    });
}

Future<Unit> AccountServiceImpl::checkAccountChange(const Secret &vaultPass) {
    Result<std::string> email = services_.accountInfo->currentAccountForced();
    if (email.hasError()) return Future<Unit>::failed(SharedError::generalError(std::string("no account")));
    Promise<Unit> promise;
    Future<Unit> future = promise.future();
    services_.apiClient->loginChanged().onComplete(
        onQueue(),
        [self = shared_from_this(), address = email.value(), vaultPass, promise](const Result<bool> &changed) mutable {
            if (changed.hasError()) {
                promise.failure(changed.error());
                return;
            }
            if (!changed.value()) {
                promise.failure(SharedError::generalError(std::string("no account change or couldn't reach quenlock")));
                return;
            }
            QL_LOG_WARNING("email or password changed - trying SRP login");
            self->softWipeAccount();
            self->loginOnQueue(address, vaultPass, nullptr)
                .onComplete(self->onQueue(), [self, promise](const Result<Unit> &relogin) mutable {
                    if (relogin.hasError()) self->softLogoutOnQueue();
                    promise.complete(relogin);
                });
        });
    return future;
}

// --- Account changes ---

Future<Unit> AccountServiceImpl::changePassword(const std::string &oldPassword, const std::string &newPassword,
                                                const std::optional<std::string> &newDeviceKey) {
    Secret key = newDeviceKey ? secret(*newDeviceKey) : nullptr;
    return runOnQueue<Unit>(
        [oldPass = secret(oldPassword), newPass = secret(newPassword), key](AccountServiceImpl &self) {
            return self.changePasswordOnQueue(oldPass, newPass, key);
        });
}

Future<Unit> AccountServiceImpl::changePasswordOnQueue(const Secret &oldPassword, const Secret &newPassword,
                                                       const Secret &newDeviceKey) {
    Result<std::string> email = services_.accountInfo->currentAccountForced();
    if (email.hasError()) return Future<Unit>::failed(SharedError::encryptionError(EncryptionError::other));
    return changeAccount(email.value(), oldPassword, newPassword, newDeviceKey);
}

Future<Unit> AccountServiceImpl::changeEmail(const std::string &newEmail, const std::string &vaultPass) {
    return runOnQueue<Unit>([newEmail, pass = secret(vaultPass)](AccountServiceImpl &self) {
        return self.changeAccount(newEmail, pass, pass, nullptr);
    });
}

Future<Unit> AccountServiceImpl::changeAccount(const std::string &email, const Secret &oldPassword,
                                               const Secret &newPassword, const Secret &newDeviceKey) {
    Secret current = storedNewDeviceKey();
    if (!current) current = secret("");
    Secret target = newDeviceKey ? newDeviceKey : current;
    Result<Json> keypair = services_.accountInfo->getKeyPair();
    if (keypair.hasError()) {
        QL_LOG_ERROR("no key pair to change: {}", describe(keypair.error()));
        return Future<Unit>::failed(SharedError::encryptionError(EncryptionError::other));
    }
    Result<Json> sealed = services_.encryption->changePassphrase(
        keypair.value(), oldPassword->str(), current->str(), newPassword->str(), target->str(), kOpsLimit, kMemLimit);
    if (sealed.hasError()) return Future<Unit>::failed(sealed.error());
    QLResult verifier =
        services_.encryption->srpCalculateVerifier(email, newPassword->str(), target->str(), kOpsLimit, kMemLimit);
    std::optional<Json> parameters;
    if (verifier.code == 200 && verifier.body) parameters = JsonHelpers::jsonObjFrom(*verifier.body);
    if (!parameters) {
        QL_LOG_ERROR("the SRP parameters of the change could not be made");
        return Future<Unit>::failed(SharedError::encryptionError(EncryptionError::other));
    }
    Promise<Unit> promise;
    Future<Unit> future = promise.future();
    services_.apiClient->updateAccount(email, sealed.value(), *parameters)
        .onComplete(onQueue(), [self = shared_from_this(), email, newPassword, target, newKeypair = sealed.value(),
                                promise](const Result<Unit> &updated) mutable {
            if (updated.isSuccess()) {
                self->services_.accountInfo->persistKeyPair(newKeypair);
                (void)self->loginOnQueue(email, newPassword, target);
            }
            promise.complete(updated);
        });
    return future;
}

}  // namespace hearthcore
