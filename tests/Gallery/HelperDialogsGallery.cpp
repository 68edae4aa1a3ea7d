// The helper's remember/update-login dialog over the browser: a new login, an update that changes the username
// and the password, the same update switched to saving as new, and a save that failed.
#include <QTest>
#include <map>

#include "Hearthcore/Core/Model/LoginItem.h"
#include "QuenlockHelper/Display/PopupWindows.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using quenlockhelper::display::DialogRememberLoginController;
using quenlockhelper::display::DisplayBrowserWindows;

class UnlockedVault final : public AccountService {
public:
    Future<Unit> loginVault(const std::string &, bool) override { return Future<Unit>::succeeded(Unit{}); }
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(VaultStatus::unlocked); }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }
    Event<VaultStatus> lockEvent;
};

// Every save fails: the saved states close the dialog, so only the failure is drawn after a save.
class FullDiskVault final : public VaultService {
public:
    std::string getName() const override { return "VaultService"; }
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &) override { return no<std::string>(); }
    Future<VaultItemPtr> getVaultItem(const std::string &) override { return no<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> getVaultItems() override { return no<std::vector<VaultItemPtr>>(); }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override { return no<std::vector<VaultItemPtr>>(); }
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &, const VaultItemPtr &, bool) override {
        return Future<VaultItemPtr>::failed(SharedError::generalError(std::string("The disk is full.")));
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

// The stored login's password differs from the captured one.
class Passwords final : public LoginItemService {
public:
    std::map<std::string, std::string> byUuid;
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
        const auto found = byUuid.find(std::string(item->uuid().view()));
        if (found == byUuid.end())
            return Future<std::shared_ptr<LoginItemContent>>::failed(SharedError::expectedError());
        return Future<std::shared_ptr<LoginItemContent>>::succeeded(
            std::make_shared<LoginItemContent>(Json{{"password", found->second}}));
    }
};

LoginItemPtr login(const char *seed, const char *name, const char *username, const char *loginUrl) {
    auto meta = std::make_shared<LoginItemMetadata>(name, std::string(username), std::string("example.org"),
                                                    std::string(loginUrl));
    return std::make_shared<LoginItem>("vault-1", std::string(seed) + "-item", "key", nullptr, meta,
                                       std::make_shared<const EncryptedContent>("sealed"));
}

const ScreenRect kBrowserWindow{{100, 50}, {1200, 800}};

struct DialogsOwner {
    explicit DialogsOwner(GalleryStage &stage) {
        DisplayBrowserWindows::Services services;
        services.lockScreen.accountService = account;
        services.lockScreen.windows = &stage.fakes.windows;
        services.lockScreen.urls = &stage.fakes.urls;
        services.windows = &stage.fakes.windows;
        services.rememberLogin.accountService = account;
        services.rememberLogin.vaultService = std::make_shared<FullDiskVault>();
        services.rememberLogin.loginItemService = passwords;
        // No icons downloaded: each login shows its letter tile.
        services.rememberLogin.favicons = hearthcore::screens::FaviconServiceImpl::create(nullptr, nullptr);
        windows = std::make_unique<DisplayBrowserWindows>(std::move(services));
    }
    ~DialogsOwner() { windows.reset(); }
    DialogsOwner(const DialogsOwner &) = delete;
    DialogsOwner &operator=(const DialogsOwner &) = delete;

    DialogRememberLoginController *dialog() const {
        const auto &open = windows->dialogs().dialogs();
        if (open.empty()) return nullptr;
        return dynamic_cast<DialogRememberLoginController *>(open.front()->window()->contentViewController().get());
    }

    std::shared_ptr<UnlockedVault> account = std::make_shared<UnlockedVault>();
    std::shared_ptr<Passwords> passwords = std::make_shared<Passwords>();
    std::unique_ptr<DisplayBrowserWindows> windows;
};

GalleryShot shotOf(const std::shared_ptr<DialogsOwner> &owner) {
    DialogRememberLoginController *dialog = owner->dialog();
    return GalleryShot{dialog ? dialog->view() : nullptr, owner};
}

GalleryShot newLogin(GalleryStage &stage) {
    auto owner = std::make_shared<DialogsOwner>(stage);
    const LoginItemPtr captured = login("new", "example.org", "ana@example.org", "https://example.org/sign-in");
    owner->passwords->byUuid[std::string(captured->uuid().view())] = "captured";
    owner->windows->onVaultItemCreation(VaultItemCreationArgs(captured, kBrowserWindow, Browser::chrome));
    stage.time.settle();
    return shotOf(owner);
}

GalleryShot updateLogin(GalleryStage &stage) {
    auto owner = std::make_shared<DialogsOwner>(stage);
    const LoginItemPtr stored = login("stored", "Example", "ana@example.org", "https://example.org/sign-in");
    const LoginItemPtr updated = login("updated", "Example", "bea@example.org", "https://example.org/sign-in");
    const LoginItemPtr captured = login("captured", "example.org", "bea@example.org", "https://example.org/sign-in");
    owner->passwords->byUuid[std::string(stored->uuid().view())] = "old";
    owner->passwords->byUuid[std::string(updated->uuid().view())] = "new";
    owner->windows->onVaultItemConflict(
        VaultItemConflictArgs(captured, updated, stored, kBrowserWindow, Browser::chrome));
    stage.time.settle();
    return shotOf(owner);
}

void settleOneSecond(GalleryStage &stage, GalleryShot &) {
    stage.time.advance(1.0);
}

void switchToNew(GalleryStage &stage, GalleryShot &shot) {
    if (auto *dialog = std::static_pointer_cast<DialogsOwner>(shot.owner)->dialog()) dialog->switchButtonPressed();
    stage.time.advance(1.0);
}

void saveAndFail(GalleryStage &stage, GalleryShot &shot) {
    if (auto *dialog = std::static_pointer_cast<DialogsOwner>(shot.owner)->dialog()) dialog->rememberPressed();
    stage.time.advance(1.0);
}

std::vector<GalleryState> states() {
    return {
        {"remember-new-login", {440, 300}, newLogin, settleOneSecond},
        {"update-login", {440, 340}, updateLogin, settleOneSecond},
        {"update-saved-as-new", {440, 340}, updateLogin, switchToNew},
        {"remember-save-failed", {440, 340}, newLogin, saveAndFail},
    };
}

const GalleryRegistration registration("HelperDialogs", states());

}  // namespace
}  // namespace hearthcore::gallery
