// The app's vault, item, search and one-time-password services: each operation is one message to the helper,
// which owns the database and the keys. Each proxy is made once and lives as long as the app; it sends through
// the agent transport, which uses whatever connection is current, so no screen ever holds a proxy of a
// connection that has gone. The vault proxy's events are raised from the helper's callbacks (see
// ClientAgentService), once listenTo() has tied them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Items/OTPService.h"
#include "Hearthcore/Core/Search/SearchService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Quenlock/Link/AgentTransport.h"
#include "Quenlock/Link/ClientAgentService.h"

namespace quenlock {

class AppVaultServiceImpl final : public hearthcore::VaultService,
                                  public std::enable_shared_from_this<AppVaultServiceImpl> {
public:
    explicit AppVaultServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}

    std::string getName() const override { return "VaultService"; }
    hearthcore::Future<std::string> getMainVaultUuid(const std::optional<std::string> &vaultUuid) override;
    hearthcore::Future<hearthcore::VaultItemPtr> getVaultItem(const std::string &uuid) override;
    hearthcore::Future<std::vector<hearthcore::VaultItemPtr>> getVaultItems() override;
    hearthcore::Future<std::vector<hearthcore::VaultItemPtr>> getTrashedItems() override;
    hearthcore::Future<hearthcore::VaultItemPtr> updateVaultItem(const hearthcore::VaultItemPtr &item,
                                                                 const hearthcore::VaultItemPtr &oldItem,
                                                                 bool notifyChange) override;
    hearthcore::Future<hearthcore::VaultItemPtr> trashVaultItem(const hearthcore::VaultItemPtr &item,
                                                                bool notifyChange) override;
    hearthcore::Future<hearthcore::VaultItemPtr> restoreVaultItem(const hearthcore::VaultItemPtr &item,
                                                                  bool notifyChange) override;
    hearthcore::Future<std::vector<hearthcore::VaultItemPtr>> bulkInsertVaultItems(
        const std::vector<hearthcore::VaultItemPtr> &items) override;
    hearthcore::Future<hearthcore::Unit> deleteVaultItem(const hearthcore::VaultItemPtr &item,
                                                         bool notifyChange) override;
    hearthcore::Future<hearthcore::Unit> createDB() override;
    hearthcore::Future<std::vector<std::string>> getBrowsers() override;
    hearthcore::Future<std::int64_t> getUnsyncedVaultItemsCount() override;

    hearthcore::Event<hearthcore::LocalVaultItemChange> &vaultItemChangedEvent() override { return changed_; }
    hearthcore::Event<hearthcore::VaultItemSynced> &vaultItemSyncedEvent() override { return synced_; }

    // Raises this proxy's events from the helper's item callbacks, for as long as both live.
    void listenTo(ClientAgentService &callbacks);

private:
    std::shared_ptr<AgentTransport> agent_;
    hearthcore::Event<hearthcore::LocalVaultItemChange> changed_;
    hearthcore::Event<hearthcore::VaultItemSynced> synced_;
    std::vector<std::shared_ptr<hearthcore::Disposable>> subscriptions_;
};

// The change a callback reports, with its items as the model's; nothing when an item it needs did not come.
std::optional<hearthcore::LocalVaultItemChange> localChange(const VaultItemChange &change);

class AppLoginItemServiceImpl final : public hearthcore::LoginItemService {
public:
    explicit AppLoginItemServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<hearthcore::LoginItemPtr> newLoginItem(const std::optional<std::string> &password,
                                                              const std::optional<std::string> &otp,
                                                              const std::optional<std::string> &notes,
                                                              std::shared_ptr<hearthcore::LoginItemMetadata> meta,
                                                              const std::string &vaultUuid,
                                                              const hearthcore::LoginItemPtr &oldItem) override;
    hearthcore::Future<hearthcore::EncryptedContentPtr> createLoginContent(
        const std::optional<std::string> &password, const std::optional<std::string> &otp,
        const std::optional<std::string> &notes, const std::string &keyGenerator,
        const hearthcore::LoginItemPtr &oldItem) override;
    hearthcore::Future<std::shared_ptr<hearthcore::LoginItemContent>> getLoginContent(
        const hearthcore::LoginItemPtr &item) override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

class AppCreditCardItemServiceImpl final : public hearthcore::CreditCardItemService {
public:
    explicit AppCreditCardItemServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<hearthcore::CreditCardItemPtr> newCreditCardItem(
        const std::string &cardholder, const std::string &number, const std::string &verification, int64_t expiryMonth,
        int64_t expiryYear, const std::string &pin, const std::string &zipCode, const std::string &notes,
        std::shared_ptr<hearthcore::CreditCardItemMetadata> meta, const std::string &vaultUuid,
        const hearthcore::CreditCardItemPtr &oldItem) override;
    hearthcore::Future<hearthcore::EncryptedContentPtr> createCreditCardContent(
        const std::string &cardholder, const std::string &number, const std::string &verification, int64_t expiryMonth,
        int64_t expiryYear, const std::string &pin, const std::string &zipCode, const std::string &notes,
        const std::string &keyGenerator, const hearthcore::CreditCardItemPtr &oldItem) override;
    hearthcore::Future<std::shared_ptr<hearthcore::CreditCardItemContent>> getCreditCardItemContent(
        const hearthcore::CreditCardItemPtr &item) override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

class AppNoteItemServiceImpl final : public hearthcore::NoteItemService {
public:
    explicit AppNoteItemServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<hearthcore::NoteItemPtr> newNoteItem(const std::string &notes,
                                                            std::shared_ptr<hearthcore::NoteItemMetadata> meta,
                                                            const std::string &vaultUuid,
                                                            const hearthcore::NoteItemPtr &oldItem) override;
    hearthcore::Future<hearthcore::EncryptedContentPtr> createNoteContent(
        const std::string &notes, const std::string &keyGenerator, const hearthcore::NoteItemPtr &oldItem) override;
    hearthcore::Future<std::shared_ptr<hearthcore::NoteItemContent>> getNoteItemContent(
        const hearthcore::NoteItemPtr &item) override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

class AppSearchServiceImpl final : public hearthcore::SearchService {
public:
    explicit AppSearchServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<hearthcore::SearchItemResults> search(const std::string &query, bool isUserInitiated,
                                                             std::optional<hearthcore::VaultItemType> type) override;
    hearthcore::Future<hearthcore::SearchItemResults> searchTrash(const std::string &query) override;
    hearthcore::Future<hearthcore::SearchItemResultPtr> match(const hearthcore::VaultItemPtr &item,
                                                              bool isUserInitiated,
                                                              const std::optional<std::string> &query,
                                                              std::optional<hearthcore::VaultItemType> type,
                                                              bool trash) override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

class AppOTPServiceImpl final : public hearthcore::OTPService {
public:
    explicit AppOTPServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<hearthcore::OTPTokenPtr> generateOTP(const std::string &value) override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

}  // namespace quenlock
