#include "AppScreens.h"

#include "Core/Storage/AccountService.h"
#include "Core/Storage/TouchIDService.h"
#include "Core/WebService/HealthMonitorService.h"
#include "Desktop/Storyboard.h"
#include "Core/Hosts/HostResolverService.h"
#include "Core/Items/FaviconDownloadService.h"
#include "Screens/FaviconService.h"
#include "Screens/LockScreenController.h"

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
    // The helper does not yet tell the app how many items are unsynced, so the logout confirmation counts none.
    hearthcore::screens::LockScreenController::registerIn(hearthcore::desktop::Storyboard::named("Main"),
                                                          std::move(services));
}

}  // namespace quenlock
