#include "Hearthcore/Core/ImportExport/ImportService.h"

namespace hearthcore {

ImportService::~ImportService() = default;

Future<std::vector<VaultItemPtr>> ImportService::importItems(const std::vector<UnimportedItemPtr> &rows,
                                                             const std::string &vaultUuid, ImportSource source,
                                                             VaultItemFactoryService &vaultItemFactory) {
    std::vector<UnimportedItemRowPtr> kept;
    for (const auto &row : rows) {
        if (row && row->source() == source && row->isChecked() && !row->wasAdded()) kept.push_back(row);
    }
    return vaultItemFactory.bulkImportItems(kept, vaultUuid);
}

Future<std::optional<std::vector<VaultItemPtr>>> ImportService::importIntoMainVault(
    const std::vector<UnimportedItemPtr> &rows, VaultItemStore &vaultService, ImportSource source,
    std::shared_ptr<VaultItemFactoryService> vaultItemFactory) {
    using Items = std::optional<std::vector<VaultItemPtr>>;
    Promise<Items> promise;
    vaultService.getMainVaultUuid(std::nullopt)
        .onComplete(ExecutionContext::immediate(),
                    [promise, rows, source, vaultItemFactory](const Result<std::string> &uuid) mutable {
                        if (uuid.hasError()) {
                            promise.failure(uuid.error());
                            return;
                        }
                        importItems(rows, uuid.value(), source, *vaultItemFactory)
                            .onComplete(ExecutionContext::immediate(),
                                        [promise](const Result<std::vector<VaultItemPtr>> &items) mutable {
                                            if (items.hasError()) {
                                                promise.failure(SharedError::importError(ImportError::failedImport));
                                            } else {
                                                promise.success(Items(items.value()));
                                            }
                                        });
                    });
    return promise.future();
}

void ImportService::handleVaultLockEvent(VaultStatus status) {
    switch (status) {
        case VaultStatus::locked:
        case VaultStatus::noAccount:
        case VaultStatus::accountDataMissing:
            // Rows already handed to the app stay valid and an import under way runs to its end.
            break;
        default:
            break;
    }
}

}  // namespace hearthcore
