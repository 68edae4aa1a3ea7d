#include "Core/Protocols/VaultService.h"
#include "Core/Protocols/VaultItemRowCodec.h"

namespace hearthcore {

VaultService::~VaultService() = default;
InternalVaultService::~InternalVaultService() = default;
VaultItemRowCodec::~VaultItemRowCodec() = default;

}  // namespace hearthcore
