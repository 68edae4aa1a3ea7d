// What the search and the vault lists read of the vault store: the items, the trash and the change event.
#pragma once

#include <memory>
#include <vector>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Model/Vault.h"
#include "Hearthcore/Core/Storage/VaultService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT VaultItemSource {
public:
    virtual ~VaultItemSource();
    // The items not in the trash, in stored order.
    virtual Future<std::vector<VaultItemPtr>> getVaultItems() = 0;
    virtual Future<std::vector<VaultItemPtr>> getTrashedItems() = 0;
    // Every change the store makes to the stored items.
    virtual Event<LocalVaultItemChange> &vaultItemChangedEvent() = 0;
};

// The vault service's items as a VaultItemSource.
HEARTHCORE_EXPORT std::shared_ptr<VaultItemSource> itemSourceOf(std::shared_ptr<VaultService> vault);

}  // namespace hearthcore
