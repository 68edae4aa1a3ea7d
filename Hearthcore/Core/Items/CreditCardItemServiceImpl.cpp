#include "Hearthcore/Core/Items/CreditCardItemServiceImpl.h"

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Items/ItemServiceSupport.h"
#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

using namespace itemservice;

CreditCardItemService::~CreditCardItemService() = default;
InternalCreditCardItemService::~InternalCreditCardItemService() = default;

CreditCardItemServiceImpl::CreditCardItemServiceImpl(std::shared_ptr<EncryptionService> encryption)
    : VaultItemServiceImpl(std::move(encryption)) {}

std::string CreditCardItemServiceImpl::digitsOnly(std::string_view number) {
    std::string digits;
    digits.reserve(number.size());  // one block: a growing text would leave parts of the number behind
    for (char c : number)
        if (c >= '0' && c <= '9') digits.push_back(c);
    return digits;
}

Future<CreditCardItemPtr> CreditCardItemServiceImpl::newCreditCardItem(
    const std::string &cardholder, const std::string &number, const std::string &verification, int64_t expiryMonth,
    int64_t expiryYear, const std::string &pin, const std::string &zipCode, const std::string &notes,
    std::shared_ptr<CreditCardItemMetadata> meta, const std::string &vaultUuid, const CreditCardItemPtr &oldItem) {
    std::shared_ptr<CreditCardItemMetadata> metadata = meta;
    if (oldItem && oldItem->metadata() && meta) {
        metadata = CreditCardItemMetadata::fromDictionary(mergedMetadata(*meta, *oldItem->metadata()));
        if (!metadata) return Future<CreditCardItemPtr>::failed(unreadableItem());
    }
    const std::string keyGenerator = oldItem ? oldItem->keyGenerator() : model::newUuid();
    std::string digits = digitsOnly(number);
    auto sealed = createCreditCardContent(cardholder, digits, verification, expiryMonth, expiryYear, pin, zipCode,
                                          notes, keyGenerator, oldItem);
    wipe(digits);
    return sealed.map([vaultUuid, keyGenerator, metadata, oldItem](const EncryptedContentPtr &content) {
        const std::string itemUuid = oldItem ? oldItem->itemUuid() : model::newUuid();
        return std::make_shared<CreditCardItem>(vaultUuid, itemUuid, keyGenerator, oldItem.get(), metadata, content);
    });
}

Future<EncryptedContentPtr> CreditCardItemServiceImpl::createCreditCardContent(
    const std::string &cardholder, const std::string &number, const std::string &verification, int64_t expiryMonth,
    int64_t expiryYear, const std::string &pin, const std::string &zipCode, const std::string &notes,
    const std::string &keyGenerator, const CreditCardItemPtr &oldItem) {
    // The dictionary and every copy of it are wiped once sealed.
    auto fresh = std::make_shared<WipedJson>(JsonHelpers::objectWithRoom(8));
    fresh->value["cardholder"] = cardholder;
    std::string digits = digitsOnly(number);
    fresh->value["number"] = digits;
    wipe(digits);
    fresh->value["verification"] = verification;
    fresh->value["expiryMonth"] = expiryMonth;
    fresh->value["expiryYear"] = expiryYear;
    fresh->value["pin"] = pin;
    fresh->value["zipCode"] = zipCode;
    fresh->value["notes"] = notes;
    auto encrypt = [this, keyGenerator](const Json &dictionary) {
        return toEncryptedString(dictionary, keyGenerator)
            .map(ExecutionContext::immediate(),
                 [](const std::string &text) { return EncryptedContentPtr(std::make_shared<EncryptedContent>(text)); });
    };
    if (!oldItem) return encrypt(fresh->value);
    return getCreditCardItemContent(oldItem).flatMap(
        ExecutionContext::immediate(), [encrypt, fresh](const std::shared_ptr<CreditCardItemContent> &old) {
            const WipedJson previous(old->toDictionary());
            const WipedJson merged(mergedContent(fresh->value, previous.value));
            return encrypt(merged.value);
        });
}

Future<std::shared_ptr<CreditCardItemContent>> CreditCardItemServiceImpl::getCreditCardItemContent(
    const CreditCardItemPtr &item) {
    using Out = Future<std::shared_ptr<CreditCardItemContent>>;
    if (!item || !item->content()) return Out::failed(SharedError::expectedError());
    std::optional<Json> dict = decrypt(item->content()->content(), item->keyGenerator());
    if (!dict) return Out::failed(encryptionFailure());
    return Out::succeeded(std::make_shared<CreditCardItemContent>(std::move(*dict)));
}

Future<Json> CreditCardItemServiceImpl::getJson(const CreditCardItemPtr &item) {
    if (!item || !item->metadata()) return Future<Json>::failed(noMetadata());
    return getCreditCardItemContent(item).map(ExecutionContext::immediate(),
                                              [item](const std::shared_ptr<CreditCardItemContent> &content) {
                                                  return itemJson(*item, content->toDictionary());
                                              });
}

Future<CreditCardItemPtr> CreditCardItemServiceImpl::instanceFrom(const Json &source, bool fromRow) {
    return itemservice::instanceFrom<CreditCardItem, CreditCardItemMetadata>(
        source, fromRow,
        [this](const std::string &text, const std::string &keyGenerator) { return decrypt(text, keyGenerator); });
}

Future<CreditCardItemPtr> CreditCardItemServiceImpl::instanceFromResultSet(const Json &row) {
    return instanceFrom(row, true);
}

Future<CreditCardItemPtr> CreditCardItemServiceImpl::instanceFromResultSet(const Json &row,
                                                                           VaultItemMetadataPtr metadata) {
    return itemservice::instanceFromRow<CreditCardItem, CreditCardItemMetadata>(row, std::move(metadata));
}

Future<CreditCardItemPtr> CreditCardItemServiceImpl::instanceFromDictionary(const Json &dictionary) {
    return instanceFrom(dictionary, false);
}

}  // namespace hearthcore
