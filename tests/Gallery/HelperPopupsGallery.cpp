// The helper's windows over the browser: the extension popup on its lock screen and unlocked, with its list
// between the search field and the sync status (up to date, syncing, a search typed, an update ready in the
// toast), the unlock dialog locked, after a wrong master password and unlocking, and the pairing window asking
// its question or, locked, showing the lock screen first.
#include <QTest>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/ScriptedInteractor.h"
#include "QuenlockHelper/Display/PopupWindows.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Gallery/GalleryFavicons.h"

namespace hearthcore::gallery {
namespace {

using quenlockhelper::display::DialogUnlockVaultController;
using quenlockhelper::display::DisplayBrowserWindows;

// Unlocks with "right" and refuses anything else.
class GalleryVault final : public AccountService {
public:
    VaultStatus status = VaultStatus::locked;
    Future<Unit> loginVault(const std::string &password, bool) override {
        return password == "right" ? Future<Unit>::succeeded(Unit{})
                                   : Future<Unit>::failed(SharedError::vaultError(VaultError::other));
    }
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(status); }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }
    Event<VaultStatus> lockEvent;
};

const ScreenRect kBrowserWindow{{100, 50}, {1200, 800}};
const Date kGalleryNow{std::chrono::duration<double>(1'800'000'000)};

class GallerySync final : public SyncService {
public:
    Future<Unit> sync() override { return Future<Unit>::succeeded(Unit{}); }
    void cancelSync() override {}
    Future<SyncStatusReport> getSyncStatus() override { return Future<SyncStatusReport>::succeeded(report); }
    Event<SyncStatusReport> &onSyncStatusChanged() override { return changed; }
    SyncStatusReport report{SyncStatus::success, kGalleryNow};
    Event<SyncStatusReport> changed;
};

class GalleryUpdates final : public UpdateService {
public:
    void setupUpdater(const std::optional<std::string> &) override {}
    Future<Unit> checkForUpdates() override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> restartAndUpdate() override { return Future<Unit>::succeeded(Unit{}); }
    Future<std::string> getReleaseNotesURL() override {
        return Future<std::string>::failed(SharedError::expectedError());
    }
    UpdateStatus currentStatus() const override { return UpdateStatus::noUpdateAvailable; }
    void setCurrentStatus(UpdateStatus) override {}
    Event<UpdateStatus> &onUpdateStatusChanged() override { return changed; }
    Event<UpdateStatus> changed;
};

VaultItemPtr galleryLogin(const std::string &name, const std::string &user, const std::string &site) {
    return std::make_shared<LoginItem>("vault-1", name + "-item", "key-" + name, nullptr,
                                       std::make_shared<LoginItemMetadata>(name, user, site),
                                       std::make_shared<const EncryptedContent>("sealed"));
}

// One login: the popup keeps its height below the screen's limit at both scales.
std::vector<VaultItemPtr> galleryItems() {
    return {galleryLogin("Maple Market", "ana.m", "maple.example")};
}

struct PopupsOwner {
    // `unlocked`: the popup's list and bars over a vault of one login, drawn as the helper draws them.
    explicit PopupsOwner(GalleryStage &stage, bool unlocked = false) : mainApp(MAINAPP), extension(EXTENSION) {
        DisplayBrowserWindows::Services services;
        services.lockScreen.accountService = account;
        services.lockScreen.windows = &stage.fakes.windows;
        services.lockScreen.urls = &stage.fakes.urls;
        services.windows = &stage.fakes.windows;
        // The popup's limit of a 900-point screen, whatever screen it is drawn on.
        desktop::setExtensionContentMaxHeight(desktop::extensionContentMaxHeightFor(900));
        // The gallery's clicks are stamped at its own moment.
        services.nowMilliseconds = [] { return 1'800'000'000'000.0; };
        if (unlocked) {
            MAINAPP = false;
            EXTENSION = true;
            services.popupScreens.itemList = [this, &stage](std::function<void()> closePopup) {
                screens::VaultItemControllerServices list;
                auto interactor = std::make_shared<desktop::ScriptedInteractor>(galleryItems());
                interactor->answersAtOnce = true;
                interactors.push_back(interactor);
                list.interactor = interactor;
                list.favicons = galleryFavicons();
                list.closePopup = std::move(closePopup);
                list.windows = &stage.fakes.windows;
                list.urls = &stage.fakes.urls;
                auto made = screens::VaultItemController::create(std::move(list));
                made->actions().showsMenus = false;
                return made;
            };
            screens::SearchBarServices search;
            search.accountService = account;
            search.urls = &stage.fakes.urls;
            services.popupScreens.searchBar = std::move(search);
            services.popupScreens.syncBar = screens::SyncBarServices{sync, account, [] { return kGalleryNow; }};
            screens::UpdateBannerServices toast;
            toast.updateService = updates;
            toast.urls = &stage.fakes.urls;
            services.popupScreens.updateToast = std::move(toast);
        }
        windows = std::make_unique<DisplayBrowserWindows>(std::move(services));
    }
    ~PopupsOwner() {
        windows.reset();
        shownDialog.reset();
        MAINAPP = mainApp;
        EXTENSION = extension;
        desktop::setExtensionContentMaxHeight(0);
    }
    PopupsOwner(const PopupsOwner &) = delete;
    PopupsOwner &operator=(const PopupsOwner &) = delete;

    bool mainApp, extension;
    std::shared_ptr<GalleryVault> account = std::make_shared<GalleryVault>();
    std::shared_ptr<GallerySync> sync = std::make_shared<GallerySync>();
    std::shared_ptr<GalleryUpdates> updates = std::make_shared<GalleryUpdates>();
    std::vector<std::shared_ptr<desktop::ScriptedInteractor>> interactors;
    std::unique_ptr<DisplayBrowserWindows> windows;
    std::shared_ptr<DialogUnlockVaultController> shownDialog;
};

PopupsOwner &ownerOf(GalleryShot &shot) {
    return *std::static_pointer_cast<PopupsOwner>(shot.owner);
}

GalleryShot lockedPopup(GalleryStage &stage) {
    auto owner = std::make_shared<PopupsOwner>(stage);
    const ExtensionOpenArgs open(std::nullopt, Browser::chrome, std::nullopt, std::nullopt, 0, kBrowserWindow,
                                 ScreenPoint{1250, 1000});
    owner->windows->onVaultUnlock(VaultUnlockArgs(kBrowserWindow, std::string("request"), open));
    stage.time.settle();
    return GalleryShot{owner->windows->popup().window(), owner};
}

GalleryShot unlockedPopup(GalleryStage &stage) {
    auto owner = std::make_shared<PopupsOwner>(stage, true);
    owner->account->status = VaultStatus::unlocked;
    owner->windows->onExtensionOpen(ExtensionOpenArgs(std::nullopt, Browser::chrome, std::nullopt, std::nullopt,
                                                      1'800'000'000'000.0, kBrowserWindow, ScreenPoint{1250, 1000}));
    stage.time.settle();
    return GalleryShot{owner->windows->popup().window(), owner};
}

// Lets the list present itself, then `then` acts on the bars.
std::function<void(GalleryStage &, GalleryShot &)> unlockedThen(
    std::function<void(GalleryStage &, PopupsOwner &)> then) {
    return [then](GalleryStage &stage, GalleryShot &shot) {
        PopupsOwner &owner = ownerOf(shot);
        // The list presents itself once its rows are there.
        for (const auto &interactor : owner.interactors) interactor->raise(VaultItemChange::Kind::query);
        stage.time.advance(1.0);
        owner.sync->changed.raise(owner.sync->report);
        stage.time.settle();
        if (then) then(stage, owner);
    };
}

GalleryShot unlockDialog(GalleryStage &stage) {
    auto owner = std::make_shared<PopupsOwner>(stage);
    owner->windows->onVaultUnlock(VaultUnlockArgs(kBrowserWindow, std::string("request"), std::nullopt,
                                                  Json("updateVaultItem"), Browser::chrome));
    stage.time.settle();
    // Kept for the picture: an unlock closes the dialog and drops it from the registry.
    owner->shownDialog = std::static_pointer_cast<DialogUnlockVaultController>(
        owner->windows->dialogs().dialogs().front()->window()->contentViewController());
    return GalleryShot{owner->shownDialog->view(), owner};
}

std::function<void(GalleryStage &, GalleryShot &)> attempt(const char *password, double seconds) {
    return [password, seconds](GalleryStage &stage, GalleryShot &shot) {
        DialogUnlockVaultController *dialog = ownerOf(shot).shownDialog.get();
        stage.time.advance(1.0);
        if (!dialog) return;
        QTest::keyClicks(dialog->passwordTextField(), password);
        QTest::keyClick(dialog->passwordTextField(), Qt::Key_Return);
        stage.time.advance(seconds);
    };
}

std::function<GalleryShot(GalleryStage &)> pairingWindow(VaultStatus status) {
    return [status](GalleryStage &stage) {
        auto owner = std::make_shared<PopupsOwner>(stage);
        owner->account->status = status;
        owner->windows->onValidateBrowser(ValidateCertificateArgs("PEM", "k7+Qa/", Browser::chrome));
        stage.time.settle();
        const auto &shown = owner->windows->pairingWindows().windows();
        return GalleryShot{shown.empty() ? nullptr : shown.front().controller->window(), owner};
    };
}

void settleOneSecond(GalleryStage &stage, GalleryShot &) {
    stage.time.advance(1.0);
}

std::vector<GalleryState> states() {
    std::vector<GalleryState> all;
    all.push_back({"popup-locked", {320, 380}, lockedPopup, settleOneSecond});
    all.push_back({"popup-unlocked", {320, 307}, unlockedPopup, unlockedThen({})});
    all.push_back({"popup-syncing",
                   {320, 307},
                   unlockedPopup,
                   unlockedThen([](GalleryStage &stage, PopupsOwner &owner) {
                       owner.sync->changed.raise(SyncStatusReport{SyncStatus::syncing, kGalleryNow});
                       stage.time.settle();
                   }),
                   {.inMotion = true}});
    all.push_back(
        {"popup-search-typed", {320, 307}, unlockedPopup, unlockedThen([](GalleryStage &, PopupsOwner &owner) {
             screens::SearchBarController &search = *owner.windows->searchBar();
             search.setSearchBarFocused(true);
             // Typed, the search waiting for its debounce, over the list.
             QTest::keyClicks(search.searchTextField(), "maple");
         })});
    all.push_back(
        {"popup-update-ready", {320, 307}, unlockedPopup, unlockedThen([](GalleryStage &stage, PopupsOwner &owner) {
             owner.updates->changed.raise(UpdateStatus::updateReady);
             stage.time.advance(1.0);
         })});
    all.push_back({"unlock-dialog-locked", {300, 380}, unlockDialog, settleOneSecond});
    all.push_back({"unlock-dialog-wrong-password", {300, 380}, unlockDialog, attempt("wrong", 3.0)});
    all.push_back({"unlock-dialog-unlocked", {300, 380}, unlockDialog, attempt("right", 0.9)});
    all.push_back({"pairing-phrase", {432, 349}, pairingWindow(VaultStatus::unlocked), settleOneSecond});
    all.push_back({"pairing-locked", {432, 349}, pairingWindow(VaultStatus::locked), settleOneSecond});
    return all;
}

const GalleryRegistration registration("HelperPopups", states());

}  // namespace
}  // namespace hearthcore::gallery
