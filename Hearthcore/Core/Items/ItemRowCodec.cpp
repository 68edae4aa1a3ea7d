#include "Hearthcore/Core/Items/ItemRowCodec.h"

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/ModelSupport.h"
#include "Hearthcore/Core/Model/NoteItem.h"

namespace hearthcore {

ItemRowCodec::ItemRowCodec(std::shared_ptr<EncryptionService> encryptionService)
    : encryptionService_(std::move(encryptionService)) {}

Result<std::string> ItemRowCodec::toEncryptedString(const Json &dictionary, const std::string &keyGenerator) {
    Result<Json> sealed = encryptionService_->encrypt(dictionary, keyGenerator);
    if (sealed.hasError()) return sealed.error();
    return sealed.value().dump();
}

Result<VaultItemPtr> ItemRowCodec::itemFromRow(const Json &row) {
    const std::optional<std::string> keyGenerator = model::textMember(row, "key_generator");
    const std::optional<std::string> metadataText = model::textMember(row, "metadata");
    if (!keyGenerator || !metadataText) return SharedError::vaultError(VaultError::other);
    Result<SecretString> plain = encryptionService_->decryptText(*metadataText, *keyGenerator);
    // Metadata that is no ciphertext object is an unreadable row, not a failed decryption.
    if (plain.hasError()) {
        return JsonHelpers::jsonObjFrom(*metadataText) ? plain.error() : SharedError::vaultError(VaultError::other);
    }
    // The form this version writes is read straight into the object; any other through a JSON value.
    VaultItemMetadataPtr metadata =
        VaultItemMetadata::fromWrittenText(std::string_view(plain.value().data(), plain.value().size()));
    if (!metadata) {
        const Json dictionary = JsonHelpers::jsonObjFromSecret(plain.value()).value_or(Json());
        // The kind the metadata names; an object without a text "type" forms no item.
        const std::optional<std::string> type = model::textMember(dictionary, "type");
        if (!type) return SharedError::vaultError(VaultError::other);
        switch (vaultitemtype::fromVaultItemModel(*type)) {
            case VaultItemType::loginItem:
                metadata = LoginItemMetadata::fromDictionary(dictionary);
                break;
            case VaultItemType::noteItem:
                metadata = NoteItemMetadata::fromDictionary(dictionary);
                break;
            case VaultItemType::creditCardItem:
                metadata = CreditCardItemMetadata::fromDictionary(dictionary);
                break;
            case VaultItemType::other:
                return SharedError::vaultError(VaultError::unknownVaultItem);
        }
        if (!metadata) return SharedError::vaultError(VaultError::other);
    }

    // The content stays encrypted; a NULL column is an item without content.
    EncryptedContentPtr content;
    if (std::optional<std::string> text = model::textMember(row, "content")) {
        content = std::make_shared<EncryptedContent>(std::move(*text));
    }
    VaultItemPtr item;
    switch (metadata->type()) {
        case VaultItemType::loginItem:
            item = LoginItem::fromResultSet(std::move(metadata), content, row);
            break;
        case VaultItemType::noteItem:
            item = NoteItem::fromResultSet(std::move(metadata), content, row);
            break;
        case VaultItemType::creditCardItem:
            item = CreditCardItem::fromResultSet(std::move(metadata), content, row);
            break;
        case VaultItemType::other:
            return SharedError::vaultError(VaultError::unknownVaultItem);
    }
    if (!item) return SharedError::vaultError(VaultError::other);
    return item;
}

}  // namespace hearthcore
