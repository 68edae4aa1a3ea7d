// The helper's windows over the browser: the extension popup on its lock screen, the unlock dialog locked,
// after a wrong master password and unlocking, and the pairing window asking its question or, locked, showing
// the lock screen first.
#include <QTest>

#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "QuenlockHelper/Display/PopupWindows.h"
#include "tests/Gallery/Gallery.h"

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

struct PopupsOwner {
    explicit PopupsOwner(GalleryStage &stage) {
        DisplayBrowserWindows::Services services;
        services.lockScreen.accountService = account;
        services.lockScreen.windows = &stage.fakes.windows;
        services.lockScreen.urls = &stage.fakes.urls;
        services.windows = &stage.fakes.windows;
        windows = std::make_unique<DisplayBrowserWindows>(std::move(services));
    }
    ~PopupsOwner() {
        windows.reset();
        shownDialog.reset();
    }
    PopupsOwner(const PopupsOwner &) = delete;
    PopupsOwner &operator=(const PopupsOwner &) = delete;

    std::shared_ptr<GalleryVault> account = std::make_shared<GalleryVault>();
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
