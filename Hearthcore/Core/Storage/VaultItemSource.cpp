#include "Core/Storage/VaultItemSource.h"

#include "Core/Items/VaultItemStore.h"

namespace hearthcore {

VaultItemSource::~VaultItemSource() = default;

namespace {

class VaultServiceItems final : public VaultItemSource {
public:
    explicit VaultServiceItems(std::shared_ptr<VaultService> vault) : vault_(std::move(vault)) {}
    Future<std::vector<VaultItemPtr>> getVaultItems() override { return vault_->getVaultItems(); }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override { return vault_->getTrashedItems(); }
    Event<LocalVaultItemChange> &vaultItemChangedEvent() override { return vault_->vaultItemChangedEvent(); }

private:
    const std::shared_ptr<VaultService> vault_;
};

class VaultServiceItemStore final : public VaultItemStore {
public:
    explicit VaultServiceItemStore(std::shared_ptr<VaultService> vault) : vault_(std::move(vault)) {}
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &vaultUuid) override {
        return vault_->getMainVaultUuid(vaultUuid);
    }
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem,
                                         bool notifyChange) override {
        return vault_->updateVaultItem(item, oldItem, notifyChange);
    }
    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &items) override {
        return vault_->bulkInsertVaultItems(items);
    }

private:
    const std::shared_ptr<VaultService> vault_;
};

}  // namespace

std::shared_ptr<VaultItemStore> itemStoreOf(std::shared_ptr<VaultService> vault) {
    return std::make_shared<VaultServiceItemStore>(std::move(vault));
}

std::shared_ptr<VaultItemSource> itemSourceOf(std::shared_ptr<VaultService> vault) {
    return std::make_shared<VaultServiceItems>(std::move(vault));
}

}  // namespace hearthcore
