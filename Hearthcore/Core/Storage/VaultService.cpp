#include "Core/Storage/VaultService.h"
#include "Core/Storage/VaultItemRowCodec.h"

namespace hearthcore {

VaultService::~VaultService() = default;
InternalVaultService::~InternalVaultService() = default;
VaultItemRowCodec::~VaultItemRowCodec() = default;

}  // namespace hearthcore
