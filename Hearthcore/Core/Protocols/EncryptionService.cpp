#include "Core/Protocols/EncryptionService.h"

namespace hearthcore {

EncryptionService::~EncryptionService() = default;

}  // namespace hearthcore
