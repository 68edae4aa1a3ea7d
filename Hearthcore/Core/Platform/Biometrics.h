// Biometric authentication of the device's owner, as the Touch ID service asks for it: can the owner be
// authenticated by biometry now, and, when the stored secret is read, does the owner pass the check. Answers
// carry the platform's reason codes for a refusal (biometryNotAvailable, biometryNotEnrolled,
// biometryLockout or any other code).
//
// Linux offers no biometric check that this program can rely on, so the platform's form reports no biometry
// for every question; tests put a fake in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// Reasons for a refusal.
inline constexpr std::int64_t kBiometryNotAvailable = -6;
inline constexpr std::int64_t kBiometryNotEnrolled = -7;
inline constexpr std::int64_t kBiometryLockout = -8;

struct BiometricsAnswer {
    bool success = false;
    // Why not, when not a success; nothing when the platform gave no reason.
    std::optional<std::int64_t> errorCode;
};

class HEARTHCORE_EXPORT Biometrics {
public:
    virtual ~Biometrics();

    // Whether owner authentication by biometry (with the fingers enrolled now) can be evaluated at this moment.
    virtual BiometricsAnswer canEvaluatePolicy() = 0;
    // Asks the owner to pass the biometric check, showing `reason`; blocks until it is passed or refused.
    virtual BiometricsAnswer evaluatePolicy(const std::string &reason) = 0;
};

// No biometry on this machine: every question is answered biometryNotAvailable.
class HEARTHCORE_EXPORT NoBiometrics final : public Biometrics {
public:
    BiometricsAnswer canEvaluatePolicy() override;
    BiometricsAnswer evaluatePolicy(const std::string &reason) override;
};

// The platform's biometrics: NoBiometrics on Linux.
HEARTHCORE_EXPORT std::shared_ptr<Biometrics> systemBiometrics();

}  // namespace hearthcore
