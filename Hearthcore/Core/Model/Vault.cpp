#include "Hearthcore/Core/Model/Vault.h"

#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

Vault::Vault(std::string name, std::string uuid, std::optional<Date> dateSynced)
    : name_(std::move(name)), uuid_(std::move(uuid)), dateSynced_(dateSynced) {}

Vault::~Vault() = default;

std::shared_ptr<Vault> Vault::instanceFromResultSet(const Json &row) {
    auto uuid = model::textMember(row, "uuid");
    if (!uuid) return nullptr;
    std::optional<Date> synced;
    if (auto text = model::textMember(row, "date_synced")) synced = DateHelpers::dateFromString(*text);
    return std::make_shared<Vault>(model::textMember(row, "name").value_or(""), std::move(*uuid), synced);
}

std::shared_ptr<Vault> Vault::instanceFromDictionary(const Json &dict) {
    auto uuid = model::textMember(dict, "uuid");
    auto synced = model::dateFromMillis(model::member(dict, "dateSynced"));
    if (!uuid || !synced) return nullptr;
    return std::make_shared<Vault>(model::textMember(dict, "name").value_or(""), std::move(*uuid), synced);
}

Attachment::Attachment(std::vector<uint8_t> data, std::string vaultUuid, std::string itemUuid)
    : attachmentData_(std::move(data)),
      itemUuid_(std::move(itemUuid)),
      vaultUuid_(std::move(vaultUuid)),
      uuid_(model::newUuid()) {}

Attachment::~Attachment() = default;

LocalVaultItemChange LocalVaultItemChange::forStoredRevision(VaultItemPtr oldItem, VaultItemPtr newItem,
                                                             bool fromWebService) {
    if (oldItem) return updateItem(std::move(oldItem), std::move(newItem));
    return fromWebService ? syncNewItem(std::move(newItem)) : LocalVaultItemChange::newItem(std::move(newItem));
}

}  // namespace hearthcore
