#include "AppScreens.h"

#include "Core/Storage/AccountService.h"
#include "Core/Storage/TouchIDService.h"
#include "Core/WebService/HealthMonitorService.h"
#include "Desktop/Storyboard.h"
#include "Screens/LockScreenController.h"

namespace quenlock {

void registerAppScreens(hearthcore::ServiceContainer &container, hearthcore::desktop::WindowSystem &windows,
                        hearthcore::desktop::UrlOpener &urls) {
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
