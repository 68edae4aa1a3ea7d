#include "Hearthcore/Core/Platform/Biometrics.h"

namespace hearthcore {

Biometrics::~Biometrics() = default;

BiometricsAnswer NoBiometrics::canEvaluatePolicy() {
    return {false, kBiometryNotAvailable};
}

BiometricsAnswer NoBiometrics::evaluatePolicy(const std::string &) {
    return {false, kBiometryNotAvailable};
}

std::shared_ptr<Biometrics> systemBiometrics() {
    return std::make_shared<NoBiometrics>();
}

}  // namespace hearthcore
