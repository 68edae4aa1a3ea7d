#include "Hearthcore/Core/Items/ItemSharingServiceImpl.h"

#include "Hearthcore/Core/Foundation/JsonHelpers.h"

namespace hearthcore {

ItemSharingService::~ItemSharingService() = default;
SecretMessagePoster::~SecretMessagePoster() = default;

ItemSharingServiceImpl::ItemSharingServiceImpl(std::shared_ptr<InternalVaultItemService> vaultItemService,
                                               std::shared_ptr<EncryptionService> encryptionService,
                                               std::shared_ptr<SecretMessagePoster> apiClientService)
    : vaultItemService_(std::move(vaultItemService)),
      encryptionService_(std::move(encryptionService)),
      apiClientService_(std::move(apiClientService)) {}

Future<std::string> ItemSharingServiceImpl::shareItem(const std::shared_ptr<VaultItem> &item, bool destroyOnView) {
    if (!item) return Future<std::string>::failed(SharedError::encryptionError(EncryptionError::other));
    auto sealer = encryptionService_;
    auto api = apiClientService_;
    return vaultItemService_->toDecryptedDictionary(*item).flatMap([sealer, api, destroyOnView](const Json &dict) {
        const auto failure = SharedError::encryptionError(EncryptionError::other);
        std::optional<std::string> message = JsonHelpers::stringFromJson(dict);
        if (!message) return Future<std::string>::failed(failure);
        // Whatever the sealing reports, a share that cannot be sealed fails the same way.
        Result<Json> sealed = sealer->encryptSecretMessage(*message);
        if (sealed.hasError() || !sealed.value().is_object()) return Future<std::string>::failed(failure);
        const Json &value = sealed.value();
        auto key = value.find("key");
        auto ciphertext = value.find("ciphertext");
        if (key == value.end() || !key->is_string() || ciphertext == value.end() || !ciphertext->is_object())
            return Future<std::string>::failed(failure);
        return api->postSecretMessage(key->get<std::string>(), *ciphertext, destroyOnView);
    });
}

}  // namespace hearthcore
