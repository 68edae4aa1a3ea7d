#include "Hearthcore/Core/Items/NoteItemServiceImpl.h"

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Items/ItemServiceSupport.h"
#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

using namespace itemservice;

NoteItemService::~NoteItemService() = default;
InternalNoteItemService::~InternalNoteItemService() = default;

NoteItemServiceImpl::NoteItemServiceImpl(std::shared_ptr<EncryptionService> encryption)
    : VaultItemServiceImpl(std::move(encryption)) {}

Future<NoteItemPtr> NoteItemServiceImpl::newNoteItem(const std::string &notes, std::shared_ptr<NoteItemMetadata> meta,
                                                     const std::string &vaultUuid, const NoteItemPtr &oldItem) {
    std::shared_ptr<NoteItemMetadata> metadata = meta;
    if (oldItem && oldItem->metadata() && meta) {
        metadata = NoteItemMetadata::fromDictionary(mergedMetadata(*meta, *oldItem->metadata()));
        if (!metadata) return Future<NoteItemPtr>::failed(unreadableItem());
    }
    const std::string keyGenerator = oldItem ? oldItem->keyGenerator() : model::newUuid();
    return createNoteContent(notes, keyGenerator, oldItem)
        .map([vaultUuid, keyGenerator, metadata, oldItem](const EncryptedContentPtr &content) {
            const std::string itemUuid = oldItem ? oldItem->itemUuid() : model::newUuid();
            return std::make_shared<NoteItem>(vaultUuid, itemUuid, keyGenerator, oldItem.get(), metadata, content);
        });
}

Future<EncryptedContentPtr> NoteItemServiceImpl::createNoteContent(const std::string &notes,
                                                                   const std::string &keyGenerator,
                                                                   const NoteItemPtr &oldItem) {
    // The dictionary and every copy of it are wiped once sealed.
    auto fresh = std::make_shared<WipedJson>(JsonHelpers::objectWithRoom(1));
    fresh->value["notes"] = notes;
    auto encrypt = [this, keyGenerator](const Json &dictionary) {
        return toEncryptedString(dictionary, keyGenerator)
            .map(ExecutionContext::immediate(),
                 [](const std::string &text) { return EncryptedContentPtr(std::make_shared<EncryptedContent>(text)); });
    };
    if (!oldItem) return encrypt(fresh->value);
    return getNoteItemContent(oldItem).flatMap(ExecutionContext::immediate(),
                                               [encrypt, fresh](const std::shared_ptr<NoteItemContent> &old) {
                                                   const WipedJson previous(old->toDictionary());
                                                   const WipedJson merged(mergedContent(fresh->value, previous.value));
                                                   return encrypt(merged.value);
                                               });
}

Future<std::shared_ptr<NoteItemContent>> NoteItemServiceImpl::getNoteItemContent(const NoteItemPtr &item) {
    using Out = Future<std::shared_ptr<NoteItemContent>>;
    if (!item || !item->content()) return Out::failed(SharedError::expectedError());
    std::optional<Json> dict = decrypt(item->content()->content(), item->keyGenerator());
    if (!dict) return Out::failed(encryptionFailure());
    return Out::succeeded(std::make_shared<NoteItemContent>(std::move(*dict)));
}

Future<Json> NoteItemServiceImpl::getJson(const NoteItemPtr &item) {
    if (!item || !item->metadata()) return Future<Json>::failed(noMetadata());
    return getNoteItemContent(item).map(ExecutionContext::immediate(),
                                        [item](const std::shared_ptr<NoteItemContent> &content) {
                                            Json plain = Json::object();
                                            plain["notes"] = content->notes().value_or("");
                                            return itemJson(*item, std::move(plain));
                                        });
}

Future<NoteItemPtr> NoteItemServiceImpl::instanceFrom(const Json &source, bool fromRow) {
    return itemservice::instanceFrom<NoteItem, NoteItemMetadata>(
        source, fromRow,
        [this](const std::string &text, const std::string &keyGenerator) { return decrypt(text, keyGenerator); });
}

Future<NoteItemPtr> NoteItemServiceImpl::instanceFromResultSet(const Json &row) {
    return instanceFrom(row, true);
}

Future<NoteItemPtr> NoteItemServiceImpl::instanceFromResultSet(const Json &row, VaultItemMetadataPtr metadata) {
    return itemservice::instanceFromRow<NoteItem, NoteItemMetadata>(row, std::move(metadata));
}

Future<NoteItemPtr> NoteItemServiceImpl::instanceFromDictionary(const Json &dictionary) {
    return instanceFrom(dictionary, false);
}

}  // namespace hearthcore
