#include "Core/ImportExport/ImportService.h"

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
