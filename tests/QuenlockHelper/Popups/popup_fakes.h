// Fakes of the item services the helper's dialogs save and read through.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Storage/VaultService.h"

namespace popuptest {

using namespace hearthcore;

// Records each save; fails while `fail` is set.
class SavingVault final : public VaultService {
public:
    struct Save {
        VaultItemPtr item, oldItem;
        bool notify;
    };
    std::vector<Save> saves;
    bool fail = false;

    std::string getName() const override { return "VaultService"; }
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &) override { return no<std::string>(); }
    Future<VaultItemPtr> getVaultItem(const std::string &) override { return no<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> getVaultItems() override { return no<std::vector<VaultItemPtr>>(); }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override { return no<std::vector<VaultItemPtr>>(); }
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem, bool notify) override {
        saves.push_back({item, oldItem, notify});
        if (fail) return Future<VaultItemPtr>::failed(SharedError::generalError(std::string("the disk is full")));
        return Future<VaultItemPtr>::succeeded(item);
    }
    Future<VaultItemPtr> trashVaultItem(const VaultItemPtr &, bool) override { return no<VaultItemPtr>(); }
    Future<VaultItemPtr> restoreVaultItem(const VaultItemPtr &, bool) override { return no<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &) override {
        return no<std::vector<VaultItemPtr>>();
    }
    Future<Unit> deleteVaultItem(const VaultItemPtr &, bool) override { return no<Unit>(); }
    Future<Unit> createDB() override { return no<Unit>(); }
    Future<std::vector<std::string>> getBrowsers() override { return no<std::vector<std::string>>(); }
    Event<LocalVaultItemChange> &vaultItemChangedEvent() override { return changed; }
    Event<VaultItemSynced> &vaultItemSyncedEvent() override { return synced; }

    Event<LocalVaultItemChange> changed;
    Event<VaultItemSynced> synced;

private:
    template <class T>
    static Future<T> no() {
        return Future<T>::failed(SharedError::expectedError());
    }
};

// The passwords by item uuid.
class Contents final : public LoginItemService {
public:
    std::map<std::string, std::string> passwords;
    Future<LoginItemPtr> newLoginItem(const std::optional<std::string> &, const std::optional<std::string> &,
                                      const std::optional<std::string> &, std::shared_ptr<LoginItemMetadata>,
                                      const std::string &, const LoginItemPtr &) override {
        return Future<LoginItemPtr>::failed(SharedError::expectedError());
    }
    Future<EncryptedContentPtr> createLoginContent(const std::optional<std::string> &,
                                                   const std::optional<std::string> &,
                                                   const std::optional<std::string> &, const std::string &,
                                                   const LoginItemPtr &) override {
        return Future<EncryptedContentPtr>::failed(SharedError::expectedError());
    }
    Future<std::shared_ptr<LoginItemContent>> getLoginContent(const LoginItemPtr &item) override {
        const auto found = passwords.find(std::string(item->uuid().view()));
        if (found == passwords.end())
            return Future<std::shared_ptr<LoginItemContent>>::failed(SharedError::expectedError());
        return Future<std::shared_ptr<LoginItemContent>>::succeeded(
            std::make_shared<LoginItemContent>(Json{{"password", found->second}}));
    }
};

// A sync that reports what a test raises, and counts the passes asked for.
class FakeSync final : public SyncService {
public:
    int passes = 0;
    Future<Unit> sync() override {
        ++passes;
        return Future<Unit>::succeeded(Unit{});
    }
    void cancelSync() override {}
    Future<SyncStatusReport> getSyncStatus() override { return Future<SyncStatusReport>::succeeded(report); }
    Event<SyncStatusReport> &onSyncStatusChanged() override { return changed; }
    SyncStatusReport report;
    Event<SyncStatusReport> changed;
};

// An updater whose status a test raises.
class FakeUpdates final : public UpdateService {
public:
    void setupUpdater(const std::optional<std::string> &) override {}
    Future<Unit> checkForUpdates() override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> restartAndUpdate() override { return Future<Unit>::succeeded(Unit{}); }
    Future<std::string> getReleaseNotesURL() override {
        return Future<std::string>::failed(SharedError::expectedError());
    }
    UpdateStatus currentStatus() const override { return status; }
    void setCurrentStatus(UpdateStatus value) override { status = value; }
    Event<UpdateStatus> &onUpdateStatusChanged() override { return changed; }
    UpdateStatus status = UpdateStatus::noUpdateAvailable;
    Event<UpdateStatus> changed;
};

}  // namespace popuptest
