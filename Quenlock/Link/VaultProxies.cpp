#include "Quenlock/Link/VaultProxies.h"

#include <utility>

#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Model/OTPToken.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"
#include "Hearthcore/Core/Model/VaultItemType.h"
#include "Hearthcore/Core/Search/SearchServiceImpl.h"
#include "Quenlock/Link/ProxySupport.h"

namespace quenlock {

using hearthcore::Future;
using hearthcore::Unit;
using hearthcore::VaultItem;
using hearthcore::VaultItemPtr;
using hearthcore::archive::Value;
using hearthcore::link::Values;
using namespace proxy;

namespace {

using Items = std::vector<VaultItemPtr>;

Value typeName(std::optional<hearthcore::VaultItemType> type) {
    if (!type) return Value();
    return Value(std::string(hearthcore::vaultitemtype::rawValue(*type)));
}

// Builds a new item once its encrypted content has come: the old item's identity when there is one, else a new
// item identifier drawn now (so it differs from the key generator drawn before).
template <class Item, class Meta>
Future<std::shared_ptr<Item>> buildItem(const Future<hearthcore::EncryptedContentPtr> &content,
                                        std::string keyGenerator, std::shared_ptr<Meta> meta, std::string vaultUuid,
                                        std::shared_ptr<Item> oldItem) {
    return content.map(
        hearthcore::ExecutionContext::immediate(),
        [keyGenerator = std::move(keyGenerator), meta = std::move(meta), vaultUuid = std::move(vaultUuid),
         oldItem = std::move(oldItem)](const hearthcore::EncryptedContentPtr &c) {
            const std::string itemUuid = oldItem ? oldItem->itemUuid() : newUuid();
            return std::make_shared<Item>(vaultUuid, itemUuid, keyGenerator, oldItem.get(), meta, c, false);
        });
}

template <class Item>
std::string keyGeneratorFor(const std::shared_ptr<Item> &oldItem) {
    return oldItem ? oldItem->keyGenerator() : newUuid();
}

}  // namespace

// The vault.

Future<std::string> AppVaultServiceImpl::getMainVaultUuid(const std::optional<std::string> &vaultUuid) {
    return requiredText(agent_->call("getMainVaultUuidWithVaultUuid:reply:", {text(vaultUuid)}),
                        "main vault identifier");
}

Future<VaultItemPtr> AppVaultServiceImpl::getVaultItem(const std::string &uuid) {
    return optionalObject<VaultItem>(agent_->call("getVaultItem:reply:", {Value(uuid)}));
}

Future<Items> AppVaultServiceImpl::getVaultItems() {
    return requiredObjects<VaultItem>(agent_->call("getVaultItems:", {}), "items");
}

Future<Items> AppVaultServiceImpl::getTrashedItems() {
    return requiredObjects<VaultItem>(agent_->call("getTrashedItems:", {}), "items");
}

Future<VaultItemPtr> AppVaultServiceImpl::updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem,
                                                          bool notifyChange) {
    return requiredObject<VaultItem>(
        agent_->call("updateVaultItem:oldItem:notifyChange:reply:", {object(item), object(oldItem), notifyChange}),
        "item");
}

Future<VaultItemPtr> AppVaultServiceImpl::trashVaultItem(const VaultItemPtr &item, bool notifyChange) {
    return requiredObject<VaultItem>(agent_->call("trashVaultItem:notifyChange:reply:", {object(item), notifyChange}),
                                     "item");
}

Future<VaultItemPtr> AppVaultServiceImpl::restoreVaultItem(const VaultItemPtr &item, bool notifyChange) {
    return requiredObject<VaultItem>(agent_->call("restoreVaultItem:notifyChange:reply:", {object(item), notifyChange}),
                                     "item");
}

Future<Items> AppVaultServiceImpl::bulkInsertVaultItems(const Items &items) {
    return requiredObjects<VaultItem>(agent_->call("bulkInsertVaultItems:reply:", {objects(items)}), "items");
}

Future<Unit> AppVaultServiceImpl::deleteVaultItem(const VaultItemPtr &item, bool notifyChange) {
    return noValue(agent_->call("deleteVaultItem:notifyChange:reply:", {object(item), notifyChange}));
}

Future<Unit> AppVaultServiceImpl::createDB() {
    return noValue(agent_->call("createDB:", {}));
}

Future<std::vector<std::string>> AppVaultServiceImpl::getBrowsers() {
    return requiredTexts(agent_->call("getBrowsers:", {}), "browsers");
}

Future<std::int64_t> AppVaultServiceImpl::getUnsyncedVaultItemsCount() {
    return requiredInteger(agent_->call("getUnsyncedVaultItemsCount:", {}), "unsynced item count")
        .flatMap(hearthcore::ExecutionContext::immediate(), [](std::int64_t count) {
            if (count < 0)
                return Future<std::int64_t>::failed(
                    hearthcore::SharedError::generalError("The helper counted a negative number of unsynced items"));
            return Future<std::int64_t>::succeeded(count);
        });
}

std::optional<hearthcore::LocalVaultItemChange> localChange(const VaultItemChange &change) {
    using hearthcore::LocalVaultItemChange;
    using K = VaultItemChange::Kind;
    const Values first{change.item};
    auto item = objectAt<VaultItem>(first, 0);
    switch (change.kind) {
        case K::clearItems:
            return LocalVaultItemChange::clearItems();
        case K::syncedLocalItem:
            return LocalVaultItemChange::syncedLocalItem(item, change.oldUuid);
        default:
            break;
    }
    if (!item) return std::nullopt;
    switch (change.kind) {
        case K::newItem:
            return LocalVaultItemChange::newItem(item);
        case K::syncNewItem:
            return LocalVaultItemChange::syncNewItem(item);
        case K::deleteItem:
            return LocalVaultItemChange::deleteItem(item);
        case K::syncedDelete:
            return LocalVaultItemChange::syncedDelete(item);
        case K::updateItem: {
            auto second = objectAt<VaultItem>(Values{change.second}, 0);
            if (!second) return std::nullopt;
            return LocalVaultItemChange::updateItem(item, second);
        }
        default:
            return std::nullopt;
    }
}

void AppVaultServiceImpl::listenTo(ClientAgentService &callbacks) {
    auto self = shared_from_this();
    subscriptions_.push_back(
        callbacks.vaultItemChangedEvent.addHandler(self, [](AppVaultServiceImpl &s, const VaultItemChange &c) {
            if (auto change = localChange(c)) s.changed_.raise(*change);
        }));
    subscriptions_.push_back(
        callbacks.vaultItemSyncedEvent.addHandler(self, [](AppVaultServiceImpl &s, const VaultItemSynced &c) {
            if (auto item = objectAt<VaultItem>(Values{c.item}, 0)) s.synced_.raise({item, c.oldUuid});
        }));
}

// Logins.

Future<hearthcore::LoginItemPtr> AppLoginItemServiceImpl::newLoginItem(
    const std::optional<std::string> &password, const std::optional<std::string> &otp,
    const std::optional<std::string> &notes, std::shared_ptr<hearthcore::LoginItemMetadata> meta,
    const std::string &vaultUuid, const hearthcore::LoginItemPtr &oldItem) {
    std::string keyGenerator = keyGeneratorFor(oldItem);
    return buildItem(createLoginContent(password, otp, notes, keyGenerator, oldItem), keyGenerator, std::move(meta),
                     vaultUuid, oldItem);
}

Future<hearthcore::EncryptedContentPtr> AppLoginItemServiceImpl::createLoginContent(
    const std::optional<std::string> &password, const std::optional<std::string> &otp,
    const std::optional<std::string> &notes, const std::string &keyGenerator, const hearthcore::LoginItemPtr &oldItem) {
    return requiredObject<const hearthcore::EncryptedContent>(
        agent_->call("createLoginContentWithPassword:otp:notes:keyGenerator:oldItem:reply:",
                     {text(password), text(otp), text(notes), Value(keyGenerator), object(oldItem)}),
        "content");
}

Future<std::shared_ptr<hearthcore::LoginItemContent>> AppLoginItemServiceImpl::getLoginContent(
    const hearthcore::LoginItemPtr &item) {
    return requiredObject<hearthcore::LoginItemContent>(agent_->call("getLoginContent:reply:", {object(item)}),
                                                        "content");
}

// Payment cards.

Future<hearthcore::CreditCardItemPtr> AppCreditCardItemServiceImpl::newCreditCardItem(
    const std::string &cardholder, const std::string &number, const std::string &verification, int64_t expiryMonth,
    int64_t expiryYear, const std::string &pin, const std::string &zipCode, const std::string &notes,
    std::shared_ptr<hearthcore::CreditCardItemMetadata> meta, const std::string &vaultUuid,
    const hearthcore::CreditCardItemPtr &oldItem) {
    std::string keyGenerator = keyGeneratorFor(oldItem);
    return buildItem(createCreditCardContent(cardholder, number, verification, expiryMonth, expiryYear, pin, zipCode,
                                             notes, keyGenerator, oldItem),
                     keyGenerator, std::move(meta), vaultUuid, oldItem);
}

Future<hearthcore::EncryptedContentPtr> AppCreditCardItemServiceImpl::createCreditCardContent(
    const std::string &cardholder, const std::string &number, const std::string &verification, int64_t expiryMonth,
    int64_t expiryYear, const std::string &pin, const std::string &zipCode, const std::string &notes,
    const std::string &keyGenerator, const hearthcore::CreditCardItemPtr &oldItem) {
    return requiredObject<const hearthcore::EncryptedContent>(
        agent_->call("createCreditCardContentWithCardholder:number:verification:expiryMonth:expiryYear:pin:zipCode:"
                     "notes:keyGenerator:oldItem:reply:",
                     {Value(cardholder), Value(number), Value(verification), Value(expiryMonth), Value(expiryYear),
                      Value(pin), Value(zipCode), Value(notes), Value(keyGenerator), object(oldItem)}),
        "content");
}

Future<std::shared_ptr<hearthcore::CreditCardItemContent>> AppCreditCardItemServiceImpl::getCreditCardItemContent(
    const hearthcore::CreditCardItemPtr &item) {
    return requiredObject<hearthcore::CreditCardItemContent>(
        agent_->call("getCreditCardContent:reply:", {object(item)}), "content");
}

// Notes.

Future<hearthcore::NoteItemPtr> AppNoteItemServiceImpl::newNoteItem(const std::string &notes,
                                                                    std::shared_ptr<hearthcore::NoteItemMetadata> meta,
                                                                    const std::string &vaultUuid,
                                                                    const hearthcore::NoteItemPtr &oldItem) {
    std::string keyGenerator = keyGeneratorFor(oldItem);
    return buildItem(createNoteContent(notes, keyGenerator, oldItem), keyGenerator, std::move(meta), vaultUuid,
                     oldItem);
}

Future<hearthcore::EncryptedContentPtr> AppNoteItemServiceImpl::createNoteContent(
    const std::string &notes, const std::string &keyGenerator, const hearthcore::NoteItemPtr &oldItem) {
    return requiredObject<const hearthcore::EncryptedContent>(
        agent_->call("createNoteContentWithNotes:keyGenerator:oldItem:reply:",
                     {Value(notes), Value(keyGenerator), object(oldItem)}),
        "content");
}

Future<std::shared_ptr<hearthcore::NoteItemContent>> AppNoteItemServiceImpl::getNoteItemContent(
    const hearthcore::NoteItemPtr &item) {
    return requiredObject<hearthcore::NoteItemContent>(agent_->call("getNoteContent:reply:", {object(item)}),
                                                       "content");
}

// Search.

Future<hearthcore::SearchItemResults> AppSearchServiceImpl::search(const std::string &query, bool isUserInitiated,
                                                                   std::optional<hearthcore::VaultItemType> type) {
    return agent_->callForResults("search:isUserInitiated:type:reply:",
                                  {Value(query), isUserInitiated, typeName(type)});
}

Future<hearthcore::SearchItemResults> AppSearchServiceImpl::searchTrash(const std::string &query) {
    return agent_->callForResults("searchTrash:type:reply:", {Value(query), Value()});
}

Future<hearthcore::SearchItemResultPtr> AppSearchServiceImpl::match(const VaultItemPtr &item, bool isUserInitiated,
                                                                    const std::optional<std::string> &query,
                                                                    std::optional<hearthcore::VaultItemType> type,
                                                                    bool trash) {
    // A list's match of a changed item by typed text is the item's own score: answered here, as the helper would,
    // so that a change of thousands of items (an import, a sync) asks nothing of the helper item by item. Whether
    // the vault is still unlocked is the asker's to judge; page addresses go to the helper's host resolver.
    if (item && item->metadata())
        if (auto known = hearthcore::SearchServiceImpl::matchOnItem(item, isUserInitiated, query, type, trash))
            return Future<hearthcore::SearchItemResultPtr>::succeeded(std::move(*known));
    return optionalObject<const hearthcore::SearchItemResult>(
        agent_->call("match:isUserInitiated:query:type:trash:reply:",
                     {object(item), isUserInitiated, text(query), typeName(type), trash}));
}

// One-time passwords.

Future<hearthcore::OTPTokenPtr> AppOTPServiceImpl::generateOTP(const std::string &value) {
    return requiredObject<hearthcore::OTPToken>(agent_->call("generateOTPWithValue::", {Value(value)}), "token");
}

}  // namespace quenlock
