#include "Hearthcore/Core/Storage/VaultService.h"

#include "Hearthcore/Core/Storage/VaultItemRowCodec.h"

namespace hearthcore {

VaultService::~VaultService() = default;
InternalVaultService::~InternalVaultService() = default;

Future<std::int64_t> VaultService::getUnsyncedVaultItemsCount() {
    return Future<std::int64_t>::failed(SharedError::generalError("This vault store cannot count its unsynced items"));
}

Future<std::vector<VaultItemPtr>> InternalVaultService::getUnsyncedVaultItems() {
    return zip(getVaultItems(), getTrashedItems())
        .map(ExecutionContext::immediate(),
             [](const std::pair<std::vector<VaultItemPtr>, std::vector<VaultItemPtr>> &lists) {
                 std::vector<VaultItemPtr> out;
                 for (const auto *list : {&lists.first, &lists.second})
                     for (const VaultItemPtr &item : *list)
                         if (item && !item->dateSynced()) out.push_back(item);
                 return out;
             });
}

Future<std::shared_ptr<const NewestSyncDates>> InternalVaultService::getNewestSyncDates() {
    return zip(getSyncedVaultItems(), getTrashedItems())
        .map(ExecutionContext::immediate(),
             [](const std::pair<std::vector<VaultItemPtr>, std::vector<VaultItemPtr>> &lists) {
                 auto out = std::make_shared<NewestSyncDates>();
                 for (const auto *list : {&lists.first, &lists.second}) {
                     for (const VaultItemPtr &item : *list) {
                         if (!item || !item->dateSynced()) continue;
                         auto [it, added] =
                             out->emplace(syncedItemKey(item->vaultUuid(), item->itemUuid()), *item->dateSynced());
                         if (!added && it->second < *item->dateSynced()) it->second = *item->dateSynced();
                     }
                 }
                 return std::shared_ptr<const NewestSyncDates>(std::move(out));
             });
}

VaultItemRowCodec::~VaultItemRowCodec() = default;

}  // namespace hearthcore
