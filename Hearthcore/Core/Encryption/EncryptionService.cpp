#include "Core/Encryption/EncryptionService.h"

namespace hearthcore {

EncryptionService::~EncryptionService() = default;

}  // namespace hearthcore
