// Logout, soft logout and the two wipes of the account service.
#include "Hearthcore/Core/Account/AccountServiceImpl.h"
#include "Hearthcore/Core/Account/AccountServiceSupport.h"
#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

using namespace accountdetail;

Future<Unit> AccountServiceImpl::logout() {
    return runOnQueue<Unit>([](AccountServiceImpl &self) { return self.logoutOnQueue(); });
}

Future<Unit> AccountServiceImpl::logoutOnQueue() {
    QL_LOG_WARNING("logout triggered");
    Future<Unit> wiped = wipeAccount();
    setVaultStatus(VaultStatus::noAccount, true);
    return wiped;
}

Future<Unit> AccountServiceImpl::wipeAccount() {
    services_.tleApiService->wipeTLE();
    if (services_.apiClient) services_.apiClient->invalidateSession();
    services_.syncService->cancelSync();
    Future<Unit> deleted = services_.vaultService->deleteDB(std::nullopt);
    services_.achievementService->wipeLocalAchievements();
    (void)services_.encryption->wipeKeyRing();
    services_.accountInfo->wipeInfo();
    (void)services_.touchID->deleteValue(kTouchIDKey);
    services_.passwordService->resetDefaults();
    (void)services_.persistence->deleteFromDefaults(UserDefaultKey::keyringTimeout);
    (void)services_.persistence->persistToDefaults(UserDefaultKey::isSoftLoggedOutFromTooManyFailedAttempts,
                                                   PropertyList(false));

    // The wipe is judged by what is left: an account e-mail or key pair still readable (or a store that cannot
    // be read) and a database file still there are failures, reported as such.
    std::optional<SharedError> secretsLeft;
    Result<std::string> email = services_.accountInfo->currentAccountForced();
    Result<Json> keypair = services_.accountInfo->getKeyPair();
    if (email.isSuccess() || keypair.isSuccess()) {
        secretsLeft = SharedError::generalError(std::string("the account's secrets are still stored"));
    } else if (!isNotFound(email.error())) {
        secretsLeft = email.error();
    } else if (!isNotFound(keypair.error())) {
        secretsLeft = keypair.error();
    }
    Promise<Unit> promise;
    Future<Unit> future = promise.future();
    deleted.onComplete(
        onQueue(), [self = shared_from_this(), secretsLeft, promise](const Result<Unit> &removed) mutable {
            if (self->services_.vaultService->isDBPresent()) {
                QL_LOG_ERROR("logout: the vault database could not be deleted");
                promise.failure(SharedError::vaultError(VaultError::other));
                return;
            }
            // The database went, its passphrase did not: the store removes it at the next start.
            if (removed.hasError() && removed.error().errorCase() != SharedErrorCase::vaultError) {
                QL_LOG_ERROR("logout: the vault's passphrase could not be removed from the keychain: {}",
                             describe(removed.error()));
                promise.failure(removed.error());
                return;
            }
            if (secretsLeft) {
                QL_LOG_ERROR("logout: the account's secrets could not be removed: {}", describe(*secretsLeft));
                promise.failure(*secretsLeft);
                return;
            }
            promise.success(Unit{});
        });
    return future;
}

Future<Unit> AccountServiceImpl::softLogout() {
    return runOnQueue<Unit>([](AccountServiceImpl &self) {
        self.softLogoutOnQueue();
        return Future<Unit>::succeeded(Unit{});
    });
}

void AccountServiceImpl::softLogoutOnQueue() {
    QL_LOG_WARNING("soft logout triggered");
    setVaultStatus(VaultStatus::softLoggedOut, true);
    services_.syncService->cancelSync();
    softWipeAccount();
    (void)services_.healthMonitorService->postUnauthenticatedEvent("soft_logged_out", std::nullopt);
}

void AccountServiceImpl::softWipeAccount() {
    QL_LOG_WARNING("soft wipe account");
    services_.tleApiService->wipeTLE();
    if (services_.apiClient) services_.apiClient->invalidateSession();
    (void)services_.encryption->wipeKeyRing();
    services_.accountInfo->softWipeInfo();
    (void)services_.touchID->deleteValue(kTouchIDKey);
}

}  // namespace hearthcore
