// What the item factory needs of the vault store: the vault a save goes to, and storing new revisions. The vault
// service provides these; each returns at once a future that completes once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore {

using VaultItemPtr = std::shared_ptr<VaultItem>;

class VaultService;

class HEARTHCORE_EXPORT VaultItemStore {
public:
    virtual ~VaultItemStore();

    // The given vault uuid, or the main vault's for none; fails when there is no main vault.
    virtual Future<std::string> getMainVaultUuid(const std::optional<std::string> &vaultUuid) = 0;
    // Stores `item` in place of `oldItem` (none for a new item) and returns it; with `notifyChange` the change is
    // announced (updateItem(old, new), or newItem(item)).
    virtual Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem,
                                                 bool notifyChange) = 0;
    // Stores new items and returns them.
    virtual Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &items) = 0;
};

// The vault service as the item factory and the importers store in it.
HEARTHCORE_EXPORT std::shared_ptr<VaultItemStore> itemStoreOf(std::shared_ptr<VaultService> vault);

// One row read by an importer, as the item factory reads it. The row holds its texts (passwords, card numbers,
// notes) itself and wipes them when it goes: the factory reads them where they stand, never through copies.
class HEARTHCORE_EXPORT UnimportedItemRow {
public:
    virtual ~UnimportedItemRow();

    virtual const std::string &name() const = 0;
    virtual const std::optional<std::string> &username() const = 0;
    virtual const std::optional<std::string> &website() const = 0;
    virtual const std::optional<std::string> &loginUrl() const = 0;
    virtual const std::optional<std::string> &password() const = 0;
    virtual const std::optional<std::string> &otp() const = 0;
    virtual const std::optional<std::string> &notes() const = 0;
    virtual const std::optional<std::string> &cardholder() const = 0;
    virtual const std::optional<std::string> &cardNumber() const = 0;
    virtual const std::optional<std::string> &verification() const = 0;
    virtual const std::optional<std::string> &pin() const = 0;
    virtual const std::optional<std::string> &zipCode() const = 0;
    // The preview the source gave a card or note row, if any.
    virtual const std::optional<std::string> &hint() const = 0;
    virtual int64_t expiryMonth() const = 0;
    virtual int64_t expiryYear() const = 0;
};

}  // namespace hearthcore
