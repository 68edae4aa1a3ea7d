// The doors to the vault store. VaultService is what the main app reaches through the helper's agent;
// InternalVaultService adds what the helper's own services use. Every operation that touches the database
// returns at once a future that completes once, with its value or a SharedError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Model/BrowserCertificate.h"
#include "Hearthcore/Core/Model/Vault.h"

namespace hearthcore {

using VaultPtr = std::shared_ptr<Vault>;

// The browser bridge server's key pair, as stored texts.
struct BrowserServerKeys {
    std::string publicKey;
    std::string privateKey;
    friend bool operator==(const BrowserServerKeys &, const BrowserServerKeys &) = default;
};

// The items of one vault as the sync compares them with the web service's.
struct VaultItemUuids {
    struct Item {
        std::string uuid;
        bool hasContent = false;  // the stored content text is not empty
        friend bool operator==(const Item &, const Item &) = default;
    };
    std::vector<Item> items;
    std::string vaultUUID;
};

// The newest sync date this device holds for each item (an item keeps its item uuid across its revisions).
using NewestSyncDates = std::unordered_map<std::string, Date>;
inline std::string syncedItemKey(const std::string &vaultUuid, const std::string &itemUuid) {
    return vaultUuid + '\n' + itemUuid;
}

// A deletion the web service has not confirmed yet.
struct PendingDelete {
    std::string uuid;
    std::string vaultUuid;
    friend bool operator==(const PendingDelete &, const PendingDelete &) = default;
};

// A revision as stored after its upload, and the uuid it had before.
using VaultItemSynced = std::pair<VaultItemPtr, std::string>;

class HEARTHCORE_EXPORT VaultService {
public:
    virtual ~VaultService();

    // The name under which the store answers in-app message conditions.
    virtual std::string getName() const = 0;

    // The given vault uuid, unchecked, or the main vault's.
    virtual Future<std::string> getMainVaultUuid(const std::optional<std::string> &vaultUuid) = 0;
    // The item stored under `uuid` (letter case ignored); nullptr when there is none.
    virtual Future<VaultItemPtr> getVaultItem(const std::string &uuid) = 0;
    // Every item outside the trash. Calls made while such a read is in flight and after no later write share it.
    virtual Future<std::vector<VaultItemPtr>> getVaultItems() = 0;
    // Every item in the trash, read afresh.
    virtual Future<std::vector<VaultItemPtr>> getTrashedItems() = 0;
    // Stores `item` in place of `oldItem` (nullptr: a new item) in one transaction; the value is the revision as
    // read back. Announced (updateItem or newItem) when `notifyChange` is true.
    virtual Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem,
                                                 bool notifyChange) = 0;
    // New revisions with the trash flag set or cleared.
    virtual Future<VaultItemPtr> trashVaultItem(const VaultItemPtr &item, bool notifyChange) = 0;
    virtual Future<VaultItemPtr> restoreVaultItem(const VaultItemPtr &item, bool notifyChange) = 0;
    // Stores every item in one transaction, or none; each is announced as newItem after the commit.
    virtual Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &items) = 0;
    // Removes the item's rows and records its deletion for the web service, in one transaction; always
    // announced as deleteItem on the main queue (`notifyChange` has no effect).
    virtual Future<Unit> deleteVaultItem(const VaultItemPtr &item, bool notifyChange) = 0;
    // Makes sure a usable database exists.
    virtual Future<Unit> createDB() = 0;
    // The browser names of every stored certificate, in stored order, duplicates included.
    virtual Future<std::vector<std::string>> getBrowsers() = 0;
    // How many stored items carry no sync date, outside the trash and in it (those a logout would lose). Read
    // without decrypting any item, so it answers while the vault is locked. This form fails: a store that can count
    // them does.
    virtual Future<std::int64_t> getUnsyncedVaultItemsCount();

    // Every change the store makes to the stored items.
    virtual Event<LocalVaultItemChange> &vaultItemChangedEvent() = 0;
    // Raised when an uploaded revision took the web service's identity.
    virtual Event<VaultItemSynced> &vaultItemSyncedEvent() = 0;
};

class HEARTHCORE_EXPORT InternalVaultService : public VaultService {
public:
    ~InternalVaultService() override;

    virtual Future<Unit> verifyDBSchema() = 0;

    virtual Future<VaultPtr> createVault(const std::string &name) = 0;
    virtual Future<VaultPtr> updateOrInsertVault(const VaultPtr &vault) = 0;
    virtual Future<std::vector<VaultPtr>> getVaults() = 0;
    virtual Future<VaultPtr> getMainVault() = 0;

    // Per stored vault, its items' uuids and whether each has content; trashed items included.
    virtual Future<std::vector<VaultItemUuids>> getVaultItemUuids() = 0;
    // The items outside the trash that carry a sync date.
    virtual Future<std::vector<VaultItemPtr>> getSyncedVaultItems() = 0;
    // The items without a sync date, those outside the trash first, then those in it (items without metadata are
    // in neither). This form reads the two lists; a store that can find them without reading the others does.
    virtual Future<std::vector<VaultItemPtr>> getUnsyncedVaultItems();
    // The newest sync date of each item over its stored revisions, trashed ones included, keyed by
    // syncedItemKey(vault uuid, item uuid). This form reads the two lists; a store that can read the dates alone does.
    virtual Future<std::shared_ptr<const NewestSyncDates>> getNewestSyncDates();
    virtual Future<std::vector<PendingDelete>> getPendingDelete() = 0;
    virtual Future<Unit> deleteFromPendingDelete(const std::string &uuid, const std::string &vaultUuid) = 0;
    // The one item with this key generator (letter case ignored); nullptr when there is none or several.
    virtual Future<VaultItemPtr> getVaultItemOnlyIfUniqueKeyGenerator(const std::string &keyGenerator) = 0;
    // Deletes the rows of `uuid` in `vaultUuid` without recording a deletion (announced as syncedDelete).
    virtual Future<Unit> deleteVaultItemFromUuid(const std::string &uuid, const std::string &vaultUuid) = 0;
    // The stored revision `oldUuid` takes the web service's uuid, item uuid and sync date from `item`, and every
    // reference to `oldUuid` follows, in one transaction. The value is the revision read back.
    virtual Future<VaultItemPtr> updateVaultItemSyncDate(const VaultItemPtr &item, const std::string &oldUuid) = 0;
    // Stores a downloaded item unless its uuid waits for deletion or it is stored already in the same state.
    virtual Future<VaultItemPtr> insertIfNotPresent(const VaultItemPtr &item) = 0;

    virtual bool isDBPresent() const = 0;
    virtual Future<Unit> prepareDB() = 0;
    // Removes the database file and its passphrases; the argument has no effect. A passphrase the keychain does
    // not let go fails the deletion with the keychain's error (the file is still removed), and is removed at the
    // store's next start.
    virtual Future<Unit> deleteDB(const std::optional<std::string> &unused) = 0;

    virtual Future<Date> getLastSyncDate() = 0;
    virtual Future<Unit> updateSyncDate() = 0;
    virtual Future<Unit> addCertificate(const BrowserCertificate &certificate) = 0;
    virtual Future<std::vector<BrowserCertificate>> getAllowedCertificates() = 0;
    virtual Future<BrowserServerKeys> getBrowserServerKeys() = 0;
    virtual Future<Unit> setBrowserServerKeys(const std::string &publicKey, const std::string &privateKey) = 0;
    virtual Future<std::optional<Date>> getLastModifiedPSLDate() = 0;
    virtual Future<Unit> updateLastModifiedPSLDate(Date date) = 0;
    virtual Future<std::optional<std::string>> getPSLCheckSum() = 0;
    virtual Future<Unit> setPSLCheckSum(const std::string &checksum) = 0;

    // Raised once the schema of a new database has been run.
    virtual Event<Unit> &vaultCreatedEvent() = 0;
};

}  // namespace hearthcore
