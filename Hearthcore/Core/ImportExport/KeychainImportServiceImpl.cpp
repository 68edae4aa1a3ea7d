#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/Utf8.h"
#include "Hearthcore/Core/ImportExport/KeychainImportService.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Platform/SecretServiceKeychain.h"

namespace hearthcore {

NetworkPasswords::~NetworkPasswords() = default;

namespace {

class SecretServiceNetworkPasswords final : public NetworkPasswords {
public:
    KeychainStatus listHttps(std::vector<Entry> &entries) override {
        std::vector<secretservice::ItemInfo> items;
        KeychainStatus status =
            secretservice::findItems({{"protocol", "https"}}, true, KeychainImportServiceImpl::kMaxItems, items);
        if (status == KeychainStatus::itemNotFound) return KeychainStatus::success;
        if (status != KeychainStatus::success) return status;
        for (auto &item : items) entries.push_back({item.path, item.label, std::move(item.attributes)});
        return KeychainStatus::success;
    }

    KeychainStatus password(const Entry &entry, SecretString &out) override {
        std::string reference = entry.reference;
        if (reference.empty()) {
            // No item named: the first whose label and attributes match.
            std::vector<secretservice::ItemInfo> items;
            KeychainStatus status = secretservice::findItems(entry.attributes, false, kMaxMatches, items);
            if (status != KeychainStatus::success) return status;
            for (const auto &item : items) {
                if (item.label == entry.label) {
                    reference = item.path;
                    break;
                }
            }
            if (reference.empty()) return KeychainStatus::itemNotFound;
        }
        return secretservice::readSecret(entry.attributes, reference, out);
    }

private:
    static constexpr std::size_t kMaxMatches = 256;
};

std::optional<std::string> attribute(const NetworkPasswords::Entry &entry, const char *key) {
    auto it = entry.attributes.find(key);
    if (it == entry.attributes.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::shared_ptr<NetworkPasswords> NetworkPasswords::secretService() {
    return std::make_shared<SecretServiceNetworkPasswords>();
}

std::shared_ptr<KeychainImportServiceImpl> KeychainImportServiceImpl::create(
    std::shared_ptr<AccountService> accountService, VaultLookup vaultLookup, FactoryLookup factoryLookup,
    std::shared_ptr<NetworkPasswords> keychain, Now now) {
    UnimportedItem::registerClass();
    std::shared_ptr<KeychainImportServiceImpl> service(new KeychainImportServiceImpl());
    service->accountService_ = std::move(accountService);
    service->vaultLookup_ = std::move(vaultLookup);
    service->factoryLookup_ = std::move(factoryLookup);
    service->keychain_ = keychain ? std::move(keychain) : NetworkPasswords::secretService();
    service->now_ = now ? std::move(now) : Now([] { return Date::clock::now(); });
    if (service->accountService_) {
        service->vaultLockEventHandler_ = service->accountService_->vaultLockEvent().addHandler(
            service, [](KeychainImportServiceImpl &, const VaultStatus &status) { handleVaultLockEvent(status); });
    }
    return service;
}

KeychainImportServiceImpl::~KeychainImportServiceImpl() {
    if (vaultLockEventHandler_) vaultLockEventHandler_->dispose();
}

Future<std::vector<UnimportedItemPtr>> KeychainImportServiceImpl::getUnimportedItems(const std::any &) {
    Promise<std::vector<UnimportedItemPtr>> promise;
    // The Secret Service may wait on an unlock prompt: off the main queue.
    Queue::background()->async([promise, keychain = keychain_]() mutable {
        std::vector<UnimportedItemPtr> rows;
        std::vector<NetworkPasswords::Entry> entries;
        // A keychain that cannot be read is no empty keychain: the user must learn that nothing was looked at.
        if (KeychainStatus status = keychain->listHttps(entries); status != KeychainStatus::success) {
            QL_LOG_ERROR("Keychain import: the Secret Service cannot be read (status {})", static_cast<int>(status));
            promise.failure(SharedError::keychainError(static_cast<std::int32_t>(status)));
            return;
        }
        for (const auto &entry : entries) {
            auto server = attribute(entry, "server");
            auto user = attribute(entry, "user");
            auto protocol = attribute(entry, "protocol");
            if (!server || !user || !protocol || *protocol != "https" || entry.label.empty()) continue;
            rows.push_back(UnimportedItem::keychain(entry.label, user, server, attribute(entry, "comment"),
                                                    ImportSource::Keychain, false, entry.reference));
        }
        promise.success(std::move(rows));
    });
    return promise.future();
}

std::optional<Future<LoginItemPtr>> KeychainImportServiceImpl::addKeychainItem(const UnimportedItem &row,
                                                                               const std::string &vaultUuid) {
    NetworkPasswords::Entry entry{row.keychainItem().value_or(""), row.name(), {{"protocol", "https"}}};
    if (row.username()) entry.attributes["user"] = *row.username();
    if (row.website()) entry.attributes["server"] = *row.website();
    SecretString secret;
    if (keychain_->password(entry, secret) != KeychainStatus::success) return std::nullopt;
    std::optional<std::string> password;
    if (utf8::isValid(secret)) password = std::string(secret);
    Date now = now_();
    auto meta = std::make_shared<LoginItemMetadata>(row.name(), row.username(), row.website(), std::nullopt, now, now);
    auto factory = factoryLookup_ ? factoryLookup_() : nullptr;
    if (!factory) return std::nullopt;
    auto created =
        factory->newLoginItem(password, row.otp(), row.notes().value_or(""), meta, vaultUuid, nullptr, false);
    if (password) wipe(*password);
    return created;
}

Future<std::optional<std::vector<VaultItemPtr>>> KeychainImportServiceImpl::importItems(
    const std::vector<UnimportedItemPtr> &rows) {
    using Items = std::optional<std::vector<VaultItemPtr>>;
    std::shared_ptr<VaultItemStore> vault = vaultLookup_ ? vaultLookup_() : nullptr;
    if (!vault) return Future<Items>::failed(SharedError::importError(ImportError::failedImport));
    Promise<Items> promise;
    std::weak_ptr<KeychainImportServiceImpl> weak = weak_from_this();
    vault->getMainVaultUuid(std::nullopt).onComplete([promise, rows, weak](const Result<std::string> &uuid) mutable {
        if (uuid.hasError()) {
            promise.failure(uuid.error());
            return;
        }
        auto self = weak.lock();
        if (!self) {
            promise.failure(SharedError::importError(ImportError::failedImport));
            return;
        }
        std::vector<Future<LoginItemPtr>> started;
        for (const auto &row : rows) {
            if (!row || row->source() != ImportSource::Keychain || !row->isChecked() || row->wasAdded()) continue;
            auto created = self->addKeychainItem(*row, uuid.value());
            if (!created) continue;
            row->setWasAdded(true);
            started.push_back(*created);
        }
        sequence(started).onComplete(ExecutionContext::immediate(),
                                     [promise](const Result<std::vector<LoginItemPtr>> &logins) mutable {
                                         if (logins.hasError()) {
                                             promise.failure(SharedError::importError(ImportError::failedImport));
                                             return;
                                         }
                                         std::vector<VaultItemPtr> items(logins.value().begin(), logins.value().end());
                                         promise.success(Items(std::move(items)));
                                     });
    });
    return promise.future();
}

}  // namespace hearthcore
