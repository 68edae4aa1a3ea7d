#include "Hearthcore/Core/Storage/TouchIDService.h"

#include <mutex>
#include <optional>
#include <utility>

namespace hearthcore {

// Shared with the queued tasks, so that a task still pending when the service goes away finds what it needs.
struct TouchIDServiceImpl::State {
    std::shared_ptr<Biometrics> biometrics;
    std::shared_ptr<KeychainWrapper> keychain;
    // Tasks run several at once; each reads the status of its own keychain call under this lock.
    std::mutex keychainLock;
};

namespace {

Result<Unit> availability(Biometrics &biometrics) {
    const BiometricsAnswer answer = biometrics.canEvaluatePolicy();
    if (answer.success) return Unit{};
    if (!answer.errorCode) return SharedError::biometricIDError(BiometricIDError::unavailable);
    switch (*answer.errorCode) {
        case kBiometryLockout:
            return SharedError::biometricIDError(BiometricIDError::lockedOut);
        case kBiometryNotEnrolled:
            return SharedError::biometricIDError(BiometricIDError::notEnrolled);
        case kBiometryNotAvailable:
            return SharedError::biometricIDError(BiometricIDError::unavailable);
        default:
            return SharedError::biometricIDError(BiometricIDError::unknown);
    }
}

SharedError keychainFailure(KeychainStatus status) {
    return SharedError::keychainError(keychainStatusCode(status));
}

template <class T, class Work>
Future<T> runOn(const std::shared_ptr<Queue> &queue, Work work) {
    Promise<T> promise;
    Future<T> future = promise.future();
    queue->async([promise, work = std::move(work)]() mutable { promise.complete(work()); });
    return future;
}

}  // namespace

TouchIDService::~TouchIDService() = default;

Result<Unit> TouchIDService::canAuthWithBiometrics() {
    return availability(biometrics());
}

TouchIDServiceImpl::TouchIDServiceImpl()
    : TouchIDServiceImpl(systemBiometrics(), std::make_shared<KeychainWrapper>(openKeychainBackend())) {}

TouchIDServiceImpl::TouchIDServiceImpl(std::shared_ptr<Biometrics> biometrics,
                                       std::shared_ptr<KeychainWrapper> keychain, std::shared_ptr<Queue> queue)
    : state_(std::make_shared<State>()), queue_(std::move(queue)) {
    state_->biometrics = std::move(biometrics);
    state_->keychain = std::move(keychain);
    state_->keychain->setServiceName(std::string(kKeychainServiceName));
}

TouchIDServiceImpl::~TouchIDServiceImpl() = default;

Biometrics &TouchIDServiceImpl::biometrics() {
    return *state_->biometrics;
}

bool TouchIDServiceImpl::isAvailable() {
    return canAuthWithBiometrics().isSuccess();
}

Future<Unit> TouchIDServiceImpl::set(const std::string &value, const std::string &key) {
    return runOn<Unit>(queue_, [state = state_, value, key]() -> Result<Unit> {
        // Without biometry there is no check to keep the secret behind: nothing is stored.
        Result<Unit> available = availability(*state->biometrics);
        if (available.hasError()) return available.error();
        std::lock_guard lock(state->keychainLock);
        const KeychainStatus status = state->keychain->setText(value, key);
        if (status != KeychainStatus::success) return keychainFailure(status);
        return Unit{};
    });
}

Future<std::string> TouchIDServiceImpl::get(const std::string &key) {
    return runOn<std::string>(queue_, [state = state_, key]() -> Result<std::string> {
        Result<Unit> available = availability(*state->biometrics);
        if (available.hasError()) return available.error();
        // The secret is handed out only to an owner who passes the check.
        if (!state->biometrics->evaluatePolicy(kTouchIDOperationPrompt).success)
            return keychainFailure(KeychainStatus::authFailed);
        std::lock_guard lock(state->keychainLock);
        std::optional<std::string> text = state->keychain->text(key);
        if (!text) return keychainFailure(state->keychain->lastStatus());
        return std::move(*text);
    });
}

Future<Unit> TouchIDServiceImpl::deleteValue(const std::string &key) {
    return runOn<Unit>(queue_, [state = state_, key]() -> Result<Unit> {
        std::lock_guard lock(state->keychainLock);
        const KeychainStatus status = state->keychain->remove(key);
        if (status != KeychainStatus::success) return keychainFailure(status);
        return Unit{};
    });
}

}  // namespace hearthcore
