// What every importer offers: its rows for review, and the import of the reviewed rows. The shared step turns
// the checked rows of one source into items of a vault through the item factory.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/ImportExport/UnimportedItem.h"
#include "Hearthcore/Core/Items/VaultItemFactoryService.h"
#include "Hearthcore/Core/Storage/AccountService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT ImportService {
public:
    virtual ~ImportService();

    // The candidate rows of the importer's source; `argument` belongs to the importer (the CSV importer takes a
    // file path as a std::string, the others ignore it).
    virtual Future<std::vector<UnimportedItemPtr>> getUnimportedItems(const std::any &argument) = 0;
    Future<std::vector<UnimportedItemPtr>> getUnimportedItems() { return getUnimportedItems(std::any()); }

    virtual Future<std::optional<std::vector<VaultItemPtr>>> importItems(
        const std::vector<UnimportedItemPtr> &rows) = 0;

    // The shared step: the rows of `source` that are checked and not yet added, in order, go to the factory's
    // bulk import into `vaultUuid`; the factory's result is returned unchanged.
    static Future<std::vector<VaultItemPtr>> importItems(const std::vector<UnimportedItemPtr> &rows,
                                                         const std::string &vaultUuid, ImportSource source,
                                                         VaultItemFactoryService &vaultItemFactory);

    // The CSV and Chrome importers' import: the main vault's identifier from `vaultService` (its failure passed
    // on unchanged), then the shared step for `source`, whose failure becomes importError(failedImport).
    static Future<std::optional<std::vector<VaultItemPtr>>> importIntoMainVault(
        const std::vector<UnimportedItemPtr> &rows, VaultItemStore &vaultService, ImportSource source,
        std::shared_ptr<VaultItemFactoryService> vaultItemFactory);

    // The vault-lock hook the CSV and keychain importers register: a lock leaves rows already handed out valid
    // and lets an import under way finish, so nothing is done.
    static void handleVaultLockEvent(VaultStatus status);
};

}  // namespace hearthcore
