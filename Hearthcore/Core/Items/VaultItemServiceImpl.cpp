#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/ModelSupport.h"
#include "Hearthcore/Core/Model/NoteItem.h"

namespace hearthcore {

InternalVaultItemService::~InternalVaultItemService() = default;

namespace {
SharedError encryptionFailure() {
    return SharedError::encryptionError(EncryptionError::other);
}
}  // namespace

VaultItemServiceImpl::VaultItemServiceImpl(std::shared_ptr<EncryptionService> encryption)
    : encryptionService_(std::move(encryption)) {}

Json VaultItemServiceImpl::identityDictionary(const VaultItem &item) {
    Json dict = Json::object();
    dict["uuid"] = item.uuid();
    dict["vaultUuid"] = item.vaultUuid();
    dict["itemUuid"] = item.itemUuid();
    if (item.previousUuid()) dict["previousUuid"] = *item.previousUuid();
    dict["keyGenerator"] = item.keyGenerator();
    return dict;
}

Future<std::string> VaultItemServiceImpl::toEncryptedString(const Json &dictionary, const std::string &keyGenerator) {
    Result<Json> sealed = encryptionService_->encrypt(dictionary, keyGenerator);
    if (sealed.hasError()) return Future<std::string>::failed(encryptionFailure());
    std::optional<std::string> text = JsonHelpers::stringFromJsonObj(sealed.value());
    if (!text) return Future<std::string>::failed(encryptionFailure());
    return Future<std::string>::succeeded(std::move(*text));
}

std::optional<Json> VaultItemServiceImpl::decrypt(const std::string &text, const std::string &keyGenerator) const {
    Result<SecretString> plain = encryptionService_->decryptText(text, keyGenerator);
    if (plain.hasError()) return std::nullopt;
    return JsonHelpers::jsonObjFromSecret(plain.value());
}

Future<VaultItemType> VaultItemServiceImpl::typeFromStringMeta(const std::string &text,
                                                               const std::string &keyGenerator) {
    std::optional<Json> dict = decrypt(text, keyGenerator);
    if (!dict) return Future<VaultItemType>::failed(encryptionFailure());
    // Only the kind is wanted (read as the metadata reads it), not the metadata object.
    return Future<VaultItemType>::succeeded(typeOfMetadata(*dict));
}

Future<VaultItemMetadataPtr> VaultItemServiceImpl::metadataFromStringMeta(const std::string &text,
                                                                          const std::string &keyGenerator) {
    using Out = Future<VaultItemMetadataPtr>;
    // One buffer for the texts a thread opens (a whole read opens one a row), wiped after each; one that grew
    // past what metadata takes is given back.
    static constexpr std::size_t kKeptBuffer = 64 * 1024;
    thread_local SecretString plain;
    struct Wiped {
        SecretString &text;
        ~Wiped() {
            wipeBytes(text.data(), text.size());
            text.clear();
            if (text.capacity() > kKeptBuffer) SecretString().swap(text);
        }
    } wiped{plain};
    if (encryptionService_->decryptTextInto(text, keyGenerator, plain).hasError())
        return Out::failed(encryptionFailure());
    // The form this version writes is read straight into the object; any other through a JSON value.
    if (VaultItemMetadataPtr written = VaultItemMetadata::fromWrittenText(std::string_view(plain.data(), plain.size())))
        return Out::succeeded(written);
    std::optional<Json> dict = JsonHelpers::jsonObjFromSecret(plain);
    if (!dict) return Out::failed(encryptionFailure());
    VaultItemMetadataPtr metadata;
    switch (typeOfMetadata(*dict)) {
        case VaultItemType::loginItem:
            metadata = LoginItemMetadata::fromDictionary(*dict);
            break;
        case VaultItemType::noteItem:
            metadata = NoteItemMetadata::fromDictionary(*dict);
            break;
        case VaultItemType::creditCardItem:
            metadata = CreditCardItemMetadata::fromDictionary(*dict);
            break;
        case VaultItemType::other:
            return Out::failed(SharedError::vaultError(VaultError::unknownVaultItem));
    }
    if (!metadata) return Out::failed(SharedError::vaultError(VaultError::other));
    return Out::succeeded(std::move(metadata));
}

VaultItemType InternalVaultItemService::typeOfMetadata(const Json &metadata) {
    const std::optional<std::string> type = metadata.is_object() ? model::textMember(metadata, "type") : std::nullopt;
    return type ? vaultitemtype::fromVaultItemModel(*type) : VaultItemType::other;
}

Future<VaultItemType> VaultItemServiceImpl::typeFromDictionary(const Json &dictionary) {
    // A downloaded item without its encrypted metadata or key generator cannot be read.
    const auto metadata = dictionary.is_object() ? dictionary.find("metadata") : dictionary.end();
    const auto keyGenerator = dictionary.is_object() ? dictionary.find("keyGenerator") : dictionary.end();
    if (metadata == dictionary.end() || !metadata->is_string() || keyGenerator == dictionary.end() ||
        !keyGenerator->is_string()) {
        return Future<VaultItemType>::failed(encryptionFailure());
    }
    return typeFromStringMeta(metadata->get<std::string>(), keyGenerator->get<std::string>());
}

Future<Json> VaultItemServiceImpl::toDictionary(const VaultItem &item) {
    Json dict = identityDictionary(item);
    if (item.content() && !item.content()->isContentEmpty()) {
        // Content that is no ciphertext object would go up as an item without its secrets: refuse it.
        std::optional<Json> sealed = item.content()->toDictionary();
        std::optional<std::string> text = sealed ? JsonHelpers::stringFromJsonObj(*sealed) : std::nullopt;
        if (!text) return Future<Json>::failed(encryptionFailure());
        dict["encryptedContent"] = std::move(*text);
    }
    if (!item.metadata()) return Future<Json>::succeeded(std::move(dict));
    return toEncryptedString(item.metadata()->toDictionary(), item.keyGenerator())
        .map([dict = std::move(dict)](const std::string &metadata) mutable {
            dict["metadata"] = metadata;
            return std::move(dict);
        });
}

Future<Json> VaultItemServiceImpl::toDecryptedDictionary(const VaultItem &item) {
    Json dict = identityDictionary(item);
    if (item.metadata()) dict["metadata"] = item.metadata()->toDictionary();
    if (!item.content() || item.content()->isContentEmpty()) return Future<Json>::failed(encryptionFailure());
    std::optional<Json> content = decrypt(item.content()->content(), item.keyGenerator());
    if (!content) return Future<Json>::failed(encryptionFailure());
    dict["content"] = std::move(*content);
    return Future<Json>::succeeded(std::move(dict));
}

}  // namespace hearthcore
