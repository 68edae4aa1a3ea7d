#include "Hearthcore/Core/Storage/VaultItemSource.h"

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

}  // namespace

std::shared_ptr<VaultItemSource> itemSourceOf(std::shared_ptr<VaultService> vault) {
    return std::make_shared<VaultServiceItems>(std::move(vault));
}

}  // namespace hearthcore
