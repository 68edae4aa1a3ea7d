#include "Hearthcore/Core/Items/ItemServicesRowCodec.h"

#include <chrono>

#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

namespace {

// The outcome of a future of the item services; they complete before they return, so this does not block in
// practice. One that is still open after a long wait fails rather than hold the store's queue for ever.
template <class T>
Result<T> outcome(const Future<T> &future) {
    std::optional<Result<T>> result = future.wait(std::chrono::seconds(30));
    if (!result) return SharedError::vaultError(VaultError::other);
    return std::move(*result);
}

template <class T>
Result<VaultItemPtr> asItem(const Future<std::shared_ptr<T>> &future) {
    Result<std::shared_ptr<T>> item = outcome(future);
    if (item.hasError()) return item.error();
    return VaultItemPtr(item.value());
}

}  // namespace

ItemServicesRowCodec::ItemServicesRowCodec(std::shared_ptr<InternalVaultItemService> vaultItemService,
                                           std::shared_ptr<InternalLoginItemService> loginItemService,
                                           std::shared_ptr<InternalCreditCardItemService> creditCardItemService,
                                           std::shared_ptr<InternalNoteItemService> noteItemService)
    : vaultItemService_(std::move(vaultItemService)),
      loginItemService_(std::move(loginItemService)),
      creditCardItemService_(std::move(creditCardItemService)),
      noteItemService_(std::move(noteItemService)) {}

Result<std::string> ItemServicesRowCodec::toEncryptedString(const Json &dictionary, const std::string &keyGenerator) {
    return outcome(vaultItemService_->toEncryptedString(dictionary, keyGenerator));
}

Result<VaultItemPtr> ItemServicesRowCodec::itemFromRow(const Json &row) {
    const std::optional<std::string> keyGenerator = model::textMember(row, "key_generator");
    const std::optional<std::string> metadata = model::textMember(row, "metadata");
    if (!keyGenerator || !metadata) return SharedError::vaultError(VaultError::other);
    // Decrypted and read once: its kind picks the service, which builds the item from it.
    Result<VaultItemMetadataPtr> opened = outcome(vaultItemService_->metadataFromStringMeta(*metadata, *keyGenerator));
    if (opened.hasError()) return opened.error();
    VaultItemMetadataPtr read = std::move(opened).value();
    switch (read->type()) {
        case VaultItemType::loginItem:
            return asItem(loginItemService_->instanceFromResultSet(row, std::move(read)));
        case VaultItemType::noteItem:
            return asItem(noteItemService_->instanceFromResultSet(row, std::move(read)));
        case VaultItemType::creditCardItem:
            return asItem(creditCardItemService_->instanceFromResultSet(row, std::move(read)));
        case VaultItemType::other:
            break;
    }
    return SharedError::vaultError(VaultError::unknownVaultItem);
}

}  // namespace hearthcore
