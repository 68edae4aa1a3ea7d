#include "Core/Encryption/EncryptionService.h"

namespace hearthcore {

EncryptionService::~EncryptionService() = default;

Result<std::string> EncryptionService::normaliseHost(const std::string &) {
    return SharedError::encryptionError(EncryptionError::other);
}

}  // namespace hearthcore
