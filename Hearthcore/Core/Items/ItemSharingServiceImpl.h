// Item sharing over the item encryption helpers, the encryption service's secret messages and the web service. Keeps no
// state; nothing is stored locally and no event is raised.
#pragma once

#include <memory>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Items/InternalVaultItemService.h"
#include "Hearthcore/Core/Items/ItemSharingService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT ItemSharingServiceImpl : public ItemSharingService {
public:
    ItemSharingServiceImpl(std::shared_ptr<InternalVaultItemService> vaultItemService,
                           std::shared_ptr<EncryptionService> encryptionService,
                           std::shared_ptr<SecretMessagePoster> apiClientService);

    Future<std::string> shareItem(const std::shared_ptr<VaultItem> &item, bool destroyOnView) override;

private:
    const std::shared_ptr<InternalVaultItemService> vaultItemService_;
    const std::shared_ptr<EncryptionService> encryptionService_;
    const std::shared_ptr<SecretMessagePoster> apiClientService_;
};

}  // namespace hearthcore
