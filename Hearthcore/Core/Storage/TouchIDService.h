// Keeps one kind of secret behind the biometric check: the master password, which the lock screen reads back
// when the user unlocks with a finger instead of typing.
//
// Availability is asked afresh on every call. The three keychain operations run on the background pool, one
// task per call with no order between calls, and return their future at once; a read first has the owner pass
// the biometric check with the prompt "unlock". Without usable biometry nothing is stored or read: the
// operations fail with the biometric error. Keychain failures are keychainError with the keychain's status
// (itemNotFound for a key never set, authFailed when the owner does not pass the check).
#pragma once

#include <memory>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Platform/Biometrics.h"
#include "Hearthcore/Core/Platform/KeychainWrapper.h"

namespace hearthcore {

// Shown by the biometric check when the stored secret is read.
inline constexpr const char *kTouchIDOperationPrompt = "unlock";

class HEARTHCORE_EXPORT TouchIDService {
public:
    virtual ~TouchIDService();

    // True exactly when canAuthWithBiometrics succeeds.
    virtual bool isAvailable() = 0;
    // Shared by every implementation: asks the biometrics afresh. Refusals map to biometricIDError:
    // biometryLockout -> lockedOut, biometryNotEnrolled -> notEnrolled, biometryNotAvailable or no reason given
    // -> unavailable, any other reason -> unknown.
    virtual Result<Unit> canAuthWithBiometrics();
    virtual Future<Unit> set(const std::string &value, const std::string &key) = 0;
    virtual Future<std::string> get(const std::string &key) = 0;
    virtual Future<Unit> deleteValue(const std::string &key) = 0;

protected:
    virtual Biometrics &biometrics() = 0;
};

class HEARTHCORE_EXPORT TouchIDServiceImpl final : public TouchIDService {
public:
    // The platform's biometrics and the keychain backend chosen for this user.
    TouchIDServiceImpl();
    // The keychain's service name is set to the product identifier.
    TouchIDServiceImpl(std::shared_ptr<Biometrics> biometrics, std::shared_ptr<KeychainWrapper> keychain,
                       std::shared_ptr<Queue> queue = Queue::background());
    ~TouchIDServiceImpl() override;

    TouchIDServiceImpl(const TouchIDServiceImpl &) = delete;
    TouchIDServiceImpl &operator=(const TouchIDServiceImpl &) = delete;

    bool isAvailable() override;
    Future<Unit> set(const std::string &value, const std::string &key) override;
    Future<std::string> get(const std::string &key) override;
    Future<Unit> deleteValue(const std::string &key) override;

    struct State;

protected:
    Biometrics &biometrics() override;

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<Queue> queue_;
};

}  // namespace hearthcore
