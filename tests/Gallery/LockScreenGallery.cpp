// The lock screen locked, after a failed attempt, while unlocking and during its success, and the logout
// confirmation with its unsynced warning.
#include <QTest>

#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "Hearthcore/Screens/Lock/LogoutConfirmationController.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using screens::LockScreenController;
using screens::LockScreenServices;

// Unlocks with "right" and refuses anything else; a check never answers while `holds` is set.
class GalleryAccountService final : public AccountService {
public:
    Future<Unit> loginVault(const std::string &password, bool) override {
        if (holds) return held.future();
        return password == "right" ? Future<Unit>::succeeded(Unit{})
                                   : Future<Unit>::failed(SharedError::vaultError(VaultError::other));
    }
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(VaultStatus::locked); }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }
    bool holds = false;
    Promise<Unit> held;
    Event<VaultStatus> lockEvent;
};

struct LockScreenOwner {
    std::shared_ptr<GalleryAccountService> account = std::make_shared<GalleryAccountService>();
    std::shared_ptr<LockScreenController> screen;
};

std::function<GalleryShot(GalleryStage &)> lockScreen(bool holds = false) {
    return [holds](GalleryStage &stage) {
        auto owner = std::make_shared<LockScreenOwner>();
        owner->account->holds = holds;
        LockScreenServices services;
        services.accountService = owner->account;
        services.windows = &stage.fakes.windows;
        services.urls = &stage.fakes.urls;
        services.unsyncedItemCount = [] { return Future<int>::succeeded(3); };
        owner->screen = LockScreenController::create(std::move(services));
        return GalleryShot{owner->screen->view(), owner};
    };
}

LockScreenController &screenOf(GalleryShot &shot) {
    return *std::static_pointer_cast<LockScreenOwner>(shot.owner)->screen;
}

std::function<void(GalleryStage &, GalleryShot &)> attempt(const char *password, double seconds) {
    return [password, seconds](GalleryStage &stage, GalleryShot &shot) {
        LockScreenController &screen = screenOf(shot);
        stage.time.advance(1.0);
        QTest::keyClicks(screen.passwordTextField(), password);
        QTest::keyClick(screen.passwordTextField(), Qt::Key_Return);
        stage.time.advance(seconds);
    };
}

const GalleryRegistration registration(
    "LockScreen",
    {
        {"locked", {300, 320}, lockScreen(), [](GalleryStage &stage, GalleryShot &) { stage.time.advance(1.0); }},
        {"typing",
         {300, 320},
         lockScreen(),
         [](GalleryStage &stage, GalleryShot &shot) {
             stage.time.advance(1.0);
             QTest::keyClicks(screenOf(shot).passwordTextField(), "secret");
             stage.time.advance(0.4);
         }},
        {"failed-attempt", {300, 320}, lockScreen(), attempt("wrong", 3.0)},
        {"unlocking", {300, 320}, lockScreen(true), attempt("right", 0.5)},
        {"success", {300, 320}, lockScreen(), attempt("right", 0.9)},
        {"logout-confirmation",
         {380, 150},
         lockScreen(),
         [](GalleryStage &stage, GalleryShot &shot) {
             LockScreenController &screen = screenOf(shot);
             screen.logout();
             stage.time.settle();
             // Draw the confirmation's own view in the lock screen's place.
             shot.view = screen.logoutConfirmation()->view();
         }},
    });

}  // namespace
}  // namespace hearthcore::gallery
