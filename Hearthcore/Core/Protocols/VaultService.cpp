#include "Core/Protocols/VaultService.h"

namespace hearthcore {

VaultService::~VaultService() = default;
InternalVaultService::~InternalVaultService() = default;

}  // namespace hearthcore
