// The batch download of a full sync pass: which items of each vault are missing or stale on this device, fetched
// in batches and stored through the vault service.
#pragma once

#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"

namespace hearthcore {

// The items the web service holds for one vault, in the order of its sync list.
struct HEARTHCORE_EXPORT RemoteVaultItems {
    std::vector<SyncVaultResponse::Item> items;
    std::string vaultUuid;
};

class HEARTHCORE_EXPORT VaultItemsSyncService {
public:
    virtual ~VaultItemsSyncService();
    // Fetches and stores every remote item that this device lacks or holds in the other content state. Fails
    // with the error of the earliest failed batch, or with syncError cancelled after cancel().
    virtual Future<Unit> getVaultItemsInBatch(const std::vector<RemoteVaultItems> &remote,
                                              const std::vector<VaultItemUuids> &local) = 0;
    // Stops the storing of replies that arrive afterwards and fails the downloads that are running.
    virtual void cancel() = 0;
};

}  // namespace hearthcore
