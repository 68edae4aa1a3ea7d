#include "Quenlock/Shell/AppScreens.h"

#include <algorithm>
#include <limits>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Items/FaviconDownloadService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Screens/Common/FaviconService.h"
#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Screens/BackupKit/BackupKitFile.h"
#include "Quenlock/Screens/BackupKit/BackupKitScreens.h"
#include "Quenlock/Screens/Camera/NewDeviceKeyCameraScreens.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreens.h"
#include "Quenlock/Screens/NewDeviceLogin/OnboardingViewController.h"
#include "Quenlock/Screens/SignUp/SignUpScreens.h"

namespace quenlock {

void registerAppScreens(hearthcore::ServiceContainer &container, hearthcore::desktop::WindowSystem &windows,
                        hearthcore::desktop::UrlOpener &urls) {
    // The site icons the helper downloads, read from the folder it fills.
    auto hosts = container.resolve<hearthcore::HostResolverService>();
    auto downloads = container.resolve<hearthcore::FaviconDownloadService>();
    auto favicons = hearthcore::screens::FaviconServiceImpl::create(hosts, downloads);
    container.registerInstance<hearthcore::screens::FaviconService>(favicons);

    hearthcore::screens::LockScreenServices services;
    services.accountService = container.resolve<hearthcore::AccountService>();
    services.touchIDService = container.resolve<hearthcore::TouchIDService>();
    services.healthMonitorService = container.resolve<hearthcore::HealthMonitorService>();
    services.windows = &windows;
    services.urls = &urls;
    // The helper counts the unsynced items from its store's columns, so the count comes while the vault is locked.
    services.unsyncedItemCount = [vault = container.resolve<hearthcore::VaultService>()] {
        if (!vault) return hearthcore::Future<int>::failed(hearthcore::SharedError::generalError("No vault service"));
        return vault->getUnsyncedVaultItemsCount().map(hearthcore::ExecutionContext::immediate(), [](std::int64_t n) {
            return static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<int>::max()));
        });
    };
    hearthcore::screens::LockScreenController::registerIn(hearthcore::desktop::Storyboard::named("Main"),
                                                          std::move(services));

    // The sign-up flow, from the opening screen's "Create an account".
    SignUpServices signUp;
    signUp.creation.accountService = container.resolve<hearthcore::AccountService>();
    signUp.creation.vaultService = container.resolve<hearthcore::VaultService>();
    signUp.creation.healthMonitorService = container.resolve<hearthcore::HealthMonitorService>();
    signUp.creation.persistenceService = container.resolve<hearthcore::PersistenceService>();
    signUp.orvenelService = container.resolve<hearthcore::OrvenelService>();
    signUp.passwordService = container.resolve<hearthcore::PasswordService>();
    registerSignUpScreens(hearthcore::desktop::Storyboard::named(kSignupStoryboardName), std::move(signUp));

    // Logging in on a new device, from the opening screen's "I already have an account".
    registerNewDeviceLoginScreens(hearthcore::desktop::Storyboard::named(kNewDeviceKeyReceiveKeyStoryboard),
                                  newDeviceLoginServices(container, urls));
    // Its camera route, for a key shown by a phone.
    registerCameraRouteScreens(
        hearthcore::desktop::Storyboard::named(kCameraRouteStoryboard),
        appCameraRouteServices(container.resolve<hearthcore::OrvenelService>(), std::make_shared<AppAudioPlayer>()));

    // The backup kit, after the sign-up; its PDF only in the private runtime folder.
    if (const auto kits = backupKitRoot()) {
        BackupKitServices kit;
        kit.accountService = container.resolve<hearthcore::AccountService>();
        kit.accountInfoService = container.resolve<hearthcore::AccountInfoService>();
        kit.orvenelService = container.resolve<hearthcore::OrvenelService>();
        kit.onBoardingService = container.resolve<OnBoardingService>();
        kit.urls = &urls;
        kit.kitsFolder = *kits;
        registerBackupKitScreens(hearthcore::desktop::Storyboard::named(kBackupKitStoryboardName), std::move(kit));
    }

    // The onboarding after the kit.
    OnboardingServices onboarding;
    onboarding.vaultService = container.resolve<hearthcore::VaultService>();
    onboarding.orvenelService = container.resolve<hearthcore::OrvenelService>();
    onboarding.onBoardingService = container.resolve<OnBoardingService>();
    onboarding.browserAgent = container.resolve<hearthcore::BrowserAgentProtocol>();
    onboarding.windows = &windows;
    registerOnboardingScreens(hearthcore::desktop::Storyboard::named(kOnboardingStoryboardName), std::move(onboarding));
}

NewDeviceLoginServices newDeviceLoginServices(hearthcore::ServiceContainer &container,
                                              hearthcore::desktop::UrlOpener &urls) {
    NewDeviceLoginServices services;
    services.accountService = container.resolve<hearthcore::AccountService>();
    services.accountInfoService = container.resolve<hearthcore::AccountInfoService>();
    services.vaultService = container.resolve<hearthcore::VaultService>();
    services.orvenelService = container.resolve<hearthcore::OrvenelService>();
    services.persistenceService = container.resolve<hearthcore::PersistenceService>();
    services.urls = &urls;
    return services;
}

}  // namespace quenlock
