#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Items/ItemServiceSupport.h"
#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

using namespace itemservice;

LoginItemService::~LoginItemService() = default;
InternalLoginItemService::~InternalLoginItemService() = default;

LoginItemServiceImpl::LoginItemServiceImpl(std::shared_ptr<HostResolverService> hostResolver,
                                           std::shared_ptr<EncryptionService> encryption)
    : VaultItemServiceImpl(encryption), hostResolver_(hostResolver), browserUpdates_(encryption, hostResolver) {}

Future<LoginItemPtr> LoginItemServiceImpl::newLoginItem(const std::optional<std::string> &password,
                                                        const std::optional<std::string> &otp,
                                                        const std::optional<std::string> &notes,
                                                        std::shared_ptr<LoginItemMetadata> meta,
                                                        const std::string &vaultUuid, const LoginItemPtr &oldItem) {
    std::shared_ptr<LoginItemMetadata> metadata = meta;
    if (oldItem && oldItem->metadata() && meta) {
        metadata = LoginItemMetadata::fromDictionary(mergedMetadata(*meta, *oldItem->metadata()));
        if (!metadata) return Future<LoginItemPtr>::failed(unreadableItem());
    }
    const std::string keyGenerator = oldItem ? oldItem->keyGenerator() : model::newUuid();
    return createLoginContent(password, otp, notes, keyGenerator, oldItem)
        .map([vaultUuid, keyGenerator, metadata, oldItem](const EncryptedContentPtr &content) {
            const std::string itemUuid = oldItem ? oldItem->itemUuid() : model::newUuid();
            return std::make_shared<LoginItem>(vaultUuid, itemUuid, keyGenerator, oldItem.get(), metadata, content);
        });
}

Future<EncryptedContentPtr> LoginItemServiceImpl::createLoginContent(const std::optional<std::string> &password,
                                                                     const std::optional<std::string> &otp,
                                                                     const std::optional<std::string> &notes,
                                                                     const std::string &keyGenerator,
                                                                     const LoginItemPtr &oldItem) {
    // The dictionary and every copy of it are wiped once sealed.
    auto fresh = std::make_shared<WipedJson>(JsonHelpers::objectWithRoom(3));
    static const std::string kNone;
    fresh->value["password"] = password ? *password : kNone;
    fresh->value["otp"] = otp ? *otp : kNone;
    fresh->value["notes"] = notes ? *notes : kNone;
    auto encrypt = [this, keyGenerator](const Json &dictionary) {
        return toEncryptedString(dictionary, keyGenerator)
            .map(ExecutionContext::immediate(),
                 [](const std::string &text) { return EncryptedContentPtr(std::make_shared<EncryptedContent>(text)); });
    };
    if (!oldItem) return encrypt(fresh->value);
    return getLoginContent(oldItem).flatMap(ExecutionContext::immediate(),
                                            [encrypt, fresh](const std::shared_ptr<LoginItemContent> &old) {
                                                const WipedJson previous(old->toDictionary());
                                                const WipedJson merged(mergedContent(fresh->value, previous.value));
                                                return encrypt(merged.value);
                                            });
}

Future<std::shared_ptr<LoginItemContent>> LoginItemServiceImpl::getLoginContent(const LoginItemPtr &item) {
    using Out = Future<std::shared_ptr<LoginItemContent>>;
    if (!item || !item->content()) return Out::failed(SharedError::expectedError());
    std::optional<Json> dict = decrypt(item->content()->content(), item->keyGenerator());
    if (!dict) return Out::failed(encryptionFailure());
    return Out::succeeded(std::make_shared<LoginItemContent>(std::move(*dict)));
}

Future<LoginItemPtr> LoginItemServiceImpl::instanceFrom(const Json &source, bool fromRow) {
    return itemservice::instanceFrom<LoginItem, LoginItemMetadata>(
        source, fromRow,
        [this](const std::string &text, const std::string &keyGenerator) { return decrypt(text, keyGenerator); });
}

Future<LoginItemPtr> LoginItemServiceImpl::instanceFromResultSet(const Json &row) {
    return instanceFrom(row, true);
}

Future<LoginItemPtr> LoginItemServiceImpl::instanceFromResultSet(const Json &row, VaultItemMetadataPtr metadata) {
    return itemservice::instanceFromRow<LoginItem, LoginItemMetadata>(row, std::move(metadata));
}

Future<LoginItemPtr> LoginItemServiceImpl::instanceFromDictionary(const Json &dictionary) {
    return instanceFrom(dictionary, false);
}

Future<Json> LoginItemServiceImpl::getJson(const LoginItemPtr &item) {
    if (!item || !item->metadata()) return Future<Json>::failed(noMetadata());
    return getLoginContent(item).map(ExecutionContext::immediate(),
                                     [item](const std::shared_ptr<LoginItemContent> &content) {
                                         Json plain = Json::object();
                                         plain["password"] = content->password().value_or("");
                                         plain["otp"] = content->otp().value_or("");
                                         plain["notes"] = content->notes().value_or("");
                                         return itemJson(*item, std::move(plain));
                                     });
}

}  // namespace hearthcore
