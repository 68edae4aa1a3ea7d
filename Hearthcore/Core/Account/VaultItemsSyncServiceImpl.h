#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Hearthcore/Core/Account/VaultItemsSyncService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT VaultItemsSyncServiceImpl final : public VaultItemsSyncService {
public:
    // The largest number of identifiers in one batch request.
    static constexpr std::size_t numberOfItemsPerBatch = 15;

    using Batch = std::vector<BatchItemRequest>;

    VaultItemsSyncServiceImpl(std::shared_ptr<ApiClientService> apiService,
                              std::shared_ptr<InternalVaultService> vaultService);

    Future<Unit> getVaultItemsInBatch(const std::vector<RemoteVaultItems> &remote,
                                      const std::vector<VaultItemUuids> &local) override;
    void cancel() override;

    // One entry per remote vault, in remote order: that vault's batches of the items to fetch.
    static std::vector<std::vector<Batch>> getUuidsInBatches(const std::vector<RemoteVaultItems> &remote,
                                                             const std::vector<VaultItemUuids> &local);

private:
    std::shared_ptr<ApiClientService> apiService_;
    std::shared_ptr<InternalVaultService> vaultService_;
    std::mutex mutex_;
    CancellationToken token_;
    // The downloads under way, failed by cancel().
    std::vector<Promise<Unit>> running_;
};

}  // namespace hearthcore
