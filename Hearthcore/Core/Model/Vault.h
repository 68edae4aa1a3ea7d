// Vaults, item attachments and the changes the vault service reports after it changes stored items.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore {

// One vault, a named container of items.
class HEARTHCORE_EXPORT Vault {
public:
    Vault(std::string name, std::string uuid, std::optional<Date> dateSynced);
    virtual ~Vault();
    Vault(const Vault &) = delete;
    Vault &operator=(const Vault &) = delete;

    // From a row of the vaults table, a dictionary keyed by column name (SQL null as JSON null): "name" (null
    // gives the empty name), "uuid" (text, required) and "date_synced" (database date text). nullptr when the
    // row has no text "uuid".
    static std::shared_ptr<Vault> instanceFromResultSet(const Json &row);
    // From a web-service vault object: "name" (text, else empty), "uuid" (text, required) and "dateSynced"
    // (milliseconds since 1970, required). nullptr when either required member is missing or of another type.
    static std::shared_ptr<Vault> instanceFromDictionary(const Json &dict);

    const std::string &name() const { return name_; }
    const std::string &uuid() const { return uuid_; }
    const std::optional<Date> &dateSynced() const { return dateSynced_; }

private:
    const std::string name_;
    const std::string uuid_;
    const std::optional<Date> dateSynced_;
};

// Bytes attached to an item, with an identifier of their own.
class HEARTHCORE_EXPORT Attachment {
public:
    Attachment(std::vector<uint8_t> data, std::string vaultUuid, std::string itemUuid);
    virtual ~Attachment();
    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;

    const std::vector<uint8_t> &attachmentData() const { return attachmentData_; }
    const std::string &itemUuid() const { return itemUuid_; }
    const std::string &vaultUuid() const { return vaultUuid_; }
    const std::string &uuid() const { return uuid_; }

private:
    const std::vector<uint8_t> attachmentData_;
    const std::string itemUuid_;
    const std::string vaultUuid_;
    const std::string uuid_;
};

using VaultItemPtr = std::shared_ptr<VaultItem>;

// What the vault service raises after a change it made to the stored items.
struct HEARTHCORE_EXPORT LocalVaultItemChange {
    // A revision stored without an old item, made on this device.
    struct NewItem {
        VaultItemPtr item;
    };
    // A revision stored without an old item, downloaded by the sync.
    struct SyncNewItem {
        VaultItemPtr item;
    };
    // A revision stored in place of an old item (an edit, trash or restore).
    struct UpdateItem {
        VaultItemPtr oldItem;
        VaultItemPtr newItem;
    };
    // An item deleted on this device.
    struct DeleteItem {
        VaultItemPtr item;
    };
    // A local revision uploaded: the item as now stored and the revision's old uuid.
    struct SyncedLocalItem {
        VaultItemPtr item;
        std::string oldUuid;
    };
    // An item deleted because the web service no longer has it.
    struct SyncedDelete {
        VaultItemPtr item;
    };
    // The whole vault database deleted.
    struct ClearItems {};

    using Case = std::variant<NewItem, SyncNewItem, UpdateItem, DeleteItem, SyncedLocalItem, SyncedDelete, ClearItems>;
    Case change;

    static LocalVaultItemChange newItem(VaultItemPtr item) { return {NewItem{std::move(item)}}; }
    static LocalVaultItemChange syncNewItem(VaultItemPtr item) { return {SyncNewItem{std::move(item)}}; }
    static LocalVaultItemChange updateItem(VaultItemPtr oldItem, VaultItemPtr newItem) {
        return {UpdateItem{std::move(oldItem), std::move(newItem)}};
    }
    static LocalVaultItemChange deleteItem(VaultItemPtr item) { return {DeleteItem{std::move(item)}}; }
    static LocalVaultItemChange syncedLocalItem(VaultItemPtr item, std::string oldUuid) {
        return {SyncedLocalItem{std::move(item), std::move(oldUuid)}};
    }
    static LocalVaultItemChange syncedDelete(VaultItemPtr item) { return {SyncedDelete{std::move(item)}}; }
    static LocalVaultItemChange clearItems() { return {ClearItems{}}; }

    // The change for storing `newItem`: an update when there is an old item, whatever the source; otherwise a
    // sync download or a new item made here.
    static LocalVaultItemChange forStoredRevision(VaultItemPtr oldItem, VaultItemPtr newItem, bool fromWebService);
};

}  // namespace hearthcore
