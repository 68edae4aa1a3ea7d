#include "Hearthcore/Core/WebService/SecureEnclave.h"

namespace hearthcore {

namespace {
SharedError notSupported() {
    return SharedError::enclaveError(EnclaveError::notSupported);
}
}  // namespace

SecureEnclave::~SecureEnclave() = default;

std::shared_ptr<SecureEnclave> SecureEnclave::platformDefault() {
    return std::make_shared<UnavailableSecureEnclave>();
}

Result<Unit> UnavailableSecureEnclave::findKey(const std::string &) {
    return notSupported();
}
Result<Unit> UnavailableSecureEnclave::createKey(const std::string &) {
    return notSupported();
}
Result<std::vector<std::uint8_t>> UnavailableSecureEnclave::encrypt(const std::string &,
                                                                    const std::vector<std::uint8_t> &) {
    return notSupported();
}
Result<std::vector<std::uint8_t>> UnavailableSecureEnclave::decrypt(const std::string &,
                                                                    const std::vector<std::uint8_t> &) {
    return notSupported();
}

}  // namespace hearthcore
