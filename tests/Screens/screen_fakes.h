// Recording fakes of the item services the vault screens use, and small item builders.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Desktop/Testing/ScriptedInteractor.h"
#include "Hearthcore/Screens/Detail/VaultItemViewModel.h"

namespace screens_test {

using namespace hearthcore;

// Makes this process the helper or the main app for one test, and neither again afterwards.
struct ProcessIs {
    static ProcessIs helper() { return ProcessIs(true); }
    static ProcessIs mainApp() { return ProcessIs(false); }
    ProcessIs(const ProcessIs &) = delete;
    ProcessIs &operator=(const ProcessIs &) = delete;
    ~ProcessIs() {
        EXTENSION = false;
        MAINAPP = false;
    }

private:
    explicit ProcessIs(bool isHelper) {
        EXTENSION = isHelper;
        MAINAPP = !isHelper;
    }
};

inline EncryptedContentPtr someContent() {
    return std::make_shared<const EncryptedContent>("sealed");
}

inline NoteItemPtr makeNote(const std::string &name, const std::string &itemUuid = "note-item",
                            std::optional<std::string> hint = std::nullopt) {
    auto meta = std::make_shared<NoteItemMetadata>(name, Date(std::chrono::seconds(1000)),
                                                   Date(std::chrono::seconds(2000)), hint.value_or(""));
    return std::make_shared<NoteItem>("vault-1", itemUuid, "key-1", nullptr, meta, someContent());
}

// A newer revision of the same item (same itemUuid, new uuid).
inline NoteItemPtr revisionOf(const NoteItemPtr &note, const std::string &name) {
    auto meta = std::make_shared<NoteItemMetadata>(name, std::nullopt, std::nullopt, "");
    return std::make_shared<NoteItem>(*note, meta, someContent());
}

inline LoginItemPtr makeLogin(const std::string &name, bool withContent = true, bool trashed = false) {
    auto meta = std::make_shared<LoginItemMetadata>(name, "ana", "example.org");
    if (trashed) meta->setTrash(true);
    return std::make_shared<LoginItem>("vault-1", name + "-item", "key-2", nullptr, meta,
                                       withContent ? someContent() : nullptr);
}

inline CreditCardItemPtr makeCard(const std::string &name, bool withContent = true) {
    auto meta = std::make_shared<CreditCardItemMetadata>(name, std::nullopt, std::nullopt, std::nullopt, false, "Visa",
                                                         "4111111111111111");
    return std::make_shared<CreditCardItem>("vault-1", name + "-item", "key-3", nullptr, meta,
                                            withContent ? someContent() : nullptr);
}

class FakeVaultService final : public VaultService {
public:
    std::vector<std::string> calls;
    bool fail = false;

    std::string getName() const override { return "VaultService"; }
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &) override { return refused<std::string>(); }
    Future<VaultItemPtr> getVaultItem(const std::string &) override { return refused<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> getVaultItems() override { return refused<std::vector<VaultItemPtr>>(); }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override { return refused<std::vector<VaultItemPtr>>(); }
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &, const VaultItemPtr &, bool) override {
        return refused<VaultItemPtr>();
    }
    Future<VaultItemPtr> trashVaultItem(const VaultItemPtr &item, bool notify) override {
        return record("trash", item, notify, item);
    }
    Future<VaultItemPtr> restoreVaultItem(const VaultItemPtr &item, bool notify) override {
        return record("restore", item, notify, item);
    }
    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &) override {
        return refused<std::vector<VaultItemPtr>>();
    }
    Future<Unit> deleteVaultItem(const VaultItemPtr &item, bool notify) override {
        return record("delete", item, notify, Unit{});
    }
    Future<Unit> createDB() override { return refused<Unit>(); }
    Future<std::vector<std::string>> getBrowsers() override { return refused<std::vector<std::string>>(); }
    Event<LocalVaultItemChange> &vaultItemChangedEvent() override { return changed_; }
    Event<VaultItemSynced> &vaultItemSyncedEvent() override { return synced_; }

private:
    template <class T>
    static Future<T> refused() {
        return Future<T>::failed(SharedError::expectedError());
    }
    template <class T>
    Future<T> record(const std::string &what, const VaultItemPtr &item, bool notify, T value) {
        calls.push_back(what + " " + item->uuid() + (notify ? " notify" : ""));
        if (fail) return Future<T>::failed(SharedError::vaultError(VaultError::other));
        return Future<T>::succeeded(std::move(value));
    }
    Event<LocalVaultItemChange> changed_;
    Event<VaultItemSynced> synced_;
};

// Note saves are answered at once with the revision the real factory would build; fills are recorded.
class FakeItemFactory final : public VaultItemFactoryService {
public:
    struct NoteSave {
        std::string notes;
        std::shared_ptr<NoteItemMetadata> meta;
        std::optional<std::string> vaultUuid;
        NoteItemPtr oldItem;
        bool notify = false;
    };
    std::vector<NoteSave> noteSaves;
    std::vector<std::string> fills;

    // New logins are recorded as "name / password" and saved as "generated-item".
    std::vector<std::string> loginSaves;
    Future<LoginItemPtr> newLoginItem(const std::optional<std::string> &password, const std::optional<std::string> &,
                                      const std::string &, std::shared_ptr<LoginItemMetadata> meta,
                                      const std::optional<std::string> &, const LoginItemPtr &, bool) override {
        loginSaves.push_back(meta->name() + " / " + password.value_or(""));
        return Future<LoginItemPtr>::succeeded(
            std::make_shared<LoginItem>("vault-1", "generated-item", "key-5", nullptr, meta, someContent()));
    }
    Future<LoginItemPtr> updateFilledDate(const LoginItemPtr &login, const std::optional<std::string> &vault) override {
        fills.push_back("login " + login->uuid() + " in " + vault.value_or("?"));
        return Future<LoginItemPtr>::succeeded(login);
    }
    Future<CreditCardItemPtr> newCreditCardItem(const std::string &, const std::string &, const std::string &, int64_t,
                                                int64_t, const std::string &, const std::string &, const std::string &,
                                                std::shared_ptr<CreditCardItemMetadata>,
                                                const std::optional<std::string> &, const CreditCardItemPtr &,
                                                bool) override {
        return Future<CreditCardItemPtr>::failed(SharedError::expectedError());
    }
    Future<CreditCardItemPtr> updateFilledDate(const CreditCardItemPtr &card,
                                               const std::optional<std::string> &vault) override {
        fills.push_back("card " + card->uuid() + " in " + vault.value_or("?"));
        return Future<CreditCardItemPtr>::succeeded(card);
    }
    Future<NoteItemPtr> newNoteItem(const std::string &notes, std::shared_ptr<NoteItemMetadata> meta,
                                    const std::optional<std::string> &vaultUuid, const NoteItemPtr &oldItem,
                                    bool notify) override {
        noteSaves.push_back({notes, meta, vaultUuid, oldItem, notify});
        if (oldItem) return Future<NoteItemPtr>::succeeded(std::make_shared<NoteItem>(*oldItem, meta, someContent()));
        return Future<NoteItemPtr>::succeeded(
            std::make_shared<NoteItem>(vaultUuid.value_or("main"), "new-item", "key-9", nullptr, meta, someContent()));
    }
    Future<std::vector<VaultItemPtr>> bulkImportItems(const std::vector<UnimportedItemRowPtr> &,
                                                      const std::string &) override {
        return Future<std::vector<VaultItemPtr>>::failed(SharedError::expectedError());
    }
};

// Each content load waits until the test completes it, so loads can arrive late and out of order.
class FakeNoteService final : public NoteItemService {
public:
    struct Load {
        NoteItemPtr note;
        Promise<std::shared_ptr<NoteItemContent>> promise;
    };
    std::deque<Load> loads;

    Future<NoteItemPtr> newNoteItem(const std::string &, std::shared_ptr<NoteItemMetadata>, const std::string &,
                                    const NoteItemPtr &) override {
        return Future<NoteItemPtr>::failed(SharedError::expectedError());
    }
    Future<EncryptedContentPtr> createNoteContent(const std::string &, const std::string &,
                                                  const NoteItemPtr &) override {
        return Future<EncryptedContentPtr>::failed(SharedError::expectedError());
    }
    Future<std::shared_ptr<NoteItemContent>> getNoteItemContent(const NoteItemPtr &item) override {
        loads.push_back({item, {}});
        return loads.back().promise.future();
    }
    // Completes the load of the note named `name` with that text.
    void deliver(const std::string &name, const std::string &text) {
        for (auto &load : loads)
            if (load.note->metadata()->name() == name && !load.promise.isCompleted())
                load.promise.success(std::make_shared<NoteItemContent>(Json{{"notes", text}}));
        Queue::main()->runUntilIdle();
    }
};

class RecordingClipboard final : public ClipboardService {
public:
    std::vector<std::string> copied;
    void copyToClipboard(const std::string &text) override { copied.push_back(text); }
};

struct ScreenServices {
    std::shared_ptr<FakeVaultService> vault = std::make_shared<FakeVaultService>();
    std::shared_ptr<FakeItemFactory> factory = std::make_shared<FakeItemFactory>();
    std::shared_ptr<desktop::ScriptedInteractor> interactor = std::make_shared<desktop::ScriptedInteractor>();
    std::shared_ptr<FakeNoteService> notes = std::make_shared<FakeNoteService>();
    screens::VaultItemViewModelServices services() const { return {vault, factory, interactor, notes}; }
};

// A process host whose container holds the given clipboard; the host is cleared again on destruction.
class ClipboardHost final : public HostContainer, public std::enable_shared_from_this<ClipboardHost> {
public:
    static std::shared_ptr<ClipboardHost> install(std::shared_ptr<ClipboardService> clipboard) {
        auto host = std::make_shared<ClipboardHost>();
        host->container_->registerInstance<ClipboardService>(std::move(clipboard));
        setApplicationHost(host);
        return host;
    }
    ~ClipboardHost() override = default;
    std::shared_ptr<ServiceContainer> getContainer() override { return container_; }
    void registerServices() override {}

private:
    std::shared_ptr<ServiceContainer> container_ = std::make_shared<ServiceContainer>();
};

}  // namespace screens_test
