// The app's main window as the program shows it for each vault status: the opening screen without an account,
// the lock screen with one, and the unlocked vault.
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "Quenlock/Shell/MainWindowController.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;

class NoAccount final : public AccountService {
public:
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(VaultStatus::noAccount); }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }
    Event<VaultStatus> lockEvent;
};

std::function<GalleryShot(GalleryStage &)> mainWindow(VaultStatus status) {
    return [status](GalleryStage &stage) {
        auto container = std::make_shared<ServiceContainer>();
        auto account = std::make_shared<NoAccount>();
        container->registerInstance<AccountService>(account);
        screens::LockScreenServices services;
        services.accountService = account;
        services.windows = &stage.fakes.windows;
        services.urls = &stage.fakes.urls;
        screens::LockScreenController::registerIn(desktop::Storyboard::named("Main"), services);
        MainWindowController::Dependencies dependencies;
        dependencies.container = container;
        dependencies.windows = &stage.fakes.windows;
        auto controller = std::make_shared<MainWindowController>(std::move(dependencies));
        controller->applyVaultStatusChange(status);
        return GalleryShot{controller->window(), controller};
    };
}

const GalleryRegistration registration(
    "MainWindow", {
                      {"opening-screen", MainWindowController::kSize, mainWindow(VaultStatus::noAccount), {}},
                      {"lock-screen", MainWindowController::kSize, mainWindow(VaultStatus::locked),
                       [](GalleryStage &stage, GalleryShot &) { stage.time.advance(1.0); }},
                      {"unlocked", MainWindowController::kSize, mainWindow(VaultStatus::unlocked), {}},
                  });

}  // namespace
}  // namespace hearthcore::gallery
